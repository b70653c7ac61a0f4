/*
 * Asks which parts of a backup copy to restore and turns the state of the widgets into a
 * RestoreSelection. ask() is the modal entry point: it builds the dialog, runs it and reads the
 * selection if the user accepted. The widgets hold all the state, and updateEnabled() runs after a
 * change of mode or of a group box to keep the boxes and the "Restore" button in step.
 */
#include "ui/restore_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/texts.h"
#include "ui/table_model.h"

namespace kestrova {

RestoreDialog::RestoreDialog(const std::string& title, QWidget* parent) : QDialog(parent) {
    setWindowTitle(toQString(title));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(toQString(texts::caption::kSelectRestoreMode), this));

    auto* modes = new QButtonGroup(this);
    m_all = new QRadioButton(toQString(texts::names::kRestoreAll), this);
    m_all->setObjectName("restoreAll");
    m_list = new QRadioButton(toQString(texts::names::kRestoreSelected), this);
    m_list->setObjectName("restoreSelected");
    modes->addButton(m_all);
    modes->addButton(m_list);
    m_all->setChecked(true);
    layout->addWidget(m_all);
    layout->addWidget(m_list);

    // The group boxes stand indented under the list choice they belong to.
    auto* groups = new QVBoxLayout;
    groups->setContentsMargins(24, 0, 0, 0);
    for (std::size_t i = 0; i < kRestoreGroupCount; ++i) {
        // The loop index is the RestoreGroup value, the position in m_groups and the number in the
        // object name. selection() and groupBox() rely on this match.
        auto* box = new QCheckBox(toQString(RestoreGroupName(static_cast<RestoreGroup>(i))), this);
        box->setObjectName(QStringLiteral("group%1").arg(i));
        groups->addWidget(box);
        connect(box, &QCheckBox::toggled, this, &RestoreDialog::updateEnabled);
        m_groups[i] = box;
    }
    layout->addLayout(groups);

    auto* buttons = new QDialogButtonBox(this);
    m_restore =
        buttons->addButton(toQString(texts::names::kButtonRestore), QDialogButtonBox::AcceptRole);
    m_restore->setObjectName("restore");
    m_restore->setDefault(true);
    m_cancel =
        buttons->addButton(toQString(texts::names::kButtonCancel), QDialogButtonBox::RejectRole);
    m_cancel->setObjectName("cancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Watching one radio button is enough: the two exclude each other, so a change of mode toggles
    // this one as well.
    connect(m_list, &QRadioButton::toggled, this, &RestoreDialog::updateEnabled);
    // No signal has fired yet, so the initial state is set by hand: "all" is chosen, the boxes are
    // greyed and "Restore" is enabled.
    updateEnabled();
}

RestoreSelection RestoreDialog::selection() const {
    RestoreSelection selection;
    selection.all = m_all->isChecked();
    for (std::size_t i = 0; i < kRestoreGroupCount; ++i) {
        // Boxes keep their ticks when the user goes back to "all", so a tick counts in list mode
        // alone. With group 2 ticked and "all" chosen, the result is all = true and every group
        // false.
        selection.groups[i] = !selection.all && m_groups[i]->isChecked();
    }
    return selection;
}

std::optional<RestoreSelection> RestoreDialog::ask(QWidget* parent, const std::string& title) {
    RestoreDialog dialog(title, parent);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    // Read while the dialog still exists; it is a local object, and its widgets go with it on
    // return.
    return dialog.selection();
}

void RestoreDialog::updateEnabled() {
    const bool listMode = m_list->isChecked();
    bool anyChecked = false;
    for (QCheckBox* box : m_groups) {
        box->setEnabled(listMode);
        anyChecked = anyChecked || box->isChecked();
    }
    // In list mode with no tick the button is off, and the first tick turns it on. In "all" mode
    // it is on whatever the boxes hold.
    m_restore->setEnabled(!listMode || anyChecked);
}

}  // namespace kestrova
