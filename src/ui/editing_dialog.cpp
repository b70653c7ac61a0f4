/*
 * Gives a list editing dialog its title, its OK and Cancel buttons and its F1 key. A derived
 * dialog calls makeButtons() and lays the returned box out itself; OK then runs its tryAccept(),
 * while Cancel rejects at once.
 */
#include "ui/editing_dialog.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QUrl>

#include "core/texts.h"
#include "management/list_dialog_model.h"

namespace kestrova {

EditingDialog::EditingDialog(QWidget* parent, DialogContext& context, std::string_view title,
                             std::string_view helpFile)
    : QDialog(parent), m_context(context), m_helpFile(helpFile) {
    setWindowTitle(qt(title));
}

QDialogButtonBox* EditingDialog::makeButtons() {
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(qt(texts::names::kButtonOk), QDialogButtonBox::AcceptRole);
    ok->setObjectName("ok");
    ok->setDefault(true);
    buttons->addButton(qt(texts::names::kButtonCancel), QDialogButtonBox::RejectRole)
        ->setObjectName("cancel");
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { tryAccept(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    return buttons;
}

void EditingDialog::keyPressEvent(QKeyEvent* event) {
    // With a help page named, F1 ends here even when the context has no lookup or the lookup finds
    // no file; without one it goes on to QDialog like other keys.
    if (event->key() == Qt::Key_F1 && !m_helpFile.empty()) {
        if (m_context.helpFile) {
            if (const auto file = m_context.helpFile(m_helpFile)) {
                QDesktopServices::openUrl(
                    QUrl::fromLocalFile(QString::fromStdString(file->string())));
            }
        }
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace kestrova
