#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "headers/header_field.h"

namespace kestrova {

// Where a rule looks ("Detect by:").
inline constexpr int kWelcomeFrom = 0;
inline constexpr int kWelcomeSubject = 1;
inline constexpr int kWelcomeAllHeaders = 2;
inline constexpr int kWelcomeTo = 3;

// One "Welcome" rule.
struct AWelcomeRule {
    std::string RuleName;  // at most 30 characters
    std::int32_t WhereSearch = kWelcomeFrom;
    std::int32_t State = 1;  // 0 disabled, anything else enabled
    // A type character and the signal string: "Y" a regular expression, any other
    // character (normally "N") plain text.
    std::string SearchString;
    std::int32_t CaseSensivity = 1;  // 1: letter case matters
    bool SpoiledFlag = false;

    bool operator==(const AWelcomeRule&) const = default;
};

// "From", "Subject", "All mail headers " (with its trailing blank), "To"; "" otherwise.
std::string_view WelcomeWhereName(int whereSearch);

struct WelcomeMatch {
    bool matched = false;
    std::string RuleName;
    bool SpoiledFlag = false;
};

// Receives the log line written when a rule's expression is skipped (does not compile,
// or hits the match limit); called at most once per rule and list version. The caller
// logs it with High importance.
using WelcomeSkipLog = std::function<void(const std::string&)>;

// The shared rule list, in the order of WelcomeRules.dat, guarded by a re-entrant lock
// that every walk holds from start to end. Every change starts a new list version; the
// matcher (plain strings indexed, expressions compiled) is built once per version, on
// the first match, and shared by all threads.
class WelcomeRuleList {
  public:
    WelcomeRuleList();
    ~WelcomeRuleList();
    WelcomeRuleList(const WelcomeRuleList&) = delete;
    WelcomeRuleList& operator=(const WelcomeRuleList&) = delete;

    [[nodiscard]] std::unique_lock<std::recursive_mutex> lock() const;
    // The rules in list order; only while the caller holds lock().
    const std::vector<AWelcomeRule>& rules() const { return m_rules; }
    std::vector<AWelcomeRule> snapshot() const;
    std::size_t size() const;
    // Changes with every change of the list: a result found at one version holds while
    // the list is still at it.
    std::uint64_t version() const;

    void append(AWelcomeRule rule);
    void assign(std::vector<AWelcomeRule> rules);
    template <typename Edit>
    void modify(Edit&& edit) {
        auto held = lock();
        edit(m_rules);
        ++m_version;
    }

    bool changed() const { return m_changed.load(); }
    void setChanged(bool changed) { m_changed.store(changed); }

    WelcomeMatch match(const HeaderFields& header, const WelcomeSkipLog& log) const;
    // Builds the matcher now rather than at the first match (which would make the first
    // mail check after loading pay for it).
    void prepareLookups() const;

  private:
    struct Matcher;
    const Matcher& matcher() const;

    mutable std::recursive_mutex m_mutex;
    std::vector<AWelcomeRule> m_rules;
    std::uint64_t m_version = 0;
    mutable std::uint64_t m_matcherVersion = ~std::uint64_t{0};
    mutable std::unique_ptr<Matcher> m_matcher;
    std::atomic<bool> m_changed{false};
};

// The first enabled rule, in list order, whose signal string occurs in its searched text:
// the value of "FROM:", "SUBJECT:" or "TO:", or the whole header, with its encoded words
// decoded to UTF-8. Plain strings compare exactly, or, without CaseSensivity, after
// upper-casing both (Cyrillic included); an empty one never matches. Expressions are
// Perl-like, case-insensitive without CaseSensivity, "." matching line ends, with а-я and
// А-Я taking in ё and Ё, in Unicode mode when the text is valid UTF-8. An expression
// that does not compile or hits the match limit is skipped (logged once through `log`)
// and the later rules are still tried.
WelcomeMatch MatchWelcomeRules(const WelcomeRuleList& list, const HeaderFields& header,
                               const WelcomeSkipLog& log = {});

}  // namespace kestrova
