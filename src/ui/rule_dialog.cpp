/*
 * Two dialogs move text and choices between their widgets and a model held by reference, which
 * does the checking and searching. The rule dialog fills its widgets once from the model; the
 * regular expression and case boxes then report to the model at each click, while the remaining
 * fields wait for takeFields(). tryAccept() copies those fields first, asks the model for a
 * verdict, and either closes the dialog or moves the focus to the field to correct. The expression
 * tester runs on a temporary model, so what is typed there does not come back to the rule.
 */
#include "ui/rule_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/texts.h"
#include "core/texts/list_dialogs.h"

namespace kestrova {

RegexTestDialog::RegexTestDialog(QWidget* parent, DialogContext& context,
                                 RegexTestDialogModel& model)
    : EditingDialog(parent, context, texts::caption::kTestRegularExpressionDialog), m_model(model) {
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_expression = new QLineEdit(qt(model.expression()), this);
    m_expression->setObjectName("expression");
    form->addRow(qt(texts::caption::kRegularExpression), m_expression);
    m_input = new QLineEdit(this);
    m_input->setObjectName("input");
    form->addRow(qt(texts::caption::kInputString), m_input);
    layout->addLayout(form);
    // The search button has ActionRole, so a click emits neither accepted nor rejected and the
    // dialog stays open for further tries. Close has the reject role and ends it through rejected.
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* search =
        buttons->addButton(qt(texts::names::kCommandSearch), QDialogButtonBox::ActionRole);
    search->setObjectName("search");
    search->setDefault(true);
    buttons->addButton(QDialogButtonBox::Close)->setObjectName("close");
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // search() takes no arguments, so both fields must be in the model before the call; otherwise
    // it would work on the texts of the previous try.
    connect(search, &QPushButton::clicked, this, [this] {
        m_model.expression() = utf8(m_expression->text());
        m_model.input() = utf8(m_input->text());
        m_model.search();
    });
}

RuleDialog::RuleDialog(QWidget* parent, DialogContext& context, RuleDialogModel& model)
    : EditingDialog(parent, context, model.title(), model.helpFile()), m_model(model) {
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_name = new QLineEdit(qt(model.ruleName()), this);
    m_name->setObjectName("ruleName");
    m_name->setMaxLength(static_cast<int>(RuleDialogModel::kNameLength));
    form->addRow(qt(texts::caption::kRuleDialogName), m_name);
    m_signal = new QLineEdit(qt(model.signalString()), this);
    m_signal->setObjectName("signalString");
    m_signal->setMaxLength(static_cast<int>(RuleDialogModel::kSignalLength));
    form->addRow(qt(texts::caption::kRuleDialogSignalString), m_signal);
    m_where = new QComboBox(this);
    m_where->setObjectName("detectBy");
    // The order of these entries is the meaning of the stored number: whereSearch() selects by
    // index here and takeFields() hands the index back. With 2, for instance, the all-headers
    // entry is selected. Reordering the list would change what existing rules show.
    for (const std::string_view where :
         {texts::names::kWelcomeWhereFrom, texts::names::kWelcomeWhereSubject,
          texts::caption::kRuleDialogAllHeaders, texts::names::kWelcomeWhereTo}) {
        m_where->addItem(qt(where));
    }
    m_where->setCurrentIndex(model.whereSearch());
    form->addRow(qt(texts::caption::kRuleDialogDetectBy), m_where);

    // Radio buttons with the same parent exclude each other, so checking one is enough here, and
    // takeFields() needs to read only m_enabled.
    auto* stateRow = new QHBoxLayout;
    m_enabled = new QRadioButton(qt(texts::caption::kRuleDialogEnable), this);
    m_enabled->setObjectName("enableRule");
    m_disabled = new QRadioButton(qt(texts::caption::kRuleDialogDisable), this);
    m_disabled->setObjectName("disableRule");
    (model.enabled() ? m_enabled : m_disabled)->setChecked(true);
    stateRow->addWidget(m_enabled);
    stateRow->addWidget(m_disabled);
    form->addRow(stateRow);
    m_caseSensitive = new QCheckBox(qt(texts::caption::kRuleDialogCaseSensitivity), this);
    m_caseSensitive->setObjectName("caseSensitive");
    m_caseSensitive->setChecked(model.caseSensitive());
    form->addRow(m_caseSensitive);
    auto* regexRow = new QHBoxLayout;
    m_regex = new QCheckBox(qt(texts::caption::kRuleDialogRegularExpression), this);
    m_regex->setObjectName("regularExpression");
    m_regex->setChecked(model.regularExpression());
    regexRow->addWidget(m_regex);
    auto* test = new QPushButton(qt(texts::names::kButtonTestExpression), this);
    test->setObjectName("test");
    test->setToolTip(qt(texts::names::kHintTestExpression));
    regexRow->addWidget(test);
    form->addRow(regexRow);
    m_spoiled = new QCheckBox(qt(texts::caption::kRuleDialogSpoiled), this);
    m_spoiled->setObjectName("spoiled");
    m_spoiled->setChecked(model.spoiled());
    form->addRow(m_spoiled);
    layout->addLayout(form);
    layout->addWidget(makeButtons());

    // The model decides whether the mode may change, and the box shows its answer instead of the
    // raw click. It gets the current signal string first, so that it decides on the text on
    // screen. Because clicked is not emitted by setChecked(), correcting the box does not run this
    // handler again.
    connect(m_regex, &QCheckBox::clicked, this, [this](bool checked) {
        m_model.signalString() = utf8(m_signal->text());
        m_regex->setChecked(m_model.setRegularExpression(checked));
    });
    // A change of case sensitivity can affect the regular expression mode: the returned value goes
    // to m_regex, not to the box that was clicked.
    connect(m_caseSensitive, &QCheckBox::clicked, this, [this](bool checked) {
        m_model.signalString() = utf8(m_signal->text());
        m_regex->setChecked(m_model.setCaseSensitive(checked));
    });
    // The tester starts from the text and case setting now on screen, even if not yet accepted.
    // testModel is declared before the dialog that refers to it, so it is destroyed after it.
    connect(test, &QPushButton::clicked, this, [this] {
        RegexTestDialogModel testModel(m_context.ui, utf8(m_signal->text()),
                                       m_caseSensitive->isChecked());
        RegexTestDialog dialog(this, m_context, testModel);
        dialog.exec();
    });
    m_name->setFocus();
}

// The regular expression and case boxes are left out because their click handlers have already
// passed them to the model.
void RuleDialog::takeFields() {
    m_model.ruleName() = utf8(m_name->text());
    m_model.signalString() = utf8(m_signal->text());
    m_model.setWhereSearch(m_where->currentIndex());
    m_model.setEnabled(m_enabled->isChecked());
    m_model.setSpoiled(m_spoiled->isChecked());
}

void RuleDialog::tryAccept() {
    takeFields();
    const RuleDialogModel::Field failed = m_model.accept();
    // accept() may have changed the mode, so the box is set again whatever the outcome, before the
    // focus moves.
    m_regex->setChecked(m_model.regularExpression());
    switch (failed) {
        case RuleDialogModel::Field::None:
            accept();
            return;
        case RuleDialogModel::Field::RegularExpression:
        case RuleDialogModel::Field::SignalString:
            m_signal->setFocus();
            return;
        case RuleDialogModel::Field::RuleName:
            m_name->setFocus();
            return;
    }
}

}  // namespace kestrova
