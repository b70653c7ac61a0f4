/*
 * Settles what happens to an incoming message and records it as marks on the AWorkMsg, mostly with
 * a mail log line. DecideMessage looks for a key, then a welcome rule, then a known sender, moving
 * on when a test settles nothing; decideOthers takes what remains. The branches share
 * quarantineWithText for challenged messages and deleteOrHold for unwanted ones, and both pass a
 * message without a unique id. A refused admission leaves Delete set, so a branch wanting another
 * ending must clear that mark. TestMailFromYourself works apart from this chain and can override
 * earlier marks.
 */
#include "pop3/message_decision.h"

#include <string>

#include "core/texts/pop3.h"
#include "headers/email_address.h"
#include "headers/header_field.h"
#include "lists/block_list_operations.h"
#include "lists/key_search.h"
#include "lists/mail_log.h"
#include "lists/welcome_rule_list.h"
#include "pop3/incoming_lists.h"
#include "pop3/mail_check.h"
#include "pop3/prepared_lookups.h"
#include "pop3/quarantine_store.h"
#include "pop3/work_marks.h"

namespace kestrova {

namespace {

namespace log = texts::log;

void logLine(MailCheck& check, LogImportance importance, std::string_view text,
             std::string_view subject) {
    LogIncoming(check.lists.logs, importance, std::string(text) + std::string(subject));
}

// The texts of one of the key branches that share their structure (disabled, expired,
// wrong keys).
struct KeyBranchTexts {
    std::string_view quarantined;
    std::string_view deleted;
    std::string_view markedBig;
    std::string_view received;
};

// Disabled and expired keys: challenged when the flag asks for it (not in "Ask me"),
// else deleted, else passed.
void decideByStaleKey(MailCheck& check, AWorkMsg& message, bool challengeFlag, bool deleteFlag,
                      const KeyBranchTexts& texts, const std::string& sender) {
    // This branch settles the message whichever way admission goes, so deleteFlag is not consulted
    // afterwards. On refusal the message is already marked Delete; what is added here is the
    // SaveCopy choice and the log line of a deletion.
    if (check.account.EnableCR && challengeFlag && !check.askMe) {
        const std::string logText = std::string(texts.quarantined) + sender;
        if (!quarantineWithText(check, message, logText)) {
            message.SaveCopy = check.options.incoming.SaveDeleted;
            markDelete(message);
            logLine(check, LogImportance::High, texts.deleted, sender);
        }
        return;
    }
    if (deleteFlag) {
        message.SaveCopy = check.options.incoming.SaveDeleted;
        deleteOrHold(check, message);
        logLine(check, LogImportance::High, texts.deleted, sender);
        return;
    }
    if (isBigMessage(check.options, message.Size)) {
        markBig(check.state, message);
        logLine(check, LogImportance::Low, texts.markedBig, sender);
        return;
    }
    markReceived(message);
    logLine(check, LogImportance::Low, texts.received, sender);
}

void receiveLogged(MailCheck& check, AWorkMsg& message, std::string_view markedBig,
                   std::string_view received, std::string_view subject) {
    if (isBigMessage(check.options, message.Size)) {
        markBig(check.state, message);
        logLine(check, LogImportance::Low, markedBig, subject);
    } else {
        markReceived(message);
        logLine(check, LogImportance::Low, received, subject);
    }
}

// Sets the mark and adds the second-page entry in one place, so the two stay in step; `type` tells
// a spoiled key from a spoiled rule.
void markSpoiled(MailCheck& check, AWorkMsg& message, std::string_view keyOrRule, int type) {
    message.SecondPage = true;
    AddSecondPageEntry(check.state, message, keyOrRule, type);
}

void decideByKey(MailCheck& check, AWorkMsg& message, const KeySearchResult& key,
                 const std::string& sender) {
    const TypeCROptionsRecord& cr = check.options.challenge;
    const TypeIncomingMailRecord& incoming = check.options.incoming;
    const bool enableCR = check.account.EnableCR;

    if (key.outcome == KeySearchOutcome::UnknownKey) {
        if (enableCR && cr.WrongKeysFlag) {
            // The result needs no check: the message is held, passed for want of a unique id, or
            // left marked Delete by the refusal, and each of these settles it.
            quarantineWithText(check, message, std::string(log::kWrongKeyQuarantined) + sender);
            return;
        }
        if (incoming.DeleteWrong) {
            message.SaveCopy = incoming.SaveDeleted;
            deleteOrHold(check, message);
            logLine(check, LogImportance::High, log::kWrongKeyDeleted, sender);
            return;
        }
        receiveLogged(check, message, log::kWrongKeyMarkedBig, log::kWrongKeyReceived, sender);
        return;
    }
    switch (key.State) {
        case kKeyDisabled:
            decideByStaleKey(check, message, cr.DisabledKeysFlag, incoming.DeleteDisabled,
                             {log::kDisabledKeyQuarantined, log::kDisabledKeyDeleted,
                              log::kDisabledKeyMarkedBig, log::kDisabledKeyReceived},
                             sender);
            return;
        case kKeyExpired:
            decideByStaleKey(check, message, cr.ExpiredKeysFlag, incoming.DeleteExpired,
                             {log::kExpiredKeyQuarantined, log::kExpiredKeyDeleted,
                              log::kExpiredKeyMarkedBig, log::kExpiredKeyReceived},
                             sender);
            return;
        default:
            break;
    }
    // A key that is neither disabled, expired nor spoiled gets the message through whatever the
    // delete options say; size alone chooses between received and marked big.
    if (!key.SpoiledFlag) {
        receiveLogged(check, message, log::kRightKeyMarkedBig, log::kRightKeyReceived, sender);
        offerCandidate(check.lists, message.Header, check.account.AccountId);
        return;
    }
    if (incoming.DontAskSpoiled) {
        receiveLogged(check, message, log::kSpoiledKeyMarkedBig, log::kSpoiledKeyReceived, sender);
        return;
    }
    // quarantineWithText stands last because it changes the message, so admission is tried only
    // once the other conditions hold. If it is not tried, or is refused, the message goes to the
    // second page.
    if (enableCR && cr.SpoiledFlag && !check.askMe &&
        quarantineWithText(check, message, std::string(log::kSpoiledKeyQuarantined) + sender)) {
        return;
    }
    // A refused admission has marked the message Delete; the user decides instead.
    message.Delete = false;
    markSpoiled(check, message, key.keyCode, kSecondPageSpoiledKey);
    logLine(check, LogImportance::Low, log::kSpoiledKeyMarkedToBeViewed, sender);
}

// Returns true when a rule decided the message.
bool decideByWelcomeRule(MailCheck& check, AWorkMsg& message) {
    if (!check.options.incoming.EnableWelcome) {
        return false;
    }
    const WelcomeMatch rule = WelcomeRuleForDecision(check, message);
    if (!rule.matched) {
        return false;
    }
    const bool big = isBigMessage(check.options, message.Size);
    if (!rule.SpoiledFlag) {
        receiveLogged(check, message, log::kWelcomeRuleMarkedBig, log::kWelcomeRuleReceived,
                      rule.RuleName);
        return true;
    }
    // A big message is not settled here, unlike one with a spoiled key, which receiveLogged marks
    // big: it goes on to the quarantine or the second page.
    if (check.options.incoming.DontAskSpoiled && !big) {
        markReceived(message);
        logLine(check, LogImportance::Low, log::kSpoiledWelcomeRuleReceived, rule.RuleName);
        return true;
    }
    if (check.account.EnableCR && check.options.challenge.SpoiledFlag && !check.askMe &&
        quarantineWithText(check, message,
                           std::string(log::kSpoiledWelcomeRuleQuarantined) + rule.RuleName)) {
        return true;
    }
    message.Delete = false;
    markSpoiled(check, message, rule.RuleName, kSecondPageSpoiledRule);
    logLine(check, LogImportance::Low, log::kSpoiledWelcomeRuleMarkedToBeViewed, rule.RuleName);
    return true;
}

// Handles messages nothing has vouched for: challenge when that is on, else the user's choice in
// "Ask me" mode, else deletion. "Ask me" wins over OthersFlag when both are set.
void decideOthers(MailCheck& check, AWorkMsg& message, const std::string& sender) {
    const TypeIncomingMailRecord& incoming = check.options.incoming;
    if (check.account.EnableCR && check.options.challenge.OthersFlag && !check.askMe) {
        quarantineWithText(check, message, std::string(log::kUnknownQuarantined) + sender);
        return;
    }
    if (check.askMe) {
        // Block rules are consulted before the user is asked, so a message from a blocked sender,
        // or with no sender, is dealt with at once and gets no AskList entry.
        const BlockRuleMatch block =
            FindBlockRule(check.lists.quarantine.blockList, message.Header);
        if (block.verdict == BlockVerdict::Blocked) {
            deleteOrHold(check, message);
            logLine(check, LogImportance::High, log::kSenderBlocked, block.rule);
            return;
        }
        if (block.verdict == BlockVerdict::NoSender) {
            deleteOrHold(check, message);
            logLine(check, LogImportance::Medium, log::kSenderMissed, "");
            return;
        }
        // The message stays undeleted while the question is open. The entry's Id is the server
        // number as text; POP3 numbers hold only within one session, so the entry cannot identify
        // the message after a reconnect.
        message.AwaitingUser = true;
        AMessageHeader entry;
        entry.Id = std::to_string(message.ServerNumber);
        entry.Header = message.Header;
        entry.Size = message.Size;
        entry.SpamFlag = true;
        entry.StoreFlag = false;
        entry.KeepCopy = incoming.DeleteOthers == "S" || incoming.DeleteOthers == "M";
        check.state.AskList.push_back(std::move(entry));
        logLine(check, LogImportance::Medium, log::kNoKeyMarkedToBeDeleted, sender);
        return;
    }
    deleteOrHold(check, message);
    message.SaveCopy = incoming.DeleteOthers != "D";
    logLine(check, LogImportance::Medium, log::kNoKeyDeleted, sender);
}

}  // namespace

void receiveOrMarkBig(MailCheck& check, AWorkMsg& message) {
    if (isBigMessage(check.options, message.Size)) {
        markBig(check.state, message);
    } else {
        markReceived(message);
    }
}

void deleteOrHold(MailCheck& check, AWorkMsg& message) {
    if (!check.options.incoming.EnableSafeDelete) {
        markDelete(message);
        return;
    }
    if (message.UniqueId.empty()) {
        markReceived(message);
        return;
    }
    // The empty log text and the first flag, true here, are what differ from the admission in
    // quarantineWithText. If the quarantine refuses, the message is deleted at the server after
    // all.
    if (AddToQuarantine(check.lists.quarantine, message, check.accountIndex, {}, true, false,
                        check.lists.now())) {
        markHeld(message);
    } else {
        markDelete(message);
    }
}

bool quarantineWithText(MailCheck& check, AWorkMsg& message, std::string_view logText) {
    // Returning true although nothing was admitted tells callers the message is settled; with
    // false, decideByStaleKey would go on to mark it for deletion. `logText` goes unused on this
    // path.
    if (message.UniqueId.empty()) {
        markReceived(message);
        return true;
    }
    if (AddToQuarantine(check.lists.quarantine, message, check.accountIndex, logText, false, false,
                        check.lists.now())) {
        markHeld(message);
        return true;
    }
    return false;
}

// Takes the first of the three fields that yields an address and compares that one alone. With a
// stranger in FROM and the account's address in REPLY-TO, the search ends at FROM and the message
// is left alone.
void TestMailFromYourself(MailCheck& check, AWorkMsg& message, const HeaderFields& header) {
    std::string address;
    for (const std::string_view field : {"FROM:", "SENDER:", "REPLY-TO:"}) {
        address = ExtractEmailAddress(header.get(field).value);
        if (!address.empty()) {
            break;
        }
    }
    // The empty test matters when FromAddress is empty too: without it, a message with no sender
    // address would count as the account's own.
    if (address.empty() || address != check.account.FromAddress) {
        return;
    }
    // Deletion here is direct: it does not go through deleteOrHold, so safe delete has no effect
    // on it.
    if (!check.options.incoming.EnableMailFromYourself) {
        markDelete(message);
        logLine(check, LogImportance::High, log::kMailFromYourselfDeleted, check.account.Name);
        return;
    }
    // Clears marks an earlier decision may have left, so that being received or marked big
    // replaces a deletion or a hold.
    message.Delete = false;
    message.Held = false;
    if (isBigMessage(check.options, message.Size)) {
        markBig(check.state, message);
        logLine(check, LogImportance::High, log::kMailFromYourselfMarkedBig, check.account.Name);
    } else {
        markReceived(message);
        logLine(check, LogImportance::High, log::kMailFromYourselfReceived, check.account.Name);
    }
}

void DecideMessage(MailCheck& check, AWorkMsg& message) {
    const std::string sender = SenderForDecision(check, message);
    const KeySearchResult key = KeyForDecision(check, message);
    // Whatever the search returns besides NoKey ends the decision here, a wrong key included. Such
    // a message never reaches the welcome rules or the known senders, even if they would have let
    // it through.
    if (key.outcome != KeySearchOutcome::NoKey) {
        decideByKey(check, message, key, sender);
        return;
    }
    if (decideByWelcomeRule(check, message)) {
        return;
    }
    if (KnownSenderForDecision(check, message)) {
        // With DeleteFromKnown on, being known no longer protects the message. If challenge
        // applies, it is held, passed or, when refused, left marked Delete. If challenge is off or
        // "Ask me" is on, it is still undecided and decideOthers treats it like one from an
        // unknown sender.
        if (!check.options.incoming.DeleteFromKnown) {
            receiveLogged(check, message, log::kKnownMarkedBig, log::kKnownReceived, sender);
            return;
        }
        if (check.account.EnableCR && check.options.challenge.OthersFlag && !check.askMe &&
            quarantineWithText(check, message, std::string(log::kKnownQuarantined) + sender)) {
            return;
        }
        // A refused admission marked the message Delete, which decides it.
        if (!isUndecided(message)) {
            return;
        }
    }
    decideOthers(check, message, sender);
}

}  // namespace kestrova
