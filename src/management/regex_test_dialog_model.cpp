/*
 * Checks whether a rule expression compiles, words the error for the user and runs the test search
 * of the dialog. search() passes through checkRuleExpression first, so an expression that fails to
 * compile ends in the error box and is never matched. Otherwise one information box tells the
 * result, which is also returned.
 */
#include "management/regex_test_dialog_model.h"

// Has to stand before the include: pcre2.h uses it to map the generic names, such as
// pcre2_compile, to the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>

#include "core/texts.h"
#include "lists/welcome_expression.h"
#include "platform/file_io.h"
#include "platform/user_interface.h"

namespace kestrova {

std::optional<std::string> ruleExpressionError(std::string_view pattern, bool caseSensitive) {
    const std::string extended = ExtendCyrillicRanges(pattern);
    std::uint32_t options = PCRE2_DOTALL;
    if (!caseSensitive) {
        options |= PCRE2_CASELESS;
    }
    // The matcher runs the Unicode form on UTF-8 texts and the byte form on anything
    // else; a pattern that compiles in either form is usable. The Unicode form's message
    // is the one shown.
    std::optional<std::string> firstError;
    for (const std::uint32_t extra : {PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, 0U}) {
        int error = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code* code =
            pcre2_compile(reinterpret_cast<PCRE2_SPTR>(extended.data()), extended.size(),
                          options | extra, &error, &offset, nullptr);
        // The compiled code serves only as proof and is freed at once. Success in the second pass
        // also drops the message kept from the first.
        if (code) {
            pcre2_code_free(code);
            return std::nullopt;
        }
        if (!firstError) {
            std::array<PCRE2_UCHAR, 256> buffer{};
            const int length = pcre2_get_error_message(error, buffer.data(), buffer.size());
            firstError = length > 0 ? std::string(reinterpret_cast<const char*>(buffer.data()),
                                                  static_cast<std::size_t>(length))
                                    : std::string();
            // The offset counts bytes in `extended`, the string that was compiled, not in
            // `pattern`. It is appended even when no message text could be fetched.
            firstError->append(" at offset ").append(std::to_string(offset));
        }
    }
    return firstError;
}

std::string regularExpressionErrorText(std::string_view message) {
    std::string text(texts::msg::kErrorInRegularExpression);
    text += "\r\n";
    text += message;
    return text;
}

bool checkRuleExpression(UserInterface& ui, std::string_view pattern, bool caseSensitive) {
    if (const auto error = ruleExpressionError(pattern, caseSensitive)) {
        ui.showError(regularExpressionErrorText(*error));
        return false;
    }
    return true;
}

RegexTestDialogModel::Outcome RegexTestDialogModel::search() {
    if (!checkRuleExpression(m_ui, m_expression, m_caseSensitive)) {
        return Outcome::CompileError;
    }
    bool found = false;
    if (m_expression.empty()) {
        found = true;  // the empty expression matches at the start of any input
    } else {
        const WelcomeExpression expression(m_expression, m_caseSensitive);
        // The validity of the input decides which form runs, so input that is not valid UTF-8 is
        // matched with the flag false.
        found = expression.match(m_input, isValidUtf8(m_input)) == WelcomeExpression::Result::Match;
    }
    m_ui.showInformation(std::string(found ? texts::msg::kRegularExpressionFound
                                           : texts::msg::kRegularExpressionNotFound));
    return found ? Outcome::Found : Outcome::NotFound;
}

}  // namespace kestrova
