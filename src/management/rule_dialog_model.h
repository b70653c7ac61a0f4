#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "management/list_dialog_model.h"

namespace kestrova {

// The values another caller fills into a new "Welcome" rule (never a regular expression).
struct RuleDialogValues {
    std::string ruleName;
    int whereSearch = 0;
    std::string signalString;
    bool enabled = true;
    bool caseSensitive = true;
    bool spoiled = false;
};

// The "Welcome" rule dialog: one row of the rules table, created or edited.
class RuleDialogModel {
  public:
    static constexpr std::size_t kNameLength = 30;
    static constexpr std::size_t kSignalLength = 49;
    static constexpr std::string_view kCreateHelp = "rules2.htm";
    static constexpr std::string_view kEditHelp = "rules3.htm";

    // RegularExpression: the expression did not compile (the cursor goes to the signal
    // string).
    enum class Field { None, RegularExpression, RuleName, SignalString };

    // Edit mode opens the rules table's current row; create mode empty fields or `values`.
    RuleDialogModel(DialogContext& context, DialogMode mode,
                    const std::optional<RuleDialogValues>& values = std::nullopt);

    bool opened() const { return m_opened; }
    DialogMode mode() const { return m_mode; }
    std::string_view title() const;
    std::string_view helpFile() const {
        return m_mode == DialogMode::Create ? kCreateHelp : kEditHelp;
    }

    std::string& ruleName() { return m_name; }
    std::string& signalString() { return m_signal; }
    // "Detect by:" 0 "From", 1 "Subject", 2 "All mail headers", 3 "To".
    int whereSearch() const { return m_where; }
    void setWhereSearch(int where) { m_where = where >= 0 && where <= 3 ? where : 0; }
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool spoiled() const { return m_spoiled; }
    void setSpoiled(bool spoiled) { m_spoiled = spoiled; }
    bool caseSensitive() const { return m_caseSensitive; }
    bool regularExpression() const { return m_regex; }

    // Ticking the expression box, or changing the case flag while it is ticked, compiles
    // the signal string; a failure is shown and the box is cleared. Each answers the
    // expression box's state.
    bool setRegularExpression(bool ticked);
    bool setCaseSensitive(bool caseSensitive);

    // OK: the checks in order, then the row is written under the rule list's lock. Edit
    // mode writes nothing and sets no mark when nothing differs.
    Field accept();

  private:
    DialogContext& m_context;
    DialogMode m_mode;
    bool m_opened = true;
    std::optional<std::size_t> m_rowIndex;
    WelcomeRuleRow m_original;
    std::string m_name;
    std::string m_signal;
    int m_where = 0;
    bool m_enabled = true;
    bool m_caseSensitive = true;
    bool m_regex = false;
    bool m_spoiled = false;
};

}  // namespace kestrova
