/*
 * Decides whether an incoming message answers something sent from here, and acts on it. The
 * reference headers are looked up in the sent list first; a token in the recipient is the
 * fallback. An answer to an ordinary message is marked for receipt, or as big, and its header is
 * offered as a candidate. An answer to a challenge is itself marked for deletion, while its sender
 * is unblocked and that sender's quarantined messages are released. A message that matches nothing
 * is left unmarked.
 */
#include "pop3/answer_search.h"

#include <string>
#include <vector>

#include "core/texts/pop3.h"
#include "headers/email_address.h"
#include "headers/header_field.h"
#include "lists/block_list_operations.h"
#include "lists/known_list.h"
#include "lists/mail_log.h"
#include "pop3/incoming_lists.h"
#include "pop3/mail_check.h"
#include "pop3/pop3_command.h"
#include "pop3/quarantine_files.h"
#include "pop3/quarantine_store.h"
#include "pop3/reference_scan.h"
#include "pop3/sent_list.h"
#include "pop3/work_marks.h"

namespace kestrova {

namespace {

namespace log = texts::log;
namespace state = quarantine_state;

void logLine(MailCheck& check, LogImportance importance, std::string_view text,
             std::string_view subject) {
    LogIncoming(check.lists.logs, importance, std::string(text) + std::string(subject));
}

// The sent message an answer refers to, through In-Reply-To and then References.
SentMessageMatch findReferencedMessage(const MailCheck& check, const HeaderFields& header) {
    const std::string inReplyTo = header.get("IN-REPLY-TO:").value;
    if (!trimBlanks(inReplyTo).empty()) {
        const std::vector<std::string> ids = angleReferences(inReplyTo);
        // Only the first bracketed id counts. A value without brackets is wrapped whole, so
        // abc@host is looked up as <abc@host>.
        const std::string id =
            ids.empty() ? "<" + std::string(trimBlanks(inReplyTo)) + ">" : ids.front();
        if (SentMessageMatch match = check.lists.sentList.FindSentMessage(id); match.found) {
            return match;
        }
    }
    const std::string references = header.get("REFERENCES:").value;
    if (!trimBlanks(references).empty()) {
        // The ids are tried in the order they were extracted, and the first one found in the sent
        // list wins.
        for (const std::string& id : angleReferences(references)) {
            SentMessageMatch match = check.lists.sentList.FindSentMessage(trimBlanks(id));
            if (match.found) {
                return match;
            }
        }
    }
    return {};
}

// An answer carrying a challenge's token in its recipient releases that record.
bool releaseByToken(MailCheck& check, const HeaderFields& header) {
    const std::string token = challengeToken(header.get("TO:").value);
    // Without this check an empty token would equal the ChallengeId of any live record that has
    // none.
    if (token.empty()) {
        return false;
    }
    QuarantineList& quarantine = check.lists.quarantine.list;
    // Held until the function returns, so it is released before FindAnswer goes on to
    // releaseSender, which takes the same lock.
    auto held = quarantine.lock();
    for (AKarantinMsg& record : quarantine.records()) {
        if (record.isLive() && record.ChallengeId == token) {
            SetQuarantineState(quarantine, record, state::kWillBeDelivered);
            return true;
        }
    }
    return false;
}

// An empty address equals nothing, not even another empty one. releaseSender relies on this when
// it has cleared challengeAddress or found no sender. Letter case is ignored.
bool sameAddress(std::string_view a, std::string_view b) {
    return !a.empty() && upperAscii(a) == upperAscii(b);
}

// Does not look for an existing entry itself. The caller passes the whole From: value as the name
// and the bare address separately.
void addKnownFromQuarantine(MailCheck& check, const std::string& name, const std::string& email) {
    AFriend known;
    known.FriendName = name;
    known.FriendEMail = email;
    known.HisKeyType = "H";
    known.WherePutHisKey = "TO";
    known.FriendComment = std::string(texts::stored::kKnownCommentFromQuarantine);
    check.lists.known.append(std::move(known));
    check.lists.known.setChanged(true);
}

// The sender answered a challenge: unblock the sender and release the held messages,
// delivering them or (several, when the user wants to decide) showing them.
void releaseSender(MailCheck& check, const HeaderFields& header, std::string challengeAddress) {
    const std::string fromValue = header.get("FROM:").value;
    const std::string sender = ExtractEmailAddress(fromValue);
    if (sender.empty() && challengeAddress.empty()) {
        return;
    }
    // The same address twice would be added to the known list twice below, so only the sender is
    // kept.
    if (sameAddress(challengeAddress, sender)) {
        challengeAddress.clear();
    }
    UnblockAddress(check.lists.quarantine.blockList, sender, challengeAddress);

    const int afterResponse = check.options.challenge.AfterResponseIfMany;
    QuarantineList& quarantine = check.lists.quarantine.list;
    auto held = quarantine.lock();
    // Collected first because the treatment depends on how many there are. The pointers lead into
    // the list, so the lock must stay held and no record may be added or removed until the second
    // loop is done.
    std::vector<AKarantinMsg*> released;
    for (AKarantinMsg& record : quarantine.records()) {
        // Both addresses count: if the challenge is tied to a@x and the answer comes from b@x,
        // held messages from either are released. Other accounts are left alone, and so are
        // records the user stored or marked for deletion.
        if (record.isLive() && record.AccountId == check.account.AccountId &&
            (sameAddress(record.SenderAddress, sender) ||
             sameAddress(record.SenderAddress, challengeAddress)) &&
            record.MsgState != state::kStoredByUser &&
            record.MsgState != state::kMarkedToBeDeleted) {
            released.push_back(&record);
        }
    }
    const bool several = released.size() > 1;
    // Only with several messages and option value 2 does the sender also become a known addressee.
    if (several && afterResponse == 2) {
        addKnownFromQuarantine(check, fromValue, sender);
        if (!challengeAddress.empty()) {
            addKnownFromQuarantine(check, fromValue, challengeAddress);
        }
    }
    for (AKarantinMsg* record : released) {
        // A single message is delivered whatever the option says. With three, values 1 and 2
        // deliver them all, and any other value puts them all before the user.
        if (!several || afterResponse == 1 || afterResponse == 2) {
            SetQuarantineState(quarantine, *record, state::kWillBeDelivered);
            logLine(check, LogImportance::High, log::kPulledFromQuarantineToBeGot, sender);
            // The candidate is a by-product: when the stored header cannot be read, the message is
            // still released.
            if (const auto stored = readStoredHeader(check.lists.quarantine.dir, record->FileName);
                stored && !record->FileName.empty()) {
                offerCandidate(check.lists, *stored, check.account.AccountId);
            }
        } else {
            SetQuarantineState(quarantine, *record, state::kWillBeShownToUser);
            logLine(check, LogImportance::High, log::kPulledFromQuarantineToBeViewed, sender);
        }
        // The challenge of a released message must never go out.
        removeQuarantineFile(check.lists.quarantine.dir, record->ChallengeFileName);
        // Cleared so that the record no longer names the removed file; Modified flags the change
        // on the record.
        record->ChallengeFileName.clear();
        record->Modified = true;
    }
    quarantine.setChanged(true);
}

void deleteChallengeAnswer(MailCheck& check, AWorkMsg& message) {
    markDelete(message);
    message.SaveCopy = true;
    logLine(check, LogImportance::Low, log::kAnswerToChallengeDeleted,
            SenderAddress(message.Header));
}

}  // namespace

// The order of the tests matters: a reference to an ordinary sent message ends the search, so a
// token in the recipient is then not looked at.
void FindAnswer(MailCheck& check, AWorkMsg& message, const HeaderFields& header) {
    const SentMessageMatch match = findReferencedMessage(check, header);
    if (match.found && !match.isChallenge) {
        const std::string sender = SenderAddress(header);
        // A big message is marked as big instead of received, but its header is offered as a
        // candidate either way.
        if (isBigMessage(check.options, message.Size)) {
            markBig(check.state, message);
            logLine(check, LogImportance::Low, log::kAnswerToOwnMessageMarkedBig, sender);
        } else {
            markReceived(message);
            logLine(check, LogImportance::Low, log::kAnswerToOwnMessageReceived, sender);
        }
        offerCandidate(check.lists, message.Header, check.account.AccountId);
        return;
    }
    // Only challenges get this far with a match. match.address goes along because the answer may
    // come from a different address than the one recorded.
    if (match.found) {
        deleteChallengeAnswer(check, message);
        releaseSender(check, header, match.address);
        return;
    }
    // The token yields no address, so the release that follows goes by the From: address alone.
    if (releaseByToken(check, header)) {
        deleteChallengeAnswer(check, message);
        releaseSender(check, header, {});
    }
}

}  // namespace kestrova
