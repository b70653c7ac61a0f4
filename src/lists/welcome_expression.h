#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kestrova {

// One "Welcome" rule expression compiled for PCRE2, in two forms: Unicode (UTF + UCP,
// for valid UTF-8 texts, so case folding covers Cyrillic) and bytes (for anything else).
// A pattern that compiles in one form only is run in that form (the Unicode one also
// takes texts that are not UTF-8). Compiled once; matching is safe from many threads (each uses its
// own match data). Every match runs under match, depth and heap limits.
class WelcomeExpression {
  public:
    enum class Result { NoMatch, Match, LimitHit };

    WelcomeExpression(std::string_view pattern, bool caseSensitive);
    ~WelcomeExpression();
    WelcomeExpression(const WelcomeExpression&) = delete;
    WelcomeExpression& operator=(const WelcomeExpression&) = delete;

    // False when the expression compiles in neither form (or is empty).
    bool valid() const;
    // `textIsUtf8` must be true only for valid UTF-8.
    Result match(std::string_view text, bool textIsUtf8) const;

  private:
    struct Compiled;
    std::unique_ptr<Compiled> m_unicode;
    std::unique_ptr<Compiled> m_bytes;
};

// `pattern` with ё added to every а-я range and Ё to every А-Я range inside its
// character classes.
std::string ExtendCyrillicRanges(std::string_view pattern);

// `text` in upper case by Unicode's simple mapping where it is valid UTF-8; bytes that
// are not part of a valid sequence keep their value (ASCII letters upper-cased).
std::string UpperUtf8(std::string_view text);

}  // namespace kestrova
