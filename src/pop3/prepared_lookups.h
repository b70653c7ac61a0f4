#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lists/key_search.h"
#include "lists/welcome_rule_list.h"
#include "pop3/pop3_connection_state.h"

namespace kestrova {

struct MailCheck;

// What deciding a message looks up in the lists, found while its header is visited in
// the sweep (when the thread would otherwise wait for the server's next reply). Each
// result is used only while its list is still at the version it was found in; answers
// and delivery errors found later in the mailbox, or an edit in the window, change a
// list, and the decision then looks again. So a decision is the same either way.
struct PreparedLookups {
    bool ready = false;
    std::string sender;  // SenderAddress of the header
    KeySearchResult key;
    std::uint64_t keysVersion = 0;
    // Each look-up is made only when the ones before it leave the message undecided, as
    // the decision does.
    std::optional<WelcomeMatch> welcome;
    std::uint64_t welcomeVersion = 0;
    std::optional<bool> known;
    std::uint64_t knownVersion = 0;
};

// The prepared look-ups of every message of one check, by place in its work list. Empty
// (nothing prepared, nothing found) until reset.
class PreparedLookupTable {
  public:
    // Makes room for every message of `workList`, which must not change size while the
    // table is used.
    void reset(const std::vector<AWorkMsg>& workList);
    // Looks up what `message` (an entry of the work list) will need, in the lists of `check`.
    void prepare(MailCheck& check, const AWorkMsg& message);
    // What was prepared for `message`, or null (not prepared, or not in the work list).
    const PreparedLookups* find(const AWorkMsg& message) const;

  private:
    // The place of `message` in the work list, or nullopt.
    std::optional<std::size_t> placeOf(const AWorkMsg& message) const;

    const std::vector<AWorkMsg>* m_workList = nullptr;
    std::vector<PreparedLookups> m_entries;
};

// The look-ups DecideMessage makes, from what was prepared when it still holds.
std::string SenderForDecision(MailCheck& check, const AWorkMsg& message);
KeySearchResult KeyForDecision(MailCheck& check, const AWorkMsg& message);
// Logs a skipped expression's line as a match made now would.
WelcomeMatch WelcomeRuleForDecision(MailCheck& check, const AWorkMsg& message);
bool KnownSenderForDecision(MailCheck& check, const AWorkMsg& message);

}  // namespace kestrova
