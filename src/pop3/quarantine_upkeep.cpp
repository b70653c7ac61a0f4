#include "pop3/quarantine_upkeep.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/options.h"
#include "core/texts/blocklist_logs_trash.h"
#include "core/texts/pop3.h"
#include "lists/block_list_operations.h"
#include "lists/mail_log.h"
#include "lists/trash.h"
#include "platform/data_directory.h"
#include "pop3/incoming_lists.h"
#include "pop3/pop3_connection_state.h"
#include "pop3/quarantine_files.h"
#include "pop3/quarantine_store.h"
#include "pop3/work_list_index.h"
#include "pop3/work_marks.h"

namespace kestrova {

namespace {

namespace qs = quarantine_state;

constexpr std::int64_t kBytesPerMebibyte = 1048576;

// States whose message stays hidden on the server; only these count toward the held size.
bool isHeldState(char state) {
    switch (state) {
        case qs::kChallengeNotSent:
        case qs::kWaitingForResponse:
        case qs::kAddressBlocked:
        case qs::kChallengePutOff:
        case qs::kStoredByUser:
        case qs::kMarkedToBeDeleted:
            return true;
        default:
            return false;
    }
}

bool isReleasedState(char state) {
    return state == qs::kWillBeDelivered || state == qs::kGetCommandSent;
}

bool isDeletingState(char state) {
    return state == qs::kWillBeDeleted || state == qs::kDeleteCommandSent;
}

// The sender answered: the message is on its way to the client or before the user.
bool isAnsweredState(char state) {
    return isReleasedState(state) || state == qs::kWillBeShownToUser;
}

bool isBlank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

const std::string& sessionAccountId(const IncomingLists& lists, const TPOP3ConnectionState& state) {
    return lists.quarantine.accounts.at(static_cast<std::size_t>(state.AccountIndex)).AccountId;
}

// "Today is later than `date` plus `days`": the whole day of now against a moment that
// may carry a time of day.
bool isPast(DayNumber today, DayNumber date, std::int32_t days) {
    return today > date + days;
}

// The first work item holding the record's message, or nullptr; only the session's own
// account has its messages in this work list.
AWorkMsg* findMessage(TPOP3ConnectionState& state, const WorkListIndex& index,
                      std::string_view accountId, const AKarantinMsg& record, bool undecidedOnly) {
    if (record.AccountId != accountId) {
        return nullptr;
    }
    for (const std::size_t position : index.of(record.UniqueId)) {
        AWorkMsg& message = state.WorkList[position];
        if (!undecidedOnly || isUndecided(message)) {
            return &message;
        }
    }
    return nullptr;
}

std::optional<std::string> storedHeader(const IncomingLists& lists, const AKarantinMsg& record) {
    if (isBlank(record.FileName)) {
        return std::nullopt;
    }
    return readStoredHeader(lists.quarantine.dir, record.FileName);
}

// Replaces the header of a message about to be deleted or shown by the stored one; without
// a readable stored header the message is left with none.
void takeStoredHeader(const IncomingLists& lists, const AKarantinMsg& record, AWorkMsg& message) {
    message.Header = storedHeader(lists, record).value_or(std::string());
}

// Keeps the message hidden under the safe-delete mark, or deletes it at this check when
// safe delete is off or the record already carries the mark.
void applySafeDelete(IncomingLists& lists, AKarantinMsg& record, AWorkMsg& message) {
    if (ApplySafeDeleteDecision(lists.quarantine.list, record, lists.quarantine.options) ==
        qs::kMarkedToBeDeleted) {
        markHeld(message);
    } else {
        markDelete(message);
    }
}

void logIncoming(IncomingLists& lists, LogImportance importance, std::string_view text,
                 std::string_view subject) {
    std::string line(text);
    line += subject;
    LogIncoming(lists.logs, importance, line);
}

// The record's message is no longer on the server: the record goes with its files. A
// message still waiting for a decision leaves its header in the trash and a log line.
void dropVanished(IncomingLists& lists, AKarantinMsg& record) {
    const DataDirectory& dir = lists.quarantine.dir;
    if (!isReleasedState(record.MsgState) && !isDeletingState(record.MsgState)) {
        if (quarantineFileExists(dir, record.FileName)) {
            // A failed copy is no reason to keep a record whose message is gone.
            (void)CopyFileToTrash(dir, dir.quarantine() / record.FileName, lists.quarantine.random);
        }
        logIncoming(lists, LogImportance::High, texts::log::kQuarantineMessageNotInMailbox,
                    record.SenderAddress);
    }
    removeQuarantineFile(dir, record.FileName);
    removeQuarantineFile(dir, record.ChallengeFileName);
    record.Deleted = '1';
    record.Modified = true;
    lists.quarantine.list.setChanged(true);
}

void reconcileFound(IncomingLists& lists, AKarantinMsg& record, AWorkMsg& message) {
    QuarantineList& list = lists.quarantine.list;
    if (isReleasedState(record.MsgState)) {
        if (record.MsgState != qs::kGetCommandSent) {
            SetQuarantineState(list, record, qs::kGetCommandSent);
        }
        message.Held = false;
        markReceived(message);
        if (auto header = storedHeader(lists, record)) {
            message.Header = std::move(*header);
        }
        offerCandidate(lists, message.Header, record.AccountId);
    } else if (isDeletingState(record.MsgState)) {
        if (auto header = storedHeader(lists, record)) {
            message.Header = std::move(*header);
        }
        if (record.MsgState != qs::kDeleteCommandSent) {
            SetQuarantineState(list, record, qs::kDeleteCommandSent);
        }
        markDelete(message);
    } else {
        markHeld(message);
    }
}

bool refetchWanted(const AKarantinMsg& record) {
    switch (record.MsgState) {
        case qs::kChallengeNotSent:
        case qs::kWaitingForResponse:
        case qs::kAddressBlocked:
        case qs::kWillBeShownToUser:
            return record.isLive() && isBlank(record.FileName);
        default:
            return false;
    }
}

// Leaves only the marks given set among those the quarantine decides.
void setMarks(AWorkMsg& message, bool held, bool visible, bool remove, bool secondPage) {
    message.Held = held;
    message.Visible = visible;
    message.Delete = remove;
    message.AwaitingUser = false;
    message.SecondPage = secondPage;
}

}  // namespace

void ReconcileQuarantine(IncomingLists& lists, TPOP3ConnectionState& state,
                         const UpkeepProgress& progress) {
    const WorkListIndex index(state.WorkList);
    const std::string& accountId = sessionAccountId(lists, state);
    QuarantineList& list = lists.quarantine.list;
    const auto guard = list.lock();
    auto& records = list.records();
    const auto count = static_cast<int>(
        std::count_if(records.begin(), records.end(), [](const auto& r) { return r.isLive(); }));
    int position = 0;
    for (AKarantinMsg& record : records) {
        if (!record.isLive()) {
            continue;
        }
        ++position;
        if (progress) {
            progress(position, count);
        }
        if (record.AccountId != accountId) {
            continue;
        }
        if (AWorkMsg* message = findMessage(state, index, accountId, record, true)) {
            reconcileFound(lists, record, *message);
        } else {
            dropVanished(lists, record);
        }
    }
}

void BlockUnansweredSenders(IncomingLists& lists) {
    const TypeCROptionsRecord& challenge = lists.quarantine.options.challenge;
    if (!challenge.AutoAddToBlockList) {
        return;
    }
    const DayNumber today = std::floor(lists.now());
    const DayNumber removal = today + challenge.DeleteFromBlockTime;
    QuarantineList& list = lists.quarantine.list;
    const auto guard = list.lock();
    for (const AKarantinMsg& record : list.records()) {
        if (!record.isLive() || record.ChallengeSent != '1' || isAnsweredState(record.MsgState) ||
            !isPast(today, record.ChellengeSentDate, challenge.AddToBlockTime)) {
            continue;
        }
        if (AddBlockEntryIfNew(lists.quarantine.blockList, record.SenderAddress,
                               texts::stored::kBlockCommentAutomatic, removal, today)) {
            logIncoming(lists, LogImportance::Medium, texts::log::kQuarantineSenderBlocked,
                        record.SenderAddress);
        }
    }
}

void ExpireQuarantine(IncomingLists& lists, TPOP3ConnectionState& state) {
    const WorkListIndex index(state.WorkList);
    const std::string& accountId = sessionAccountId(lists, state);
    const TypeIncomingMailRecord& incoming = lists.quarantine.options.incoming;
    const DayNumber today = std::floor(lists.now());
    QuarantineList& list = lists.quarantine.list;
    const auto guard = list.lock();

    const auto expire = [&](AKarantinMsg& record, std::string_view logText) {
        if (AWorkMsg* message = findMessage(state, index, accountId, record, false)) {
            takeStoredHeader(lists, record, *message);
            message->SaveCopy = incoming.DeleteOthers != "D";
            applySafeDelete(lists, record, *message);
        }
        logIncoming(lists, LogImportance::Medium, logText, record.SenderAddress);
    };

    for (AKarantinMsg& record : list.records()) {
        if (!record.isLive()) {
            continue;
        }
        if (record.ChallengeSent == '1') {
            // A sender who answered keeps the message released, whatever its age.
            if (!isAnsweredState(record.MsgState) &&
                isPast(today, record.ChellengeSentDate, record.KarantinLifeTime)) {
                expire(record, texts::log::kQuarantineLifeExpired);
            }
            continue;
        }
        // Each test sees the state the one before left: a record whose life ran out can
        // take the safe-delete mark and, its shorter mark life being over as well, be
        // deleted in the same run.
        if ((record.MsgState == qs::kChallengeNotSent || record.MsgState == qs::kChallengePutOff ||
             record.MsgState == qs::kStoredByUser) &&
            isPast(today, record.KarantinDate, record.KarantinLifeTime)) {
            expire(record, texts::log::kQuarantineLifeExpired);
        }
        if (record.MsgState == qs::kMarkedToBeDeleted &&
            isPast(today, record.KarantinDate, record.KarantinLifeTime)) {
            expire(record, texts::log::kMarkedQuarantineLifeExpired);
        }
    }
}

void RefetchQuarantineHeaders(IncomingLists& lists, TPOP3ConnectionState& state,
                              const HeaderFetch& fetch) {
    const WorkListIndex index(state.WorkList);
    const std::string accountId = sessionAccountId(lists, state);
    QuarantineList& list = lists.quarantine.list;

    struct Wanted {
        std::string uniqueId;
        int serverNumber = 0;
    };
    std::vector<Wanted> wanted;
    {
        const auto guard = list.lock();
        for (const AKarantinMsg& record : list.records()) {
            if (!refetchWanted(record)) {
                continue;
            }
            if (const AWorkMsg* message = findMessage(state, index, accountId, record, false)) {
                wanted.push_back({record.UniqueId, message->ServerNumber});
            }
        }
    }

    // The server is asked without the lock held: other sessions, the challenge senders
    // and the user must not wait for a slow server.
    for (const Wanted& item : wanted) {
        const std::optional<std::string> header = fetch(item.serverNumber);
        if (!header) {
            continue;
        }
        const std::string name =
            storeHeaderFile(lists.quarantine.dir, lists.quarantine.random, accountId, *header);
        if (name.empty()) {
            continue;
        }
        const auto guard = list.lock();
        AKarantinMsg* record = findQuarantineRecord(list, accountId, item.uniqueId);
        if (record == nullptr || !refetchWanted(*record)) {
            removeQuarantineFile(lists.quarantine.dir, name);
            continue;
        }
        record->FileName = name;
        record->Modified = true;
        list.setChanged(true);
    }
}

std::int64_t ApplyQuarantineStates(IncomingLists& lists, TPOP3ConnectionState& state) {
    const WorkListIndex index(state.WorkList);
    const std::string& accountId = sessionAccountId(lists, state);
    const Options& options = lists.quarantine.options;
    QuarantineList& list = lists.quarantine.list;
    const auto guard = list.lock();
    std::int64_t heldSize = 0;
    for (const AKarantinMsg& record : list.records()) {
        if (!record.isLive() || record.AccountId != accountId) {
            continue;
        }
        for (const std::size_t position : index.of(record.UniqueId)) {
            AWorkMsg& message = state.WorkList[position];
            if (isHeldState(record.MsgState)) {
                setMarks(message, true, false, false, false);
                heldSize += message.Size;
            } else if (isReleasedState(record.MsgState)) {
                message.Held = false;
                if (isBigMessage(options, message.Size)) {
                    markBig(state, message);
                } else {
                    setMarks(message, false, true, false, false);
                }
            } else if (isDeletingState(record.MsgState)) {
                takeStoredHeader(lists, record, message);
                setMarks(message, false, false, true, false);
            } else if (record.MsgState == qs::kWillBeShownToUser) {
                takeStoredHeader(lists, record, message);
                AddSecondPageEntry(state, message, texts::names::kSecondPageFromQuarantine,
                                   kSecondPageFromQuarantine);
                setMarks(message, false, false, false, true);
            }
        }
    }
    return heldSize;
}

void EnforceQuarantineSize(IncomingLists& lists, TPOP3ConnectionState& state,
                           std::int64_t heldSize) {
    const WorkListIndex index(state.WorkList);
    const TypeAccountRecord& account =
        lists.quarantine.accounts.at(static_cast<std::size_t>(state.AccountIndex));
    const std::int64_t limit =
        static_cast<std::int64_t>(account.QuarantineMaxSize) * kBytesPerMebibyte;
    if (heldSize <= limit) {
        return;
    }
    std::int64_t excess = heldSize - limit;

    QuarantineList& list = lists.quarantine.list;
    const auto guard = list.lock();
    auto& records = list.records();
    // Oldest first, walked through an index so that the list itself keeps its order for
    // every other reader.
    std::vector<std::size_t> order(records.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&records](std::size_t a, std::size_t b) {
        return records[a].KarantinDate < records[b].KarantinDate;
    });

    for (const std::size_t slot : order) {
        AKarantinMsg& record = records[slot];
        // Only held messages make up the held size; a released or deleted one is left as
        // the user or the sender decided.
        if (!record.isLive() || record.ChallengeSent != '1' || !isHeldState(record.MsgState)) {
            continue;
        }
        AWorkMsg* message = findMessage(state, index, account.AccountId, record, false);
        if (message == nullptr) {
            continue;
        }
        applySafeDelete(lists, record, *message);
        message->Visible = false;
        message->AwaitingUser = false;
        message->SecondPage = false;
        takeStoredHeader(lists, record, *message);
        logIncoming(lists, LogImportance::High, texts::log::kQuarantineSizeExceeded,
                    record.SenderAddress);
        excess -= record.MessageSize;
        if (excess < 1) {
            return;
        }
    }
    logIncoming(lists, LogImportance::High, texts::log::kCantDecreaseQuarantine, account.Name);
}

}  // namespace kestrova
