#include "lists/required_literal.h"

#include <cctype>
#include <optional>

namespace kestrova {
namespace {

constexpr std::size_t kShortestUseful = 3;
// Escapes of one letter that stand for a class, an assertion or one control character:
// never part of a run, and always two characters long.
constexpr std::string_view kShortEscapes = "dDwWsSbBhHvVRXAzZGKCnrtfea";

bool isAsciiAlnum(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 && static_cast<unsigned char>(c) < 0x80;
}

// The runs of literal bytes met while reading; the longest is kept.
class Runs {
  public:
    void add(char c) { m_current += c; }
    void end() {
        if (m_current.size() > m_longest.size()) {
            m_longest = m_current;
        }
        m_current.clear();
    }
    // The last character (a whole UTF-8 sequence) turned out optional.
    void dropLastAndEnd() {
        while (!m_current.empty() &&
               (static_cast<unsigned char>(m_current.back()) & 0xC0) == 0x80) {
            m_current.pop_back();
        }
        if (!m_current.empty()) {
            m_current.pop_back();
        }
        end();
    }
    const std::string& longest() const { return m_longest; }

  private:
    std::string m_current;
    std::string m_longest;
};

enum class Repeat { None, Required, Optional, Unknown };

// The quantifier at `at`, if any, and the position after it (a lazy or possessive mark
// included). A brace that is not plainly {n}, {n,} or {n,m} is Unknown.
Repeat readQuantifier(std::string_view p, std::size_t& at) {
    if (at >= p.size()) {
        return Repeat::None;
    }
    Repeat repeat = Repeat::None;
    if (p[at] == '*' || p[at] == '?') {
        repeat = Repeat::Optional;
        ++at;
    } else if (p[at] == '+') {
        repeat = Repeat::Required;
        ++at;
    } else if (p[at] == '{') {
        std::size_t i = at + 1;
        std::size_t digits = 0;
        bool zero = true;
        while (i < p.size() && std::isdigit(static_cast<unsigned char>(p[i])) != 0) {
            zero = zero && p[i] == '0';
            ++i;
            ++digits;
        }
        if (digits == 0) {
            return Repeat::Unknown;
        }
        if (i < p.size() && p[i] == ',') {
            ++i;
            while (i < p.size() && std::isdigit(static_cast<unsigned char>(p[i])) != 0) {
                ++i;
            }
        }
        if (i >= p.size() || p[i] != '}') {
            return Repeat::Unknown;
        }
        at = i + 1;
        repeat = zero ? Repeat::Optional : Repeat::Required;
    } else {
        return Repeat::None;
    }
    if (at < p.size() && (p[at] == '?' || p[at] == '+')) {
        ++at;
    }
    return repeat;
}

// Past the character class opening at `at`; nullopt when it never closes.
std::optional<std::size_t> skipClass(std::string_view p, std::size_t at) {
    std::size_t i = at + 1;
    if (i < p.size() && p[i] == '^') {
        ++i;
    }
    if (i < p.size() && p[i] == ']') {
        ++i;  // a "]" first is a member
    }
    while (i < p.size()) {
        if (p[i] == '\\') {
            i += 2;
        } else if (p.substr(i, 2) == "[:") {
            const std::size_t close = p.find(":]", i + 2);
            if (close == std::string_view::npos) {
                return std::nullopt;
            }
            i = close + 2;
        } else if (p[i] == ']') {
            return i + 1;
        } else {
            ++i;
        }
    }
    return std::nullopt;
}

// Past the group opening at `at`; nullopt when it never closes.
std::optional<std::size_t> skipGroup(std::string_view p, std::size_t at) {
    int depth = 0;
    std::size_t i = at;
    while (i < p.size()) {
        const char c = p[i];
        if (c == '\\') {
            if (p.substr(i, 2) == "\\Q") {
                const std::size_t end = p.find("\\E", i + 2);
                if (end == std::string_view::npos) {
                    return std::nullopt;
                }
                i = end + 2;
            } else {
                i += 2;
            }
        } else if (c == '[') {
            const std::optional<std::size_t> after = skipClass(p, i);
            if (!after) {
                return std::nullopt;
            }
            i = *after;
        } else if (c == '(') {
            ++depth;
            ++i;
        } else if (c == ')') {
            ++i;
            if (--depth == 0) {
                return i;
            }
        } else {
            ++i;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string RequiredLiteral(std::string_view p) {
    // A verb may end a match anywhere, even inside a group.
    if (p.find("(*") != std::string_view::npos) {
        return {};
    }
    Runs runs;
    bool stopped = false;  // the rest of the pattern was not read
    std::size_t i = 0;
    while (i < p.size() && !stopped) {
        const char c = p[i];
        bool literal = false;
        if (c == '\\') {
            if (i + 1 >= p.size()) {
                stopped = true;
                break;
            }
            const char next = p[i + 1];
            if (next == 'Q') {
                const std::size_t end = p.find("\\E", i + 2);
                const std::size_t stop = end == std::string_view::npos ? p.size() : end;
                for (std::size_t q = i + 2; q < stop; ++q) {
                    runs.add(p[q]);
                }
                i = end == std::string_view::npos ? p.size() : end + 2;
                literal = true;  // a quantifier after \E applies to the last quoted byte
            } else if (next == 'E') {
                i += 2;
                continue;
            } else if (isAsciiAlnum(next)) {
                if (kShortEscapes.find(next) == std::string_view::npos ||
                    (next == 'N' && i + 2 < p.size() && p[i + 2] == '{')) {
                    stopped = true;  // \x{..}, \p{..}, back references: length not told here
                    break;
                }
                runs.end();
                i += 2;
            } else if (static_cast<unsigned char>(next) >= 0x80) {
                stopped = true;
                break;
            } else {
                runs.add(next);
                literal = true;
                i += 2;
            }
        } else if (c == '[') {
            const std::optional<std::size_t> after = skipClass(p, i);
            if (!after) {
                stopped = true;
                break;
            }
            runs.end();
            i = *after;
        } else if (c == '(') {
            if (p.substr(i, 2) == "(?") {
                stopped = true;  // options, assertions and conditions: not read here
                break;
            }
            const std::optional<std::size_t> after = skipGroup(p, i);
            if (!after) {
                stopped = true;
                break;
            }
            runs.end();
            i = *after;
        } else if (c == '|' || c == ')' || c == '*' || c == '+' || c == '?' || c == '{') {
            // Alternatives at the top, or a quantifier with nothing before it.
            return {};
        } else if (c == '.' || c == '^' || c == '$') {
            runs.end();
            ++i;
        } else {
            runs.add(c);
            literal = true;
            ++i;
        }
        switch (readQuantifier(p, i)) {
            case Repeat::None:
                break;
            case Repeat::Required:
                runs.end();
                break;
            case Repeat::Optional:
                if (literal) {
                    runs.dropLastAndEnd();
                } else {
                    runs.end();
                }
                break;
            case Repeat::Unknown:
                if (literal) {
                    runs.dropLastAndEnd();
                }
                stopped = true;
                break;
        }
    }
    runs.end();
    // Unread text might hold alternatives of the whole pattern.
    if (stopped && p.find('|') != std::string_view::npos) {
        return {};
    }
    const std::string& longest = runs.longest();
    return longest.size() >= kShortestUseful ? longest : std::string();
}

std::string CaselessRequiredLiteral(std::string_view pattern) {
    std::string literal = RequiredLiteral(pattern);
    for (char& c : literal) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            return {};
        }
        c = static_cast<char>(std::toupper(byte));
        if (c == 'K') {
            return {};
        }
    }
    return literal;
}

}  // namespace kestrova
