#include "platform/thunderbird_prefs.h"
#include "platform/utf8.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

namespace kestrova {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool isIdentifierChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

constexpr char32_t kReplacementCharacter = 0xFFFD;

// Reads statements one after the other; a broken one is skipped up to the next ";" or
// line end (whichever comes first) so that one bad line costs only itself.
class PrefScanner {
  public:
    explicit PrefScanner(std::string_view text) : m_text(text) {}

    std::vector<PrefStatement> run() {
        std::vector<PrefStatement> statements;
        for (;;) {
            skipBlanksAndComments();
            if (atEnd()) {
                break;
            }
            PrefStatement statement;
            const std::size_t start = m_pos;
            if (parseStatement(statement)) {
                statement.begin = start;
                statement.end = m_pos;
                statements.push_back(std::move(statement));
            } else {
                m_pos = start;
                recover();
            }
        }
        return statements;
    }

  private:
    bool atEnd() const { return m_pos >= m_text.size(); }
    char peek() const { return atEnd() ? '\0' : m_text[m_pos]; }

    void skipToLineEnd() {
        while (!atEnd() && m_text[m_pos] != '\n') {
            ++m_pos;
        }
    }

    void skipBlanksAndComments() {
        while (!atEnd()) {
            const char c = m_text[m_pos];
            if (isBlank(c)) {
                ++m_pos;
            } else if (c == '#') {
                skipToLineEnd();
            } else if (c == '/' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '/') {
                skipToLineEnd();
            } else if (c == '/' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '*') {
                const auto close = m_text.find("*/", m_pos + 2);
                m_pos = close == std::string_view::npos ? m_text.size() : close + 2;
            } else {
                return;
            }
        }
    }

    // Always moves forward by at least one byte.
    void recover() {
        const std::size_t from = m_pos;
        while (!atEnd() && m_text[m_pos] != ';' && m_text[m_pos] != '\n') {
            ++m_pos;
        }
        if (!atEnd()) {
            ++m_pos;
        }
        if (m_pos == from) {
            ++m_pos;
        }
    }

    bool expect(char c) {
        skipBlanksAndComments();
        if (peek() != c) {
            return false;
        }
        ++m_pos;
        return true;
    }

    std::string_view identifier() {
        skipBlanksAndComments();
        const std::size_t start = m_pos;
        while (!atEnd() && isIdentifierChar(m_text[m_pos])) {
            ++m_pos;
        }
        return m_text.substr(start, m_pos - start);
    }

    bool parseStatement(PrefStatement& out) {
        const auto kind = identifier();
        if (kind != "user_pref" && kind != "pref" && kind != "sticky_pref") {
            return false;
        }
        if (!expect('(')) {
            return false;
        }
        skipBlanksAndComments();
        if (!parseString(out.name) || !expect(',')) {
            return false;
        }
        if (!parseValue(out.value)) {
            return false;
        }
        // Attributes such as "locked" or "sticky" after the value.
        while (expect(',')) {
            if (identifier().empty()) {
                return false;
            }
        }
        if (!expect(')')) {
            return false;
        }
        // A missing ";" at the end of the text or before a line end is forgiven.
        const std::size_t afterParen = m_pos;
        if (!expect(';')) {
            m_pos = afterParen;
        }
        return true;
    }

    bool parseValue(PrefValue& out) {
        skipBlanksAndComments();
        const char c = peek();
        if (c == '"' || c == '\'') {
            std::string text;
            if (!parseString(text)) {
                return false;
            }
            out = std::move(text);
            return true;
        }
        if (c == '-' || c == '+' || (c >= '0' && c <= '9')) {
            return parseNumber(out);
        }
        const auto word = identifier();
        if (word == "true") {
            out = true;
            return true;
        }
        if (word == "false") {
            out = false;
            return true;
        }
        return false;
    }

    bool parseNumber(PrefValue& out) {
        bool negative = false;
        if (peek() == '-' || peek() == '+') {
            negative = peek() == '-';
            ++m_pos;
        }
        const std::size_t start = m_pos;
        while (!atEnd() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9') {
            ++m_pos;
        }
        if (m_pos == start) {
            return false;
        }
        std::int64_t value = 0;
        const auto digits = m_text.substr(start, m_pos - start);
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error != std::errc() || end != digits.data() + digits.size()) {
            return false;
        }
        value = negative ? -value : value;
        if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
            return false;
        }
        out = static_cast<int>(value);
        return true;
    }

    // Four hex digits at the position, or -1.
    long hex4() {
        if (m_pos + 4 > m_text.size()) {
            return -1;
        }
        long value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexDigitValue(m_text[m_pos + static_cast<std::size_t>(i)]);
            if (digit < 0) {
                return -1;
            }
            value = value * 16 + digit;
        }
        m_pos += 4;
        return value;
    }

    void decodeUnicodeEscape(std::string& out) {
        const long first = hex4();
        if (first < 0) {
            out.push_back('u');
            return;
        }
        if (first >= 0xD800 && first <= 0xDBFF) {
            const std::size_t save = m_pos;
            if (m_pos + 1 < m_text.size() && m_text[m_pos] == '\\' && m_text[m_pos + 1] == 'u') {
                m_pos += 2;
                const long second = hex4();
                if (second >= 0xDC00 && second <= 0xDFFF) {
                    appendUtf8(out, static_cast<char32_t>(0x10000 + ((first - 0xD800) << 10) +
                                                          (second - 0xDC00)));
                    return;
                }
            }
            m_pos = save;
            appendUtf8(out, kReplacementCharacter);
            return;
        }
        if (first >= 0xDC00 && first <= 0xDFFF) {
            appendUtf8(out, kReplacementCharacter);
            return;
        }
        appendUtf8(out, static_cast<char32_t>(first));
    }

    bool parseString(std::string& out) {
        const char quote = peek();
        if (quote != '"' && quote != '\'') {
            return false;
        }
        ++m_pos;
        out.clear();
        while (!atEnd()) {
            const char c = m_text[m_pos++];
            if (c == quote) {
                return true;
            }
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (atEnd()) {
                return false;
            }
            const char escaped = m_text[m_pos++];
            switch (escaped) {
                case 'n':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'x': {
                    const int high = m_pos < m_text.size() ? hexDigitValue(m_text[m_pos]) : -1;
                    const int low =
                        m_pos + 1 < m_text.size() ? hexDigitValue(m_text[m_pos + 1]) : -1;
                    if (high < 0 || low < 0) {
                        out.push_back('x');
                    } else {
                        m_pos += 2;
                        appendUtf8(out, static_cast<char32_t>(high * 16 + low));
                    }
                    break;
                }
                case 'u':
                    decodeUnicodeEscape(out);
                    break;
                default:
                    // \\, \", \' and anything unknown stand for the character itself.
                    out.push_back(escaped);
                    break;
            }
        }
        return false;
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

std::string escapePrefString(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() + 2);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            out.push_back('\\');
            out.push_back(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

bool onlyBlanks(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return isBlank(c); });
}

struct Edit {
    std::size_t begin;
    std::size_t end;
    std::string replacement;
};

// The range that removing the statement [begin, end) takes away: its whole line when
// nothing else stands on it, else the statement alone.
Edit removalOf(std::string_view text, std::size_t begin, std::size_t end) {
    const auto newlineBefore = begin == 0 ? std::string_view::npos : text.rfind('\n', begin - 1);
    const std::size_t lineStart = newlineBefore == std::string_view::npos ? 0 : newlineBefore + 1;
    const auto newlineAfter = text.find('\n', end);
    const std::size_t lineEnd =
        newlineAfter == std::string_view::npos ? text.size() : newlineAfter + 1;
    if (onlyBlanks(text.substr(lineStart, begin - lineStart)) &&
        onlyBlanks(text.substr(end, lineEnd - end))) {
        return {lineStart, lineEnd, {}};
    }
    return {begin, end, {}};
}

}  // namespace

std::vector<PrefStatement> parsePrefStatements(std::string_view text) {
    return PrefScanner(text).run();
}

std::map<std::string, PrefValue> readPrefs(std::string_view text) {
    std::map<std::string, PrefValue> prefs;
    for (auto& statement : parsePrefStatements(text)) {
        prefs[statement.name] = std::move(statement.value);
    }
    return prefs;
}

std::map<std::string, PrefValue> mergePrefs(std::map<std::string, PrefValue> base,
                                            const std::map<std::string, PrefValue>& overrides) {
    for (const auto& [name, value] : overrides) {
        base[name] = value;
    }
    return base;
}

std::string prefStatementText(std::string_view name, const PrefValue& value) {
    std::string text = "user_pref(\"" + escapePrefString(name) + "\", ";
    if (const auto* string = std::get_if<std::string>(&value)) {
        text += "\"" + escapePrefString(*string) + "\"";
    } else if (const auto* number = std::get_if<int>(&value)) {
        text += std::to_string(*number);
    } else {
        text += std::get<bool>(value) ? "true" : "false";
    }
    text += ");";
    return text;
}

std::string applyPrefChanges(std::string_view text, const std::vector<PrefChange>& changes) {
    const auto statements = parsePrefStatements(text);
    std::vector<Edit> edits;
    std::vector<const PrefChange*> appended;
    for (const auto& change : changes) {
        bool replaced = false;
        for (const auto& statement : statements) {
            if (statement.name != change.name) {
                continue;
            }
            if (change.value && !replaced) {
                edits.push_back({statement.begin, statement.end,
                                 prefStatementText(change.name, *change.value)});
                replaced = true;
            } else {
                edits.push_back(removalOf(text, statement.begin, statement.end));
            }
        }
        if (change.value && !replaced) {
            appended.push_back(&change);
        }
    }
    std::sort(edits.begin(), edits.end(),
              [](const Edit& a, const Edit& b) { return a.begin > b.begin; });

    std::string result(text);
    for (const auto& edit : edits) {
        result.replace(edit.begin, edit.end - edit.begin, edit.replacement);
    }
    if (!appended.empty()) {
        const std::string lineEnd = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
        if (!result.empty() && result.back() != '\n') {
            result += lineEnd;
        }
        for (const auto* change : appended) {
            result += prefStatementText(change->name, *change->value) + lineEnd;
        }
    }
    return result;
}

std::optional<std::string> prefString(const std::map<std::string, PrefValue>& prefs,
                                      const std::string& name) {
    const auto found = prefs.find(name);
    if (found == prefs.end()) {
        return std::nullopt;
    }
    if (const auto* string = std::get_if<std::string>(&found->second)) {
        return *string;
    }
    return std::nullopt;
}

std::optional<int> prefInt(const std::map<std::string, PrefValue>& prefs, const std::string& name) {
    const auto found = prefs.find(name);
    if (found == prefs.end()) {
        return std::nullopt;
    }
    if (const auto* number = std::get_if<int>(&found->second)) {
        return *number;
    }
    if (const auto* string = std::get_if<std::string>(&found->second)) {
        int value = 0;
        const char* first = string->data();
        const char* last = first + string->size();
        auto [end, error] = std::from_chars(first, last, value);
        if (error == std::errc() && end == last && first != last) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace kestrova
