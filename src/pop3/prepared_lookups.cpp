/*
 * Looks up ahead of time what deciding a message needs from the lists, and hands each result back
 * only while it still holds. A table is sized by reset(), filled message by message by prepare(),
 * and read by the ...ForDecision functions. The three that depend on a list compare the stored
 * version with the list's current one under that list's lock, and search afresh when they differ
 * or nothing was prepared. The sender comes from the header alone, so it has no version to
 * compare.
 */
#include "pop3/prepared_lookups.h"

#include <functional>

#include "headers/header_field.h"
#include "lists/known_list.h"
#include "lists/mail_log.h"
#include "pop3/mail_check.h"

namespace kestrova {
namespace {

// The returned function keeps a reference to `check`, so it must not be used after that object is
// gone.
WelcomeSkipLog skipLogOf(MailCheck& check) {
    return [&check](const std::string& line) {
        LogIncoming(check.lists.logs, LogImportance::High, line);
    };
}

}  // namespace

void PreparedLookupTable::reset(const std::vector<AWorkMsg>& workList) {
    m_workList = &workList;
    m_entries.assign(workList.size(), PreparedLookups{});
}

std::optional<std::size_t> PreparedLookupTable::placeOf(const AWorkMsg& message) const {
    // A work list that changed size since reset() no longer matches the entries, so nothing is
    // found and the decisions search for themselves.
    if (m_workList == nullptr || m_entries.size() != m_workList->size()) {
        return std::nullopt;
    }
    // The place is worked out from the address, so only an element of the work list itself is
    // found; a copy of a message is not. The element at first + 2 gives 2, and in an empty list
    // the upper bound equals `first`, so nothing passes.
    const AWorkMsg* first = m_workList->data();
    // std::less orders pointers into different arrays too.
    if (std::less<const AWorkMsg*>()(&message, first) ||
        !std::less<const AWorkMsg*>()(&message, first + m_entries.size())) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(&message - first);
}

// Each list's lock is released before the next list's is taken, so no two of these three locks are
// held together here.
void PreparedLookupTable::prepare(MailCheck& check, const AWorkMsg& message) {
    const std::optional<std::size_t> place = placeOf(message);
    if (!place) {
        return;
    }
    PreparedLookups& entry = m_entries[*place];
    const HeaderFields header(message.Header);  // one walk for all the look-ups below
    entry.sender = SenderAddress(header);
    {
        // The version is read under the lock the look-up takes, so the two belong together.
        const auto held = check.lists.keys.lock();
        entry.keysVersion = check.lists.keys.version();
        entry.key = FindKeyInHeaders(check.lists.keys, header, check.options.incoming);
    }
    // Set before the later look-ups because an early return is also a finished entry. `welcome`
    // and `known` then stay empty, which their readers test separately.
    entry.ready = true;
    if (entry.key.outcome != KeySearchOutcome::NoKey) {
        return;
    }
    if (check.options.incoming.EnableWelcome) {
        const auto held = check.lists.welcomeRules.lock();
        entry.welcomeVersion = check.lists.welcomeRules.version();
        entry.welcome = MatchWelcomeRules(check.lists.welcomeRules, header, skipLogOf(check));
        if (entry.welcome->matched) {
            return;
        }
    }
    const auto held = check.lists.known.lock();
    entry.knownVersion = check.lists.known.version();
    entry.known = IsKnownSender(check.lists.known, header);
}

const PreparedLookups* PreparedLookupTable::find(const AWorkMsg& message) const {
    const std::optional<std::size_t> place = placeOf(message);
    return place && m_entries[*place].ready ? &m_entries[*place] : nullptr;
}

std::string SenderForDecision(MailCheck& check, const AWorkMsg& message) {
    if (const PreparedLookups* prepared = check.prepared.find(message)) {
        return prepared->sender;
    }
    return SenderAddress(message.Header);
}

KeySearchResult KeyForDecision(MailCheck& check, const AWorkMsg& message) {
    // The lock covers both the version comparison and the fallback search, so the list cannot
    // change between them.
    const auto held = check.lists.keys.lock();
    const PreparedLookups* prepared = check.prepared.find(message);
    if (prepared != nullptr && prepared->keysVersion == check.lists.keys.version()) {
        return prepared->key;
    }
    return FindKeyInHeaders(check.lists.keys, message.Header, check.options.incoming);
}

WelcomeMatch WelcomeRuleForDecision(MailCheck& check, const AWorkMsg& message) {
    const auto held = check.lists.welcomeRules.lock();
    const PreparedLookups* prepared = check.prepared.find(message);
    // `welcome` is empty when a key had settled the message during preparation. If the key list
    // has changed since and the key no longer counts, the match is made now.
    if (prepared != nullptr && prepared->welcome &&
        prepared->welcomeVersion == check.lists.welcomeRules.version()) {
        return *prepared->welcome;
    }
    return MatchWelcomeRules(check.lists.welcomeRules, message.Header, skipLogOf(check));
}

bool KnownSenderForDecision(MailCheck& check, const AWorkMsg& message) {
    const auto held = check.lists.known.lock();
    const PreparedLookups* prepared = check.prepared.find(message);
    // This tests whether an answer was prepared, not what it was: a prepared "not known" is
    // returned like any other.
    if (prepared != nullptr && prepared->known &&
        prepared->knownVersion == check.lists.known.version()) {
        return *prepared->known;
    }
    return IsKnownSender(check.lists.known, message.Header);
}

}  // namespace kestrova
