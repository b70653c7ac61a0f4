#pragma once

#include <optional>

#include "management/key_dialog_model.h"
#include "management/key_value_dialog_model.h"
#include "ui/editing_dialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kestrova {

// The key value dialog: six digits of a new key.
class KeyValueDialog : public EditingDialog {
    Q_OBJECT

  public:
    KeyValueDialog(QWidget* parent, DialogContext& context, KeyValueDialogModel& model);
    // After OK: the chosen key.
    const std::optional<std::string>& chosenKey() const { return m_chosen; }

  protected:
    void tryAccept() override;

  private:
    KeyValueDialogModel& m_model;
    QLineEdit* m_digits;
    std::optional<std::string> m_chosen;
};

// The key dialog over its model.
class KeyDialog : public EditingDialog {
    Q_OBJECT

  public:
    KeyDialog(QWidget* parent, DialogContext& context, KeyDialogModel& model);

  protected:
    void tryAccept() override;

  private:
    void showState();
    void editKey();

    KeyDialogModel& m_model;
    QLineEdit* m_key;
    QPushButton* m_editKey;
    QLineEdit* m_description;
    QLabel* m_expired;
    QCheckBox* m_enabled;
    QCheckBox* m_spoiled;
    QRadioButton* m_permanent;
    QRadioButton* m_temporary;
    QLineEdit* m_lifeTime;
};

// Runs the key dialog in `mode` over `context`; the row written after OK.
std::optional<KeyRow> execKeyDialog(QWidget* parent, DialogContext& context, DialogMode mode,
                                    std::string_view purpose = {});

}  // namespace kestrova
