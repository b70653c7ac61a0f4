#pragma once

#include "management/regex_test_dialog_model.h"
#include "management/rule_dialog_model.h"
#include "ui/editing_dialog.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

namespace kestrova {

// "Testing regular expressions".
class RegexTestDialog : public EditingDialog {
    Q_OBJECT

  public:
    RegexTestDialog(QWidget* parent, DialogContext& context, RegexTestDialogModel& model);

  protected:
    // The dialog has no OK of its own; Close ends it.
    void tryAccept() override { accept(); }

  private:
    RegexTestDialogModel& m_model;
    QLineEdit* m_expression;
    QLineEdit* m_input;
};

// The "Welcome" rule dialog over its model.
class RuleDialog : public EditingDialog {
    Q_OBJECT

  public:
    RuleDialog(QWidget* parent, DialogContext& context, RuleDialogModel& model);

  protected:
    void tryAccept() override;

  private:
    void takeFields();

    RuleDialogModel& m_model;
    QLineEdit* m_name;
    QLineEdit* m_signal;
    QComboBox* m_where;
    QRadioButton* m_enabled;
    QRadioButton* m_disabled;
    QCheckBox* m_caseSensitive;
    QCheckBox* m_regex;
    QCheckBox* m_spoiled;
};

}  // namespace kestrova
