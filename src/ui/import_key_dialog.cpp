/*
 * Lets the user pick one entry from a list of keys and hands back the picked choice. The
 * constructor fills the list from the choices the dialog keeps, and after the dialog is accepted
 * the caller asks chosen() for the entry at the current row.
 */
#include "ui/import_key_dialog.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

#include "core/texts.h"
#include "ui/table_model.h"

namespace kestrova {

ImportKeyDialog::ImportKeyDialog(std::vector<ImportKeyChoice> choices, QWidget* parent)
    : QDialog(parent), m_choices(std::move(choices)), m_list(new QListWidget(this)) {
    setWindowTitle(toQString(texts::caption::kSelectKeyForKnown));
    setModal(true);
    m_list->setObjectName(QStringLiteral("keys"));
    // List row i shows m_choices[i]; chosen() indexes by row, so the list must keep this order.
    for (const ImportKeyChoice& choice : m_choices) {
        m_list->addItem(toQString(choice.shown));
    }
    if (m_list->count() > 0) {
        m_list->setCurrentRow(0);
    }

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok =
        buttons->addButton(toQString(texts::names::kButtonOk), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    buttons->addButton(toQString(texts::names::kButtonCancel), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addWidget(buttons);
    resize(420, 360);
}

std::optional<ImportKeyChoice> ImportKeyDialog::chosen() const {
    const int row = m_list->currentRow();
    // An empty list has current row -1, and OK can still be pressed on it, so an accepted dialog
    // may yield nullopt.
    if (row < 0 || static_cast<std::size_t>(row) >= m_choices.size()) {
        return std::nullopt;
    }
    return m_choices[static_cast<std::size_t>(row)];
}

}  // namespace kestrova
