#pragma once

#include <QDialog>

#include <array>
#include <optional>
#include <string>

#include "maintenance/backcopy.h"

class QCheckBox;
class QPushButton;
class QRadioButton;

namespace kestrova {

// "Restore from backcopy (created ...)": everything, or the groups checked in the list.
// The group boxes are enabled only in the list mode, where "Restore" needs at least one
// checked box.
class RestoreDialog : public QDialog {
    Q_OBJECT

  public:
    explicit RestoreDialog(const std::string& title, QWidget* parent = nullptr);

    // What the dialog shows now.
    RestoreSelection selection() const;

    // Runs the dialog; the selection on "Restore", nullopt on Cancel or close.
    static std::optional<RestoreSelection> ask(QWidget* parent, const std::string& title);

    QRadioButton& allChoice() const { return *m_all; }
    QRadioButton& listChoice() const { return *m_list; }
    QCheckBox& groupBox(RestoreGroup group) const {
        return *m_groups.at(static_cast<std::size_t>(group));
    }
    QPushButton& restoreButton() const { return *m_restore; }
    QPushButton& cancelButton() const { return *m_cancel; }

  private:
    void updateEnabled();

    QRadioButton* m_all = nullptr;
    QRadioButton* m_list = nullptr;
    std::array<QCheckBox*, kRestoreGroupCount> m_groups{};
    QPushButton* m_restore = nullptr;
    QPushButton* m_cancel = nullptr;
};

}  // namespace kestrova
