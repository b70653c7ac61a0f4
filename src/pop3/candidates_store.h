#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lists/welcome_rule_list.h"
#include "platform/day_number.h"
#include "pop3/candidate_record.h"
#include "pop3/candidate_view.h"

namespace kestrova {

class KnownList;
class UserInterface;
class WelcomeExpression;
struct Options;

// The shared candidate list with Candidates.dat behind it. Every walk over the records
// holds lock() from start to end; AddCandidate consults the known list and the rule list
// under their own locks before it takes this one. Errors are shown through the bridge.
class CandidatesStore {
  public:
    using Lock = std::unique_lock<std::recursive_mutex>;
    using Clock = std::function<DayNumber()>;

    // `file` is Candidates.dat; the options, the bridge and the clock must outlive the store.
    CandidatesStore(std::filesystem::path file, const Options& options, UserInterface& ui,
                    Clock now = nowDayNumber);
    ~CandidatesStore();
    CandidatesStore(const CandidatesStore&) = delete;
    CandidatesStore& operator=(const CandidatesStore&) = delete;

    [[nodiscard]] Lock lock() const { return Lock(m_mutex); }
    // The records in list order; only while the caller holds lock().
    std::vector<ACandidate>& records() { return m_records; }
    const std::vector<ACandidate>& records() const { return m_records; }
    std::vector<ACandidate> snapshot() const;

    // The changed mark: set while the list holds changes not yet in the file.
    bool changed() const;
    void setChanged(bool changed);

    // Takes the sender of a passed message as a candidate unless adding is switched off,
    // the same message (account, "FROM:", "SENDER:", "TO:" and "SUBJECT:" alike) is a live
    // candidate already (a message left on the server is passed at every check),
    // the header is blank, it is a challenge of ours ("X-CR-CHALLENGE: YES"), it has
    // neither "FROM:" nor "SENDER:", its "FROM:" address is a known addressee's, or that
    // address matches an enabled "Welcome" rule that does not search the subject.
    // An expression that cannot be used is skipped (reported once through `skipLog`) and
    // the later rules are still tried. True when a candidate was appended.
    bool AddCandidate(std::string_view header, std::string_view accountId, const KnownList& known,
                      const WelcomeRuleList& rules, const WelcomeSkipLog& skipLog = {});

    // Reads the file (bad slots are reported and written back as deleted), compacts it
    // when 33 % or more of its slots are free, expires old candidates and fills `view` when
    // given. A read failure is reported and keeps the records read so far.
    void LoadCandidates(CandidateView* view);
    // Writes the whole list anew as consecutive slots, keeping Candidates.bak. False,
    // reported, when it cannot be written; the file and the flags stay as they were.
    bool SaveCandidates();
    // Writes the slots of modified and appended records and syncs the file. A record
    // that cannot be written is reported and keeps its flags and the changed mark, so the
    // next flush retries it. False when the file cannot be opened at all.
    bool FlushCandidates();
    // Marks deleted every live candidate taken more than CandidatesLifeTime days before
    // today.
    void ExpireCandidates();
    // Marks deleted every candidate of the account, flushes and refreshes `view`.
    void RemoveAccountCandidates(std::string_view accountId, CandidateView* view);
    // Brings the view's rows in line with the written records (records not yet in the
    // file have no row).
    void ShowCandidates(CandidateView& view) const;
    // Copies the states of rows changed on the page into their live records.
    void TakeCandidateStates(CandidateView& view);

  private:
    static std::string candidateKey(const ACandidate& record);
    // Whether a live record has the same key; the caller holds lock().
    bool holdsLiveDuplicate(const ACandidate& record);
    // The compiled expression and the upper-cased plain string of a rule's signal, each
    // made once; the caller holds m_expressionMutex.
    const WelcomeExpression* expressionFor(const std::string& pattern, bool caseSensitive,
                                           const std::string& ruleName,
                                           const WelcomeSkipLog& skipLog);
    const std::string& upperSignalFor(std::string_view signal);
    bool matchesWelcomeRule(const std::string& address, const WelcomeRuleList& rules,
                            const WelcomeSkipLog& skipLog);
    // The signals of `rules` at their current version, by place in the list; the caller
    // holds the list's lock and m_expressionMutex.
    struct RuleSignal;
    std::vector<RuleSignal>& signalsOf(const WelcomeRuleList& rules);

    std::filesystem::path m_file;
    const Options& m_options;
    UserInterface& m_ui;
    Clock m_now;

    mutable std::recursive_mutex m_mutex;
    std::vector<ACandidate> m_records;
    bool m_changed = false;
    // Live records by key, and how many records the index has seen.
    std::unordered_map<std::string, std::size_t> m_liveByKey;
    std::size_t m_indexed = 0;

    // Expressions compiled once per pattern (null when the pattern cannot be used) and
    // plain signals upper-cased once; entries are never removed.
    std::mutex m_expressionMutex;
    std::map<std::pair<std::string, bool>, std::unique_ptr<WelcomeExpression>> m_expressions;
    std::map<std::string, std::string, std::less<>> m_upperSignals;
    // Each rule's entry of the two maps above, found when the rule is first reached at
    // a list version: every candidate walks hundreds of rules.
    struct RuleSignal {
        bool found = false;
        const WelcomeExpression* expression = nullptr;
        const std::string* upper = nullptr;
    };
    std::vector<RuleSignal> m_ruleSignals;
    const WelcomeRuleList* m_signalsList = nullptr;
    std::uint64_t m_signalsVersion = 0;
};

}  // namespace kestrova
