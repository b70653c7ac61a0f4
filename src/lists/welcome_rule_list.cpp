/*
 * Keeps the Welcome rules behind a re-entrant lock and finds the first enabled one that matches a
 * mail header. An edit raises m_version, and the next lookup rebuilds the Matcher when its version
 * differs. Matching has two stages: string searches over the header's texts mark which strings
 * occur and so give the best plain rule, then the expressions standing earlier in the list are
 * tried in order. Ranks in the Matcher are indexes into m_rules, so both must belong to the same
 * version, which is why match holds the lock from start to end.
 */
#include "lists/welcome_rule_list.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>

#include "core/texts.h"
#include "headers/code_page.h"
#include "headers/encoded_word.h"
#include "headers/header_field.h"
#include "lists/known_substring_index.h"
#include "lists/required_literal.h"
#include "lists/string_set_search.h"
#include "lists/welcome_expression.h"
#include "platform/file_io.h"

namespace kestrova {
namespace {

// Searched texts: the four places a rule can look, and the empty text that a rule with
// any other WhereSearch value searches.
constexpr std::size_t kPlaces = 5;
// Comes right after the WhereSearch values 0 to 3, which serve directly as indexes into the
// per-place arrays.
constexpr std::size_t kEmptyPlace = 4;

// Keeps a stray value from a rule out of the array indexes: both -1 and 7 give 4.
std::size_t placeOf(std::int32_t whereSearch) {
    return whereSearch >= 0 && whereSearch <= 3 ? static_cast<std::size_t>(whereSearch)
                                                : kEmptyPlace;
}

// Each encoded word replaced by its text in UTF-8; a word that decodes to nothing is
// removed. Decoded text is not searched again, so the work stays linear.
std::string decodeWords(std::string_view text) {
    // No encoded word can begin without "=?", so a plain text skips the search.
    if (text.find("=?") == std::string_view::npos) {
        return std::string(text);
    }
    std::string result;
    // Positions count from 1, hence the "- 1" in each substr. For "ab" followed by an encoded
    // word, word.start is 3 and substr(0, 2) copies "ab"; word.end is the word's last character,
    // so the search resumes one past it.
    std::size_t position = 1;
    for (;;) {
        const EncodedWordMatch word = FindEncodedWord(text, position);
        if (!word.found()) {
            result.append(text.substr(position - 1));
            return result;
        }
        result.append(text.substr(position - 1, word.start - position));
        const DecodedWord decoded = DecodeEncodedWord(word.word);
        if (!decoded.bytes.empty()) {
            result += CharsetToUtf8(decoded.bytes, decoded.charset);
        }
        position = word.end + 1;
    }
}

// The searched texts of one header, each worked out only when a rule needs it.
class SearchedTexts {
  public:
    explicit SearchedTexts(const HeaderFields& header) : m_header(header) {}

    // Fills the slot on first use and leaves it alone afterwards, so the returned reference stays
    // good as long as this object lives. upper and isUtf8 build on this text, which means they
    // work on decoded words.
    const std::string& text(std::size_t place) {
        auto& slot = m_text[place];
        if (!slot) {
            // Indexed by WhereSearch; the third name is empty because that place takes the whole
            // header.
            static constexpr std::array<std::string_view, 4> kFields = {"FROM:", "SUBJECT:", "",
                                                                        "TO:"};
            if (place == kEmptyPlace) {
                slot.emplace();
            } else if (place == kWelcomeAllHeaders) {
                slot = decodeWords(m_header.text());
            } else {
                slot = decodeWords(m_header.get(kFields[place]).value);
            }
        }
        return *slot;
    }
    const std::string& upper(std::size_t place) {
        auto& slot = m_upper[place];
        if (!slot) {
            slot = UpperUtf8(text(place));
        }
        return *slot;
    }
    bool isUtf8(std::size_t place) {
        auto& slot = m_utf8[place];
        if (!slot) {
            slot = isValidUtf8(text(place));
        }
        return *slot;
    }

  private:
    // Only a reference, so the header has to outlive this object.
    const HeaderFields& m_header;
    std::array<std::optional<std::string>, kPlaces> m_text;
    std::array<std::optional<std::string>, kPlaces> m_upper;
    std::array<std::optional<bool>, kPlaces> m_utf8;
};

}  // namespace

std::string_view WelcomeWhereName(int whereSearch) {
    switch (whereSearch) {
        case kWelcomeFrom:
            return texts::names::kWelcomeWhereFrom;
        case kWelcomeSubject:
            return texts::names::kWelcomeWhereSubject;
        case kWelcomeAllHeaders:
            return texts::names::kWelcomeWhereAllHeaders;
        case kWelcomeTo:
            return texts::names::kWelcomeWhereTo;
        default:
            return {};
    }
}

// The rules of one list version made ready for matching. Each place has two indexes of
// strings, one searched in the text as it is and one in the upper-cased text: the plain
// signal strings, and the runs of bytes that every match of an expression contains. One
// pass over a text tells which are present: the plain rules that match, and the
// expressions worth trying (an expression without a known run is always tried).
struct WelcomeRuleList::Matcher {
    std::array<StringSetSearch, kPlaces> exact;
    // Holds upper-cased strings and therefore must be searched in upper-cased text only.
    std::array<StringSetSearch, kPlaces> caseless;
    // By string id: the lowest rank of the plain rules searching for it, or kNone.
    std::vector<std::uint32_t> plainRank;
    // The atomic makes this type neither copyable nor movable, so the vector gets its full size in
    // the constructor and cannot grow later.
    struct Expression {
        // Index of the rule in the list; the lower one wins.
        std::uint32_t rank;
        std::size_t place;
        std::unique_ptr<WelcomeExpression> compiled;
        std::uint32_t required = SubstringIndex::kNone;  // string id of its run, if any
        // Mutable because match sees a const Matcher. It starts afresh with each rebuild, so a
        // rule may be logged again after the list changes.
        mutable std::atomic<bool> logged{false};
    };
    std::vector<Expression> expressions;

    explicit Matcher(const std::vector<AWelcomeRule>& rules)
        : expressions(countExpressions(rules)) {
        std::unordered_map<std::string, std::uint32_t> ids;
        // Gives equal strings of one place and case mode the same id, so each is searched once.
        // The key keeps the modes apart: "abc" at place 1 becomes "1Eabc" or "1Cabc". An id is
        // also the index into plainRank, so adding a string and extending plainRank must go
        // together.
        const auto idOf = [&](std::size_t place, bool caseSensitive, const std::string& text) {
            const std::string key = std::to_string(place) + (caseSensitive ? "E" : "C") + text;
            const auto [found, added] =
                ids.try_emplace(key, static_cast<std::uint32_t>(plainRank.size()));
            if (added) {
                (caseSensitive ? exact : caseless)[place].add(text, found->second);
                plainRank.push_back(SubstringIndex::kNone);
            }
            return found->second;
        };
        std::size_t next = 0;
        for (std::size_t r = 0; r < rules.size(); ++r) {
            const AWelcomeRule& rule = rules[r];
            // Skipped rules still count in r, so a rank remains a valid index into m_rules.
            if (rule.State == 0 || rule.SearchString.empty()) {
                continue;
            }
            // The first byte is the type, not text: "Ninvoice" searches for "invoice".
            const std::string_view signal = std::string_view(rule.SearchString).substr(1);
            const std::size_t place = placeOf(rule.WhereSearch);
            const bool caseSensitive = rule.CaseSensivity == 1;
            const auto rank = static_cast<std::uint32_t>(r);
            if (rule.SearchString.front() == 'Y') {
                // Filled in list order, which leaves the expressions sorted by rank; match relies
                // on that to stop early.
                Expression& expression = expressions[next++];
                expression.rank = rank;
                expression.place = place;
                expression.compiled = std::make_unique<WelcomeExpression>(signal, caseSensitive);
                const std::string run =
                    caseSensitive ? RequiredLiteral(signal) : CaselessRequiredLiteral(signal);
                if (!run.empty()) {
                    // A run can share its id with a plain rule's string. If it does not, its
                    // plainRank stays kNone and finding it matches no plain rule.
                    expression.required = idOf(place, caseSensitive, run);
                }
            } else {
                const std::uint32_t id = idOf(
                    place, caseSensitive, caseSensitive ? std::string(signal) : UpperUtf8(signal));
                // Rules with the same string share an id and the earliest wins: ranks 5 and 9
                // leave 5. This needs kNone to be greater than a real rank.
                plainRank[id] = std::min(plainRank[id], rank);
            }
        }
        // Building waits until all strings are added, because plain rules and expressions feed the
        // same indexes.
        for (std::size_t place = 0; place < kPlaces; ++place) {
            exact[place].build();
            caseless[place].build();
        }
    }

    // The condition must equal the one in the constructor's loop, or next would run past the
    // vector or leave entries without a compiled expression.
    static std::size_t countExpressions(const std::vector<AWelcomeRule>& rules) {
        return static_cast<std::size_t>(
            std::count_if(rules.begin(), rules.end(), [](const AWelcomeRule& rule) {
                return rule.State != 0 && !rule.SearchString.empty() &&
                       rule.SearchString.front() == 'Y';
            }));
    }
};

WelcomeRuleList::WelcomeRuleList() = default;
WelcomeRuleList::~WelcomeRuleList() = default;

// The lock lasts as long as the caller keeps the returned object. Being recursive, it lets a
// holder call snapshot, append or match without blocking itself.
std::unique_lock<std::recursive_mutex> WelcomeRuleList::lock() const {
    return std::unique_lock(m_mutex);
}

std::vector<AWelcomeRule> WelcomeRuleList::snapshot() const {
    auto held = lock();
    return m_rules;
}

std::uint64_t WelcomeRuleList::version() const {
    auto held = lock();
    return m_version;
}

std::size_t WelcomeRuleList::size() const {
    auto held = lock();
    return m_rules.size();
}

void WelcomeRuleList::append(AWelcomeRule rule) {
    auto held = lock();
    m_rules.push_back(std::move(rule));
    // Outdates the built Matcher. The mark for saving is separate and is not set here.
    ++m_version;
}

void WelcomeRuleList::assign(std::vector<AWelcomeRule> rules) {
    auto held = lock();
    m_rules = std::move(rules);
    ++m_version;
}

// The caller must hold lock(), since this replaces m_matcher in place; the reference is good only
// until the next rebuild.
const WelcomeRuleList::Matcher& WelcomeRuleList::matcher() const {
    if (!m_matcher || m_matcherVersion != m_version) {
        m_matcher = std::make_unique<Matcher>(m_rules);
        m_matcherVersion = m_version;
    }
    return *m_matcher;
}

void WelcomeRuleList::prepareLookups() const {
    auto held = lock();
    matcher();
}

WelcomeMatch WelcomeRuleList::match(const HeaderFields& header, const WelcomeSkipLog& log) const {
    auto held = lock();
    const Matcher& ready = matcher();
    SearchedTexts texts(header);
    // Both kinds of index write here, as their ids come from one sequence.
    std::vector<std::uint8_t> present(ready.plainRank.size(), 0);  // by string id
    for (std::size_t place = 0; place < kPlaces; ++place) {
        // Skipping an index without strings also avoids decoding or upper-casing a text that no
        // rule needs.
        if (!ready.exact[place].empty()) {
            ready.exact[place].markPresent(texts.text(place), present);
        }
        if (!ready.caseless[place].empty()) {
            ready.caseless[place].markPresent(texts.upper(place), present);
        }
    }
    std::uint32_t best = SubstringIndex::kNone;
    for (std::size_t id = 0; id < present.size(); ++id) {
        if (present[id] != 0) {
            best = std::min(best, ready.plainRank[id]);
        }
    }
    for (const Matcher::Expression& expression : ready.expressions) {
        // Expressions come in rank order, so none from here on can beat best. With a plain match
        // at rank 4, only expressions at ranks 0 to 3 are tried.
        if (expression.rank >= best) {
            break;
        }
        // An invalid expression is kept out of this shortcut, so that it reaches the logging below
        // even when its run is absent.
        if (expression.required != SubstringIndex::kNone && present[expression.required] == 0 &&
            expression.compiled->valid()) {
            continue;  // no match can lack its run
        }
        // An invalid expression keeps this starting value and so shares the logging branch with
        // one that hit a limit.
        WelcomeExpression::Result result = WelcomeExpression::Result::LimitHit;
        std::string_view why = texts::log::kWelcomeRuleBadExpression;
        if (expression.compiled->valid()) {
            result = expression.compiled->match(texts.text(expression.place),
                                                texts.isUtf8(expression.place));
            why = texts::log::kWelcomeRuleMatchLimit;
        }
        if (result == WelcomeExpression::Result::Match) {
            best = expression.rank;
            break;
        }
        // The flag is tested last: a call without a log does not use up the rule's one message.
        if (result == WelcomeExpression::Result::LimitHit && log &&
            !expression.logged.exchange(true)) {
            log(std::string(why) + m_rules[expression.rank].RuleName);
        }
    }
    if (best == SubstringIndex::kNone) {
        return {};
    }
    // The name is copied into the result, which therefore stays good after the lock is released.
    const AWelcomeRule& rule = m_rules[best];
    return {true, rule.RuleName, rule.SpoiledFlag};
}

WelcomeMatch MatchWelcomeRules(const WelcomeRuleList& list, const HeaderFields& header,
                               const WelcomeSkipLog& log) {
    return list.match(header, log);
}

}  // namespace kestrova
