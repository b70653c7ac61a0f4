/*
 * Puts the messages the check could not decide before the user and carries the answer back to the
 * work list. ReviewDoubtfulMessages copies the doubtful entries into an exchange shared with the
 * window, then polls it while keeping the server connection alive. The marks go back into AskList
 * and SecondPageList, and from there ProcessDoubtfulMessages applies them to the WorkList
 * messages. If no window opens or the user skips, messages are delivered; if the program stops,
 * they are hidden and left undecided. The review mutex lets one session at a time show its window.
 */
#include "pop3/doubtful_review.h"

#include <charconv>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/texts/pop3.h"
#include "headers/email_address.h"
#include "headers/header_field.h"
#include "platform/review_exchange.h"
#include "pop3/incoming_lists.h"
#include "pop3/mail_check.h"
#include "pop3/quarantine_store.h"
#include "pop3/review_quick_view.h"
#include "pop3/review_rows.h"
#include "pop3/work_marks.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;

constexpr auto kPollInterval = 500ms;
// A read that meets a connection our own side interrupted returns at once.
constexpr auto kStopProbeTimeout = 1ms;

enum class WaitEnd { Answered, Stopping };

// An entry whose row can't be built is reported and left out, so rows and entries may differ in
// number; copyMarks therefore pairs them by id, not by position.
template <typename Entry>
void addRows(MailCheck& check, const std::vector<Entry>& entries, std::vector<ReviewRow>& rows) {
    rows.clear();
    for (const Entry& entry : entries) {
        try {
            rows.push_back(reviewRowOf(entry));
        } catch (const std::exception& error) {
            check.context.ui.showError(error.what(), std::string(texts::caption::kError));
        }
    }
}

// Resets the answer and the request as well: waitForAnswer acts only on a quickViewRequest above
// 0, so -1 means that none is pending.
void fillExchange(MailCheck& check, ReviewExchange& exchange) {
    exchange.accountName = check.account.Name;
    exchange.bigMessageSizeKb = check.options.incoming.BigMessageSize;
    addRows(check, check.state.AskList, exchange.possibleSpam);
    addRows(check, check.state.SecondPageList, exchange.secondPage);
    exchange.answer = ReviewAnswer::None;
    exchange.quickViewRequest = -1;
}

// Our own side ended the connection (the program stopping interrupts it): a read on it
// then fails at once, silently. An open connection is not read.
bool endedByUs(Pop3Link& link) {
    if (link.connected()) {
        return false;
    }
    std::string ignored;
    return link.readLine(ignored, kStopProbeTimeout).silent;
}

// The program is stopping: the window went away without an answer, or the server
// connection was interrupted.
bool programStopping(MailCheck& check, const ReviewExchange& exchange) {
    return exchange.abandoned || endedByUs(check.server);
}

// LIST with a message number gets a one-line reply in POP3, so a single read keeps the dialogue in
// step. The reply is ignored; a lost connection shows up later in connectionsOpen.
void keepAlive(MailCheck& check) {
    std::string ignored;
    if (check.server.writeLine("LIST 1").ok()) {
        check.server.readLine(ignored, check.timeout);
    }
}

WaitEnd waitForAnswer(MailCheck& check, ReviewExchange& exchange) {
    // Two polls of 500 ms make a second, so the option counts seconds: 30 gives 60 steps, and the
    // 61st pass, after 30 seconds of waiting, sends the command.
    const int keepAliveSteps = 2 * check.options.incoming.AskMeShowWorkTimeout;
    int steps = 0;
    for (;;) {
        if (++steps > keepAliveSteps) {
            keepAlive(check);
            steps = 0;
        }
        std::this_thread::sleep_for(kPollInterval);
        // Tested before the answer, so a stop wins over an answer that arrives in the same
        // interval.
        if (programStopping(check, exchange)) {
            return WaitEnd::Stopping;
        }
        if (exchange.quickViewRequest > 0) {
            PerformQuickView(check, exchange);
            // The count starts over after a quick view, and the answer is looked at on the next
            // pass.
            steps = 0;
            continue;
        }
        // The window sets mayClose before answer, so both are read in the other order.
        if (exchange.answer != ReviewAnswer::None && exchange.mayClose) {
            return WaitEnd::Answered;
        }
    }
}

// Entries without a row keep the flags they had.
template <typename Entry>
void copyMarks(const std::vector<ReviewRow>& rows, std::vector<Entry>& entries) {
    for (const ReviewRow& row : rows) {
        for (Entry& entry : entries) {
            if (entry.Id == row.IdField) {
                entry.SpamFlag = row.SpamFlag;
                entry.StoreFlag = row.StoreFlag;
                break;
            }
        }
    }
}

// The whole id must be a number: "12" finds server number 12, while "12a" and an empty id give
// null. The pointer leads into WorkList, so it holds only while that list is not resized.
AWorkMsg* workMessage(MailCheck& check, const std::string& id) {
    int number = 0;
    const char* end = id.data() + id.size();
    const auto parsed = std::from_chars(id.data(), end, number);
    if (parsed.ec != std::errc() || parsed.ptr != end) {
        return nullptr;
    }
    for (AWorkMsg& message : check.state.WorkList) {
        if (message.ServerNumber == number) {
            return &message;
        }
    }
    return nullptr;
}

// A session without a client connection needs only the server's.
bool connectionsOpen(const MailCheck& check) {
    return check.server.connected() &&
           (check.state.ClientConnection == nullptr || check.state.ClientConnection->connected());
}

void clearEntries(MailCheck& check) {
    check.state.AskList.clear();
    check.state.SecondPageList.clear();
}

// No answer came: the messages before the user stay on the server, hidden from the
// client, for a later check to put before the user again.
void hideUndecided(MailCheck& check) {
    auto hide = [&](const std::string& id) {
        if (AWorkMsg* message = workMessage(check, id)) {
            message->Visible = false;
            message->Delete = false;
        }
    };
    for (const AMessageHeader& entry : check.state.AskList) {
        hide(entry.Id);
    }
    for (const ASpoiledMessageHeader& entry : check.state.SecondPageList) {
        hide(entry.Id);
    }
    clearEntries(check);
}

// Without a unique id no quarantine record can find its message again: such a message
// is delivered instead of being held.
void holdInQuarantine(MailCheck& check, AWorkMsg& message, bool safeDelete) {
    if (message.UniqueId.empty()) {
        markReceived(message);
        message.Delete = false;
        message.Held = false;
        return;
    }
    const std::string logText = std::string(texts::log::kAddedToQuarantineByUser) +
                                ExtractEmailAddress(GetHeaderField(message.Header, "FROM:").value);
    // The message is marked held only when the quarantine accepted it.
    if (AddToQuarantine(check.lists.quarantine, message, check.accountIndex, logText, safeDelete,
                        !safeDelete, check.lists.now())) {
        markHeld(message);
    }
}

// Store outranks spam: with both marks set the message is quarantined, not deleted. Spam alone
// goes to quarantine when EnableSafeDelete is on and is deleted otherwise; no mark means delivery.
void applyMarks(MailCheck& check, AWorkMsg& message, bool spam, bool store, bool secondPageEntry) {
    if (store) {
        holdInQuarantine(check, message, false);
    } else if (spam && check.options.incoming.EnableSafeDelete) {
        holdInQuarantine(check, message, true);
    } else if (spam) {
        markDelete(message);
    } else {
        // Reads SecondPage, so it has to run before the flag is cleared at the end.
        if (!secondPageEntry || !message.SecondPage) {
            offerCandidate(check.lists, message.Header, check.account.AccountId);
        }
        message.Visible = true;
        message.Delete = false;
        message.Held = false;
    }
    message.AwaitingUser = false;
    message.SecondPage = false;
}

}  // namespace

// Goes through the whole WorkList, not just the entries shown, which is why the entry lists can be
// cleared first. Messages that are held or had a read error keep their state.
void SkipAllDoubtfulMessages(MailCheck& check) {
    clearEntries(check);
    for (AWorkMsg& message : check.state.WorkList) {
        if (message.Held || message.ReadError) {
            continue;
        }
        if (!message.SecondPage) {
            offerCandidate(check.lists, message.Header, check.account.AccountId);
        }
        message.Visible = true;
        message.Delete = false;
        message.AwaitingUser = false;
        message.SecondPage = false;
    }
}

// Uses the flags stored in the entries, so the window's marks must have been copied there first.
// An entry whose id finds no work message is passed over.
void ProcessDoubtfulMessages(MailCheck& check) {
    for (const AMessageHeader& entry : check.state.AskList) {
        if (AWorkMsg* message = workMessage(check, entry.Id)) {
            applyMarks(check, *message, entry.SpamFlag, entry.StoreFlag, false);
        }
    }
    for (const ASpoiledMessageHeader& entry : check.state.SecondPageList) {
        if (AWorkMsg* message = workMessage(check, entry.Id)) {
            applyMarks(check, *message, entry.SpamFlag, entry.StoreFlag, true);
        }
    }
    clearEntries(check);
}

ReviewOutcome ReviewDoubtfulMessages(MailCheck& check) {
    // Shared ownership, because the window is handed the exchange too and may still hold it when
    // this function returns.
    auto exchange = std::make_shared<ReviewExchange>();
    std::unique_lock reviewLock(check.lists.reviewMutex);
    // The program may have begun to stop while this session waited for another's review.
    if (endedByUs(check.server)) {
        reviewLock.unlock();
        hideUndecided(check);
        check.stopped = true;
        return ReviewOutcome::ConnectionLost;
    }
    fillExchange(check, *exchange);
    // With no window to ask in, the messages are delivered instead of being left waiting.
    if (!check.context.ui.openReview(exchange)) {
        reviewLock.unlock();
        SkipAllDoubtfulMessages(check);
        return ReviewOutcome::Done;
    }
    const WaitEnd end = waitForAnswer(check, *exchange);
    // Taken once, so the copying of marks and the choice of outcome below rest on the same state.
    const bool connected = connectionsOpen(check);
    if (end == WaitEnd::Answered && connected) {
        copyMarks(exchange->possibleSpam, check.state.AskList);
        copyMarks(exchange->secondPage, check.state.SecondPageList);
    }
    // Released before the marks are applied, so another session's review needn't wait for the
    // quarantine work.
    reviewLock.unlock();

    if (end == WaitEnd::Stopping) {
        hideUndecided(check);
        // The window was abandoned while the connections are still open, so the check can go on
        // with the messages hidden.
        if (connected) {
            return ReviewOutcome::Done;
        }
        check.stopped =
            check.stopped || endedByUs(check.server) ||
            (check.state.ClientConnection != nullptr && endedByUs(*check.state.ClientConnection));
        return ReviewOutcome::ConnectionLost;
    }
    // The answer came but a connection is gone: the entries are dropped and the marks are not
    // applied to any message.
    if (!connected) {
        clearEntries(check);
        return ReviewOutcome::ConnectionLost;
    }
    if (exchange->answer == ReviewAnswer::SkipAll) {
        SkipAllDoubtfulMessages(check);
    } else {
        ProcessDoubtfulMessages(check);
    }
    return ReviewOutcome::Done;
}

}  // namespace kestrova
