#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/day_number.h"

namespace kestrova {

struct IncomingLists;
struct TPOP3ConnectionState;
struct TypeAccountRecord;

// The quarantine steps of one mail check, on the session thread, for the session's
// account (state.AccountIndex). Each holds the quarantine lock while it touches the list.
// A record's message is the work item of the record's own account with exactly the
// record's UniqueId; an empty unique id matches nothing.

// Reports progress i of n over the quarantine records.
using UpkeepProgress = std::function<void(int position, int count)>;

// Matches the live records of the session's account against the undecided work items:
// released records ('3', '8') hand their message to the client as '8', deleted ones
// ('4', '7') mark it Delete as '7', all others hold it. A record whose message is gone
// from the server is deleted with its files; unless it was '3', '4', '7' or '8' its
// stored header goes to the trash and a High log line says so.
void ReconcileQuarantine(IncomingLists& lists, TPOP3ConnectionState& state,
                         const UpkeepProgress& progress = {});

// Blocks (AutoAddToBlockList) the sender of every record of any account whose challenge
// was sent more than AddToBlockTime days ago and who did not answer ('3', '6', '8' are
// skipped). Records are not changed.
void BlockUnansweredSenders(IncomingLists& lists);

// Life-time expiry of every live record, in list order, with the safe-delete decision
// ('D' keeps the message hidden, '4' deletes it at this check); a never-challenged
// record can go '0' -> 'D' -> '4' in one run.
void ExpireQuarantine(IncomingLists& lists, TPOP3ConnectionState& state);

// Fetches the header of a message by server number ("TOP n 0"); nullopt on failure.
using HeaderFetch = std::function<std::optional<std::string>(int serverNumber)>;

// Gives every live record of the session's account in state '0', '1', '2' or '6' that
// has no stored header a new header file, fetched from its message on the server.
void RefetchQuarantineHeaders(IncomingLists& lists, TPOP3ConnectionState& state,
                              const HeaderFetch& fetch);

// Applies the records' states to the messages of the session's account: held states
// hide, '3'/'8' hand over (or put a big message on the review's second page), '4'/'7'
// delete, '6' goes to the second page. Returns the held size of the account in bytes.
std::int64_t ApplyQuarantineStates(IncomingLists& lists, TPOP3ConnectionState& state);

// Keeps the account's held size within QuarantineMaxSize MiB by deleting (safe-delete
// decision) the oldest challenged records first; logs when that is not enough.
void EnforceQuarantineSize(IncomingLists& lists, TPOP3ConnectionState& state,
                           std::int64_t heldSize);

}  // namespace kestrova
