/*
 * Keeps the candidate list in memory, decides which passed messages join it and brings it in line
 * with its slot file and the page. Changes first go into the records as Deleted, Modified or
 * Appended marks together with m_changed; FlushCandidates then writes just the marked slots, while
 * SaveCandidates writes the whole file anew. Deleted records stay in the list as marks, so
 * positions held by the duplicate index do not shift. The records and the index share one
 * recursive mutex, which lets methods that hold it call each other; the cache of prepared rule
 * signals has a mutex of its own.
 */
#include "pop3/candidates_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "core/options.h"
#include "core/texts.h"
#include "headers/email_address.h"
#include "headers/header_field.h"
#include "lists/known_list.h"
#include "lists/welcome_expression.h"
#include "platform/file_io.h"
#include "platform/slot_file.h"
#include "platform/user_interface.h"
#include "pop3/slot_records.h"

namespace kestrova {
namespace {

std::string_view trimBlanks(std::string_view text) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The texts are cut to the limits of the slot before they are compared, so a long subject gives
// the same key in a new message as in a record read back from the file.
std::string headerValue(const HeaderFields& header, std::string_view name, std::size_t maxBytes) {
    return candidateFieldText(header.get(name).value, maxBytes);
}

}  // namespace

CandidatesStore::CandidatesStore(std::filesystem::path file, const Options& options,
                                 UserInterface& ui, Clock now)
    : m_file(std::move(file)), m_options(options), m_ui(ui), m_now(std::move(now)) {}

// Defined here because the header only declares WelcomeExpression, and destroying the unique_ptr
// values of m_expressions needs the complete type.
CandidatesStore::~CandidatesStore() = default;

std::vector<ACandidate> CandidatesStore::snapshot() const {
    auto held = lock();
    // The copy is made before the lock is released, so the caller can walk it without holding
    // lock().
    return m_records;
}

bool CandidatesStore::changed() const {
    auto held = lock();
    return m_changed;
}

void CandidatesStore::setChanged(bool changed) {
    auto held = lock();
    m_changed = changed;
}

const WelcomeExpression* CandidatesStore::expressionFor(const std::string& pattern,
                                                        bool caseSensitive,
                                                        const std::string& ruleName,
                                                        const WelcomeSkipLog& skipLog) {
    // The new entry starts as null and stays null for a pattern that cannot be used. Later calls
    // then find it and return null at once, so the skip is logged one time per pattern and case
    // setting, under the name of the rule that came first.
    auto [entry, inserted] = m_expressions.try_emplace({pattern, caseSensitive});
    if (inserted) {
        auto expression = std::make_unique<WelcomeExpression>(pattern, caseSensitive);
        if (expression->valid()) {
            entry->second = std::move(expression);
        } else if (skipLog) {
            skipLog(std::string(texts::log::kWelcomeRuleBadExpression) + ruleName);
        }
    }
    return entry->second.get();
}

const std::string& CandidatesStore::upperSignalFor(std::string_view signal) {
    // The map compares with std::less<>, so this lookup needs no std::string; one is built on a
    // miss only.
    auto found = m_upperSignals.find(signal);
    if (found == m_upperSignals.end()) {
        found = m_upperSignals.emplace(std::string(signal), UpperUtf8(signal)).first;
    }
    return found->second;
}

std::vector<CandidatesStore::RuleSignal>& CandidatesStore::signalsOf(const WelcomeRuleList& rules) {
    // The entries are matched to rules by place, so another list, a new version or a different
    // number of rules discards them all. The expressions and upper-cased strings they point to
    // live on in the two maps and are found again cheaply.
    if (m_signalsList != &rules || m_signalsVersion != rules.version() ||
        m_ruleSignals.size() != rules.rules().size()) {
        m_ruleSignals.assign(rules.rules().size(), RuleSignal{});
        m_signalsList = &rules;
        m_signalsVersion = rules.version();
    }
    return m_ruleSignals;
}

// Tests the address against the enabled rules in list order and stops at the first match. The
// first character of SearchString selects the kind of search and the rest is the signal: "Yshop.*"
// is the expression "shop.*", while "-shop" looks for the plain text "shop". The rule list's lock
// is taken before m_expressionMutex, and any other code that needs both must keep that order.
bool CandidatesStore::matchesWelcomeRule(const std::string& address, const WelcomeRuleList& rules,
                                         const WelcomeSkipLog& skipLog) {
    const bool addressIsUtf8 = isValidUtf8(address);
    std::string upperAddress;
    auto held = rules.lock();
    // Once for the walk: every candidate is tested against hundreds of rules.
    std::lock_guard prepared(m_expressionMutex);
    std::vector<RuleSignal>& signals = signalsOf(rules);
    for (std::size_t place = 0; place < rules.rules().size(); ++place) {
        const AWelcomeRule& rule = rules.rules()[place];
        // A string shorter than two characters has no signal after its type character; an empty
        // plain signal would be found in every address.
        if (rule.State != 1 || rule.WhereSearch == kWelcomeSubject ||
            rule.SearchString.size() < 2) {
            continue;
        }
        const bool caseSensitive = rule.CaseSensivity == 1;
        const std::string_view signal = std::string_view(rule.SearchString).substr(1);
        const char type = rule.SearchString.front();
        RuleSignal& known = signals[place];
        if (type == 'Y' || type == 'y') {
            if (!known.found) {
                known.expression =
                    expressionFor(std::string(signal), caseSensitive, rule.RuleName, skipLog);
                known.found = true;
            }
            // Null here is an expression already known to be unusable; the rule is passed over and
            // the walk goes on.
            if (known.expression != nullptr && known.expression->match(address, addressIsUtf8) ==
                                                   WelcomeExpression::Result::Match) {
                return true;
            }
            continue;
        }
        // The case-sensitive search needs nothing prepared, so it leaves the rule's cache entry
        // alone.
        if (caseSensitive) {
            if (address.find(signal) != std::string::npos) {
                return true;
            }
            continue;
        }
        // Upper-cased when the first rule needs it and then kept for the rest of the walk. Empty
        // can stand for "not done yet" because AddCandidate does not call this with an empty
        // address.
        if (upperAddress.empty()) {
            upperAddress = UpperUtf8(address);
        }
        if (!known.found) {
            // The pointer outlives this call because std::map does not move its elements and none
            // are removed.
            known.upper = &upperSignalFor(signal);
            known.found = true;
        }
        if (upperAddress.find(*known.upper) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The cheap checks on the header come first, then the duplicate check, and the walk over the rules
// last. The store's lock is not kept during that walk, so threads that read the list need not wait
// for it.
bool CandidatesStore::AddCandidate(std::string_view headerText, std::string_view accountId,
                                   const KnownList& known, const WelcomeRuleList& rules,
                                   const WelcomeSkipLog& skipLog) {
    if (m_options.incoming.DisableAddToCandidates || trimBlanks(headerText).empty()) {
        return false;
    }
    const HeaderFields header(headerText);
    ACandidate record;
    record.FromText = headerValue(header, "FROM:", kCandidateFromMax);
    record.ToText = headerValue(header, "TO:", kCandidateToMax);
    record.SenderText = headerValue(header, "SENDER:", kCandidateSenderMax);
    record.SubjectText = headerValue(header, "SUBJECT:", kCandidateSubjectMax);

    const std::string challengeMark(trimBlanks(header.get("X-CR-CHALLENGE:").value));
    // Trimmed and upper-cased first, so " yes " marks a challenge as well.
    if (UpperUtf8(challengeMark) == "YES") {
        return false;
    }
    if (record.FromText.empty() && record.SenderText.empty()) {
        return false;
    }
    record.CandAcountId = std::string(accountId);
    // A message left on the server is offered at every check: its live duplicate,
    // found first, spares it the walk over the rules.
    {
        auto held = lock();
        if (holdsLiveDuplicate(record)) {
            return false;
        }
    }
    const std::string address = ExtractEmailAddress(record.FromText);
    if (known.holdsEMail(address)) {
        return false;
    }
    // A message with a sender but no usable "FROM:" address has nothing to test against the rules
    // and goes on as a candidate.
    if (!address.empty() && matchesWelcomeRule(address, rules, skipLog)) {
        return false;
    }

    record.Deleted = '0';
    record.Appended = true;
    record.CandDateReceived = m_now();
    record.CandState = kCandidateStateNone;
    // The lock was released during the rule walk, and another thread may have added the same
    // message meanwhile. The check is therefore repeated, and the lock now stays held until the
    // record is in the list.
    auto held = lock();
    if (holdsLiveDuplicate(record)) {
        return false;
    }
    // The key has to be built before the record is moved from, and the size before push_back is
    // the place the record will get. Assigning replaces an old entry that still points to a
    // deleted record.
    m_liveByKey[candidateKey(record)] = m_records.size();
    m_records.push_back(std::move(record));
    // Counts the new record as seen; otherwise the next lookup that misses would rebuild the whole
    // index.
    ++m_indexed;
    m_changed = true;
    return true;
}

// An empty text still adds its TAB, so "a" as From with no Sender ("a\t") differs from "a" as
// Sender with no From ("\ta").
std::string CandidatesStore::candidateKey(const ACandidate& record) {
    // The texts hold no TAB, so joining them with one keeps them apart.
    return record.CandAcountId + '\t' + record.FromText + '\t' + record.SenderText + '\t' +
           record.ToText + '\t' + record.SubjectText;
}

bool CandidatesStore::holdsLiveDuplicate(const ACandidate& record) {
    const std::string key = candidateKey(record);
    // An entry is a hint that is checked against the record itself: the place must exist, be live
    // and still have this key, because deletions and loading do not update the index.
    const auto indexed = [&] {
        const auto found = m_liveByKey.find(key);
        return found != m_liveByKey.end() && found->second < m_records.size() &&
               m_records[found->second].live() && candidateKey(m_records[found->second]) == key;
    };
    if (indexed()) {
        return true;
    }
    // Records deleted or loaded since the index was built make it stale; then it is
    // built again from the live records.
    if (m_indexed != m_records.size() || m_liveByKey.contains(key)) {
        m_liveByKey.clear();
        for (std::size_t i = 0; i < m_records.size(); ++i) {
            if (m_records[i].live()) {
                m_liveByKey.try_emplace(candidateKey(m_records[i]), i);
            }
        }
        m_indexed = m_records.size();
        return indexed();
    }
    return false;
}

// The order matters: read, write back the bad slots, compact, expire, flush, show. Expiry comes
// after compaction so that the slots it changes are written under their new numbers.
void CandidatesStore::LoadCandidates(CandidateView* view) {
    {
        auto held = lock();
        m_records.clear();
        m_changed = false;

        const SlotRecordsRead read = readSlotRecords<ACandidate>(
            m_file, kCandidateSlotSize, parseCandidateSlot,
            [this](std::int32_t recno) {
                m_ui.showError(std::string(texts::msg::kBadFormatOfCandidatesFile) +
                               std::to_string(recno));
            },
            m_records);
        if (!read.readOk) {
            m_ui.showError(std::string(texts::msg::kCantReadCandidatesList) +
                           m_file.filename().string());
        }
        m_changed = read.hadBadSlots;
        if (m_changed) {
            FlushCandidates();
        }
        // Compaction has put the records into consecutive slots, so the first is now number 1, the
        // second 2 and so on. After a failed save the old file is still in place and the old
        // numbers still fit it.
        if (read.compact && SaveCandidates()) {
            std::int32_t recno = 0;
            for (auto& record : m_records) {
                record.Recno = ++recno;
            }
        }
    }
    ExpireCandidates();
    if (changed()) {
        FlushCandidates();
    }
    if (view != nullptr) {
        ShowCandidates(*view);
    }
}

// Recno is not touched here although the records may land in other slots; LoadCandidates renumbers
// them afterwards, before anything is flushed by number.
bool CandidatesStore::SaveCandidates() {
    auto held = lock();
    const SlotFile slots(m_file, kCandidateSlotSize);
    std::string content;
    content.reserve(m_records.size() * kCandidateSlotSize);
    for (const auto& record : m_records) {
        content += slots.formatSlot(formatCandidateSlot(record));
    }
    const auto result = saveFileAtomically(m_file, content, 0600);
    // A missing backup is reported but does not by itself make the save fail; result.ok decides
    // that.
    if (result.backupFailed) {
        m_ui.showError(std::string(texts::msg::kListCantCreateBackupCopy) +
                       m_file.filename().string());
    }
    if (!result.ok) {
        m_ui.showError(std::string(texts::msg::kCantSaveCandidatesList));
        return false;
    }
    // The marks are cleared only once the file is in place, so after a failure the changes are
    // still waiting to be written.
    for (auto& record : m_records) {
        record.Modified = false;
        record.Appended = false;
    }
    m_changed = false;
    return true;
}

bool CandidatesStore::FlushCandidates() {
    auto held = lock();
    // Opened and closed again just to create a missing file with owner-only access and to notice
    // one that cannot be opened before any slot is written.
    const int fd = ::open(m_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_ui.showError(std::string(texts::msg::kCantSaveCandidatesList));
        return false;
    }
    ::close(fd);

    SlotFile slots(m_file, kCandidateSlotSize);
    const bool allWritten = writeChangedSlotRecords<ACandidate>(
        slots, m_records, formatCandidateSlot, [this](std::int32_t recno) {
            m_ui.showError(std::string(texts::msg::kCantSaveCandidatesListRecord) +
                           std::to_string(recno));
        });
    slots.flush();
    // A record that failed keeps the list marked as changed, yet the result is still true; callers
    // that need to know whether everything was written have to ask changed().
    m_changed = !allWritten;
    return true;
}

void CandidatesStore::ExpireCandidates() {
    const DayNumber today = std::floor(m_now());
    const int lifeTime = m_options.incoming.CandidatesLifeTime;
    auto held = lock();
    for (auto& record : m_records) {
        // The start of today is compared with the exact moment of receipt: with a life time of 30,
        // a candidate taken at 100.5 stays on day 130 (130 > 130.5 is false) and goes on day 131.
        if (record.live() && today > record.CandDateReceived + lifeTime) {
            record.Deleted = '1';
            record.Modified = true;
            m_changed = true;
        }
    }
}

void CandidatesStore::RemoveAccountCandidates(std::string_view accountId, CandidateView* view) {
    auto held = lock();
    for (auto& record : m_records) {
        if (record.CandAcountId == accountId) {
            record.Deleted = '1';
            record.Modified = true;
            m_changed = true;
        }
    }
    // If the flush fails, the records keep their marks and a later flush can still write the
    // deletions.
    FlushCandidates();
    if (view != nullptr) {
        ShowCandidates(*view);
    }
}

void CandidatesStore::ShowCandidates(CandidateView& view) const {
    auto held = lock();
    for (const auto& record : m_records) {
        // Rows are matched by slot number, and 0 is shared by all records not yet written, so they
        // could not be told apart.
        if (record.Recno == 0) {
            continue;
        }
        auto row = std::find_if(view.rows.begin(), view.rows.end(),
                                [&](const CandidateRow& r) { return r.CandRecno == record.Recno; });
        if (!record.live()) {
            if (row != view.rows.end()) {
                view.rows.erase(row);
            }
            continue;
        }
        if (row == view.rows.end()) {
            // Inserting may move the rows in memory, so the iterator has to be taken from the
            // result.
            row = view.rows.insert(view.rows.end(), CandidateRow{});
        }
        fillCandidateRow(*row, record);
        row->CandFlagChanged = false;
    }
}

// Changes the records and sets the changed mark but writes nothing; a flush has to follow for the
// states to reach the file.
void CandidatesStore::TakeCandidateStates(CandidateView& view) {
    auto held = lock();
    for (auto& row : view.rows) {
        if (!row.CandFlagChanged) {
            continue;
        }
        auto record = std::find_if(m_records.begin(), m_records.end(), [&](const ACandidate& r) {
            return r.live() && r.Recno == row.CandRecno;
        });
        // A row whose record is gone or that holds no value keeps its changed flag, since nothing
        // was taken from it.
        if (record == m_records.end() || !row.CandState) {
            continue;
        }
        record->CandState = *row.CandState;
        record->Modified = true;
        m_changed = true;
        row.CandFlagChanged = false;
    }
}

}  // namespace kestrova
