/*
 * Holds the state of the "Welcome" rule dialog between opening and OK. The constructor fills the
 * fields from the rules table's current row or from the given values, the view edits them through
 * the accessors, and accept() checks them and writes one table row. The type character and the
 * signal string are kept apart as m_regex and m_signal, and are joined again in accept().
 */
#include "management/rule_dialog_model.h"

#include "core/texts.h"
#include "lists/welcome_rule_list.h"
#include "management/regex_test_dialog_model.h"
#include "platform/user_interface.h"

namespace kestrova {

RuleDialogModel::RuleDialogModel(DialogContext& context, DialogMode mode,
                                 const std::optional<RuleDialogValues>& values)
    : m_context(context), m_mode(mode) {
    if (mode == DialogMode::Create) {
        if (values) {
            // 49 signal characters plus the type character that accept() puts in front make the 50
            // a table row holds. m_regex stays false, so a prefilled rule starts as plain text.
            m_name = cutToChars(values->ruleName, kNameLength);
            m_signal = cutToChars(values->signalString, kSignalLength);
            setWhereSearch(values->whereSearch);
            m_enabled = values->enabled;
            m_caseSensitive = values->caseSensitive;
            m_spoiled = values->spoiled;
        }
        return;
    }
    const WelcomeRuleRow* row = context.rules.currentRecord();
    // With no current row the fields keep their defaults and the caller learns from opened() that
    // there is nothing to edit.
    if (!row) {
        m_opened = false;
        return;
    }
    m_rowIndex = context.rules.currentRow();
    m_original = *row;
    m_name = row->RuleName;
    // "Yabc" gives the signal "abc" with m_regex set, "Nabc" the same signal with it clear. The
    // test for empty comes first because substr(1) throws on an empty string.
    m_signal = row->SearchString.empty() ? std::string() : row->SearchString.substr(1);
    m_regex = !row->SearchString.empty() && row->SearchString.front() == 'Y';
    setWhereSearch(row->WhereSearch);
    m_enabled = row->State != 0;
    m_caseSensitive = row->CaseSensivity != 0;
    m_spoiled = row->SpoiledFlag;
}

std::string_view RuleDialogModel::title() const {
    return m_mode == DialogMode::Create ? texts::caption::kCreateRuleDialog
                                        : texts::caption::kEditRuleDialog;
}

bool RuleDialogModel::setRegularExpression(bool ticked) {
    m_regex = ticked && checkRuleExpression(m_context.ui, m_signal, m_caseSensitive);
    return m_regex;
}

bool RuleDialogModel::setCaseSensitive(bool caseSensitive) {
    if (m_caseSensitive != caseSensitive) {
        m_caseSensitive = caseSensitive;
        if (m_regex) {
            m_regex = checkRuleExpression(m_context.ui, m_signal, m_caseSensitive);
        }
    }
    return m_regex;
}

RuleDialogModel::Field RuleDialogModel::accept() {
    // signalString() hands out a reference, so the text may have changed since the box was ticked
    // and has to be compiled again.
    if (m_regex && !checkRuleExpression(m_context.ui, m_signal, m_caseSensitive)) {
        m_regex = false;
        return Field::RegularExpression;
    }
    if (trimmedText(m_name).empty()) {
        m_context.ui.showError(std::string(texts::msg::kEnterRuleName));
        return Field::RuleName;
    }
    if (m_signal.empty()) {
        m_context.ui.showError(std::string(texts::msg::kEnterSignalString));
        return Field::SignalString;
    }
    WelcomeRuleRow row = m_mode == DialogMode::Edit ? m_original : WelcomeRuleRow{};
    row.RuleName = m_name;
    row.SearchString = (m_regex ? "Y" : "N") + m_signal;
    row.SearchStringWithoutType = m_signal;
    row.WhereSearch = m_where;
    row.State = m_enabled ? 1 : 0;
    // The rules page's own indicator text, so that a written row reads as a loaded one.
    row.WhereSearchIndicator = std::string(WelcomeWhereName(m_where));
    row.CaseSensivity = m_caseSensitive ? 1 : 0;
    row.SpoiledFlag = m_spoiled;
    if (m_mode == DialogMode::Create) {
        row.RuleStateIndicator.assign(1, ' ');
    } else {
        const WelcomeRuleRow& old = m_original;
        // SearchString includes the type character, so switching between plain text and expression
        // counts as a change even when the signal is the same.
        if (row.RuleName == old.RuleName && row.WhereSearch == old.WhereSearch &&
            row.State == old.State && row.CaseSensivity == old.CaseSensivity &&
            row.SearchString == old.SearchString && row.SpoiledFlag == old.SpoiledFlag) {
            return Field::None;
        }
    }
    {
        // The inner block releases the lock before markEdited() runs.
        const auto lock = m_context.ruleList.lock();
        putDialogRow(m_context.rules, m_mode == DialogMode::Edit ? m_rowIndex : std::nullopt,
                     m_original, std::move(row));
    }
    m_context.markEdited(EditedMark::Rules);
    return Field::None;
}

}  // namespace kestrova
