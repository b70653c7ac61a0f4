#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

class UserInterface;

// The compiler's message when `pattern` does not compile the way "Welcome" rule
// expressions are compiled (Perl syntax, "." matching line ends, а-я and А-Я taking in ё
// and Ё, case-insensitive unless `caseSensitive`); nullopt when it compiles. An empty
// pattern compiles.
std::optional<std::string> ruleExpressionError(std::string_view pattern, bool caseSensitive);

// "Error in regular expression!", CR LF and the compiler's message.
std::string regularExpressionErrorText(std::string_view message);

// Compiles `pattern` as a rule expression; on failure shows the expression error and
// answers false.
bool checkRuleExpression(UserInterface& ui, std::string_view pattern, bool caseSensitive);

// The "Testing regular expressions" dialog: an expression and an input string; "Search"
// runs the expression on the input and tells "Found!" or "Not Found!".
class RegexTestDialogModel {
  public:
    RegexTestDialogModel(UserInterface& ui, std::string expression, bool caseSensitive)
        : m_ui(ui), m_caseSensitive(caseSensitive), m_expression(std::move(expression)) {}

    std::string& expression() { return m_expression; }
    std::string& input() { return m_input; }

    enum class Outcome { Found, NotFound, CompileError };
    // Shows the outcome (information box, or the expression error) and answers it.
    Outcome search();

  private:
    UserInterface& m_ui;
    bool m_caseSensitive;
    std::string m_expression;
    std::string m_input;
};

}  // namespace kestrova
