/*
 * Decides what happens to mail from Mailer-Daemon or postmaster by tying it back to a record in
 * the sent list. AnalyzeDeliveryError first tries the X-Failed-Recipients header; a report still
 * undecided after that is downloaded and judged by the Message-Ids quoted in its body. A report
 * about the user's own message is received, one about a challenge is deleted, and a challenge that
 * failed for good also drops the quarantined messages tied to it. ForecastReportDownload tells
 * beforehand, from the header alone, whether the download will be needed.
 */
#include "pop3/delivery_error_analysis.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "core/texts/pop3.h"
#include "headers/email_address.h"
#include "headers/header_field.h"
#include "lists/mail_log.h"
#include "pop3/delivery_error_signatures.h"
#include "pop3/incoming_lists.h"
#include "pop3/mail_check.h"
#include "pop3/pop3_command.h"
#include "pop3/quarantine_store.h"
#include "pop3/reference_scan.h"
#include "pop3/report_downloads.h"
#include "pop3/sent_list.h"
#include "pop3/work_marks.h"

namespace kestrova {

namespace {

namespace log = texts::log;

struct ReportSender {
    std::string from;  // the value that decided, used as "From:" in the log lines
    bool mailerDaemon = false;
    bool postmaster = false;
    bool isReport() const { return mailerDaemon || postmaster; }
};

// "From:" decides when it names either sender, otherwise "Return-Path:" gets its turn; when
// neither does, `from` is left with the Return-Path value and isReport() is false. At most one
// flag is set, because postmaster is tested only when mailerDaemon failed.
ReportSender reportSender(const HeaderFields& header) {
    ReportSender sender;
    for (const std::string_view field : {"FROM:", "RETURN-PATH:"}) {
        sender.from = header.get(field).value;
        sender.mailerDaemon = containsIgnoringCase(sender.from, "Mailer-Daemon@");
        sender.postmaster =
            !sender.mailerDaemon && containsIgnoringCase(sender.from, "postmaster@");
        if (sender.isReport()) {
            break;
        }
    }
    return sender;
}

std::string failedRecipient(const HeaderFields& header) {
    return ExtractEmailAddress(header.get("X-FAILED-RECIPIENTS:").value);
}

void logLine(MailCheck& check, LogImportance importance, std::string_view text,
             std::string_view subject) {
    LogIncoming(check.lists.logs, importance, std::string(text) + std::string(subject));
}

void deleteTooBig(MailCheck& check, AWorkMsg& message, const ReportSender& sender) {
    markDelete(message);
    logLine(check, LogImportance::Medium, log::kDeliveryErrorTooBig, sender.from);
}

// Marks the quarantined messages whose challenge could not be delivered for deletion.
template <typename Matches>
void dropUndeliverable(MailCheck& check, Matches matches, std::string_view loggedAddress) {
    // The lock is held over the whole walk. judgeByQuotedIds calls this while holding the sent
    // list's lock, so code that needs both must take the sent list first, or two threads could
    // block each other.
    QuarantineList& quarantine = check.lists.quarantine.list;
    auto held = quarantine.lock();
    for (AKarantinMsg& record : quarantine.records()) {
        if (!record.isLive() || record.MsgState == quarantine_state::kWillBeDelivered ||
            record.MsgState == quarantine_state::kGetCommandSent || !matches(record)) {
            continue;
        }
        // An empty loggedAddress makes each line name the record's own sender instead of one
        // address for the whole call.
        logLine(check, LogImportance::Medium, log::kQuarantinedForChallengeDeliveryError,
                loggedAddress.empty() ? std::string_view(record.SenderAddress) : loggedAddress);
        ApplySafeDeleteDecision(quarantine, record, check.options);
    }
}

// Step by X-Failed-Recipients. Returns whether a challenge bounced.
bool judgeByFailedRecipient(MailCheck& check, AWorkMsg& message, const ReportSender& sender,
                            const std::string& failed) {
    bool challengeBounced = false;
    // Both sides are trimmed and uppercased, so letter case and surrounding blanks do not keep a
    // record from being found.
    const std::string wanted = upperAscii(trimBlanks(failed));
    std::string ownRecipient;
    {
        SentList& sent = check.lists.sentList;
        auto held = sent.lock();
        for (const ASentAddress& record : sent.records()) {
            if (!record.live() || upperAscii(trimBlanks(record.ToAddress)) != wanted) {
                continue;
            }
            if (record.IsChallenge == '1') {
                challengeBounced = true;
            } else {
                ownRecipient = failed;
            }
            // The first live record for the address decides, even when a later one is of the other
            // kind: if the user's own message is listed before a challenge to the same address,
            // the report counts as one about the own message.
            break;
        }
    }
    // When neither branch applies, no live record has the address and the report stays undecided
    // for the checks that follow.
    if (challengeBounced) {
        markDelete(message);
        message.SaveCopy = false;
        logLine(check, LogImportance::Low, log::kChallengeDeliveryErrorDeleted, sender.from);
    } else if (!ownRecipient.empty()) {
        markReceived(message);
        logLine(check, LogImportance::Medium, log::kDeliveryErrorReceived, failed);
        offerCandidate(check.lists, message.Header, check.account.AccountId);
    }
    // Visible outweighs a deletion: a message already due to be shown is kept even if its
    // challenge bounced.
    if (message.Visible) {
        message.Delete = false;
    }
    // Strictly greater: an undecided report of exactly MaxDeliveryErrorMessageSize still goes on
    // to the download.
    if (!message.Visible && !message.Delete &&
        message.Size > check.options.challenge.MaxDeliveryErrorMessageSize) {
        deleteTooBig(check, message, sender);
    }
    return challengeBounced;
}

// Judges a downloaded report by the Message-Ids it quotes.
void judgeByQuotedIds(MailCheck& check, AWorkMsg& message, const ReportSender& sender,
                      std::string_view body) {
    const std::vector<std::string> quotes = messageIdQuotes(body);
    // Worked out before the sent list is locked, so the expressions do not run under that lock.
    // Without a signature list no failure counts as fatal, and quarantined messages are then kept.
    const bool fatal =
        check.lists.deliveryErrors != nullptr && check.lists.deliveryErrors->matchesAny(body);
    bool found = false;
    {
        SentList& sent = check.lists.sentList;
        auto sentHeld = sent.lock();
        // Quotes are tried in order and the first one with a live sent record decides. Ids are
        // compared exactly after trimming, unlike addresses, whose case is ignored.
        for (const std::string& quote : quotes) {
            const std::string id(trimBlanks(quote));
            const auto record =
                std::find_if(sent.records().begin(), sent.records().end(),
                             [&](const ASentAddress& r) { return r.live() && r.MessageId == id; });
            if (record == sent.records().end()) {
                continue;
            }
            found = true;
            if (record->IsChallenge != '1') {
                markReceived(message);
                logLine(check, LogImportance::Medium, log::kDeliveryErrorReceived,
                        record->ToAddress);
                offerCandidate(check.lists, message.Header, check.account.AccountId);
            } else if (fatal) {
                markDelete(message);
                message.SaveCopy = false;
                logLine(check, LogImportance::Low, log::kChallengeDeliveryErrorDeleted,
                        sender.from);
                const std::string toAddress = record->ToAddress;
                dropUndeliverable(
                    check,
                    [&id](const AKarantinMsg& held) { return held.ChallengeMessageId == id; },
                    toAddress);
            } else {
                // The challenge may still arrive, so only the report goes; the quarantined message
                // stays and SaveCopy is left as it was.
                markDelete(message);
                logLine(check, LogImportance::Medium, log::kNonFatalDeliveryErrorDeleted,
                        record->ToAddress);
            }
            break;
        }
    }
    if (found) {
        return;
    }
    // No quoted id belongs to a live sent record. Such a report is deleted if it quotes any id or
    // comes from Mailer-Daemon; one from postmaster without quotes stays undecided.
    if (!quotes.empty() || sender.mailerDaemon) {
        markDelete(message);
        logLine(check, LogImportance::Medium, log::kUnmotivatedDeliveryErrorDeleted, sender.from);
    }
}

}  // namespace

ReportForecast ForecastReportDownload(const AWorkMsg& message, const HeaderFields& header) {
    if (!isUndecided(message) || !reportSender(header).isReport()) {
        return ReportForecast::Nothing;
    }
    // With a failed recipient named, the answer depends on what the sent list holds when the
    // message's turn comes, so the download can't be promised yet.
    return failedRecipient(header).empty() ? ReportForecast::Download : ReportForecast::NotKnown;
}

bool AnalyzeDeliveryError(MailCheck& check, AWorkMsg& message, const HeaderFields& header,
                          ReportDownloads& downloads) {
    const ReportSender sender = reportSender(header);
    if (!sender.isReport()) {
        return false;
    }
    const std::string failed = failedRecipient(header);

    // The header names only an address, so the quarantine is searched by sender address within
    // this account. judgeByQuotedIds can search by the challenge's Message-Id alone.
    if (!failed.empty() && judgeByFailedRecipient(check, message, sender, failed)) {
        const std::string wanted = upperAscii(failed);
        const std::string& accountId = check.account.AccountId;
        dropUndeliverable(check,
                          [&](const AKarantinMsg& record) {
                              return record.AccountId == accountId &&
                                     upperAscii(record.SenderAddress) == wanted;
                          },
                          {});
    }
    // Already decided, so the download is spared; false is right because message.Header is
    // untouched.
    if (message.Visible || message.Delete) {
        return false;
    }

    // A report too big to fetch whole is judged by its beginning, where reports state
    // what failed; it is deleted only when that says so.
    check.progress(texts::progress::kDownloadingDeliveryErrorMessage);
    const std::string text = downloads.take(message);
    check.removeProgress();
    // Empty text stands for a failed download. The message is flagged SecondPage instead of being
    // judged, and its old header stays in place.
    if (text.empty()) {
        message.SecondPage = true;
        logLine(check, LogImportance::Medium, log::kDeliveryErrorDownloadFailed, sender.from);
        return false;
    }
    // Replaced before judging, since judgeByQuotedIds passes message.Header to offerCandidate.
    // `sender` has its own copy of the address and `body` views `text`, so neither depends on the
    // old header.
    message.Header = text;
    // The body view starts at the blank line itself: for "A: b\r\n\r\nHi" bodyStart is 4 and the
    // body is "\r\n\r\nHi". Without a blank line the whole text is searched.
    const std::size_t bodyStart = text.find("\r\n\r\n");
    const std::string_view body = bodyStart == std::string::npos
                                      ? std::string_view(text)
                                      : std::string_view(text).substr(bodyStart);
    judgeByQuotedIds(check, message, sender, body);
    return true;
}

}  // namespace kestrova
