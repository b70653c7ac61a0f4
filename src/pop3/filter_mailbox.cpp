/*
 * Takes one mailbox from its listing to decided and numbered messages, in a fixed sequence of
 * passes over the same work list. The passes that read headers and decide look only at messages
 * still undecided, so an earlier verdict stands and leaves less for the next pass. They share one
 * MailCheck, which carries the session state, the server connection, the lists and the stopped
 * flag. A pass that returns false ends the run through fail(). Deletions wait until the deciding
 * and the user's review are over, and numbering comes last.
 */
#include "pop3/filter_mailbox.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/modes.h"
#include "core/texts/pop3.h"
#include "core/texts/sites.h"
#include "headers/header_field.h"
#include "lists/block_list_operations.h"
#include "lists/mail_log.h"
#include "lists/site_registration.h"
#include "pop3/answer_search.h"
#include "pop3/delivery_error_analysis.h"
#include "pop3/doubtful_review.h"
#include "pop3/incoming_lists.h"
#include "pop3/mail_check.h"
#include "pop3/message_decision.h"
#include "pop3/prepared_lookups.h"
#include "pop3/quarantine_store.h"
#include "pop3/quarantine_upkeep.h"
#include "pop3/report_downloads.h"
#include "pop3/report_look_ahead.h"
#include "pop3/sent_list.h"
#include "pop3/server_deletion.h"
#include "pop3/work_marks.h"

namespace kestrova {

namespace {

namespace progress = texts::progress;

// More unreadable headers than this end the check: the server is not in a state to
// be trusted with deletions.
constexpr int kMaxHeaderFailures = 5;

// check.stopped must be up to date before this call, since it alone decides whether the error is
// shown; the progress row goes either way.
FilterResult fail(MailCheck& check) {
    if (!check.stopped) {
        check.context.ui.showError(std::string(texts::msg::kConnectionClosedBecauseOfError),
                                   std::string(texts::caption::kError));
    }
    check.removeProgress();
    return FilterResult::Failed;
}

// A session without a client connection object is judged by the server connection alone.
bool connectionsOpen(const MailCheck& check) {
    return check.server.connected() &&
           (check.state.ClientConnection == nullptr || check.state.ClientConnection->connected());
}

// Gives the total for a progress counter, so it is taken before the loop: deciding messages lowers
// the number.
int countUndecided(const TPOP3ConnectionState& state) {
    int count = 0;
    for (const AWorkMsg& message : state.WorkList) {
        count += isUndecided(message) ? 1 : 0;
    }
    return count;
}

// One id is enough: a server that refuses UIDL leaves every UniqueId empty, so a single filled one
// shows that the id listing took place.
bool listedWithUniqueIds(const TPOP3ConnectionState& state) {
    return std::any_of(state.WorkList.begin(), state.WorkList.end(),
                       [](const AWorkMsg& message) { return !message.UniqueId.empty(); });
}

// Runs before the headers are read, so a message settled here is not among those whose header is
// requested.
void runHousekeeping(MailCheck& check) {
    IncomingLists& lists = check.lists;
    // Without unique ids no held message can be found, and every record would be taken
    // for one whose message is gone: the records wait for a listing that has them.
    if (listedWithUniqueIds(check.state)) {
        ReconcileQuarantine(lists, check.state, [&](int position, int count) {
            check.progress(progress::kFilteringQuarantineMessages, position, count);
        });
    }
    ShowQuarantine(lists.quarantine, true);
    check.progress(progress::kClearingBlockList);
    // The time of day is cut off, so expiry counts in whole days: 45210.75 becomes 45210.
    ExpireBlockList(lists.quarantine.blockList, check.options, std::floor(lists.now()));
    check.progress(progress::kMovingFromQuarantineToBlockList);
    BlockUnansweredSenders(lists);
    check.progress(progress::kClearingSentMessagesList);
    lists.sentList.ExpireSentList();
    check.progress(progress::kDeletingExpiredFromQuarantine);
    ExpireQuarantine(lists, check.state);
}

// False when the check must end (the connection failed, or too many headers failed).
bool readHeaders(MailCheck& check) {
    // These pointers lead into WorkList itself, so the list must not grow or shrink until the
    // sweep is over.
    std::vector<AWorkMsg*> wanted;
    for (AWorkMsg& message : check.state.WorkList) {
        if (isUndecided(message)) {
            wanted.push_back(&message);
        }
    }
    const int count = static_cast<int>(wanted.size());
    int position = 0;
    int failures = 0;
    // Asleep, nothing is decided by the lists.
    const bool deciding = !check.lists.modes.SleepMode.load();
    // The table is set up for the whole work list before the sweep, because the callback below
    // fills it message by message as headers arrive.
    if (deciding) {
        check.prepared.reset(check.state.WorkList);
    }
    // The callback sees the messages in the order of `wanted`, and returning false ends the sweep.
    // By the time it hears of a failed connection, the fetch has already dealt with the error text
    // and check.stopped.
    const bool read = FetchHeaders(check, wanted, [&](AWorkMsg& message, HeaderOutcome outcome) {
        check.progress(progress::kDownloadingMessagesHeaders, ++position, count);
        if (outcome == HeaderOutcome::ConnectionFailed) {
            return false;
        }
        if (outcome == HeaderOutcome::Unreadable) {
            message.ReadError = true;
            // The count is raised before the comparison: the fifth unreadable header still lets
            // the sweep go on, the sixth ends it.
            return ++failures <= kMaxHeaderFailures;
        }
        if (deciding) {
            check.prepared.prepare(check, message);
        }
        return true;
    });
    if (!read) {
        return false;
    }
    // Reached only when the sweep ran to its end, so the number reported lies between 1 and
    // kMaxHeaderFailures; a sweep cut short is reported by fail() instead.
    if (failures > 0) {
        check.context.ui.showError(
            std::string(texts::msg::kCantReadHeadersOfNewMessages) + std::to_string(failures),
            std::string(texts::caption::kError));
        LogIncoming(
            check.lists.logs, LogImportance::High,
            std::string(texts::log::kCantReadHeadersOfNewMessages) + std::to_string(failures));
    }
    return true;
}

// The three searches read the same fields, mostly absent ones: one walk over the header
// serves them all, unless a report downloaded whole takes its place.
void searchAnswerAndError(MailCheck& check, AWorkMsg& message, HeaderFields header,
                          ReportDownloads& downloads) {
    // True means the message's header text was replaced, so the fields parsed from the old text no
    // longer fit and are parsed again for the two searches below.
    if (AnalyzeDeliveryError(check, message, header, downloads)) {
        header = HeaderFields(message.Header);
    }
    if (isUndecided(message)) {
        FindAnswer(check, message, header);
    }
    if (isUndecided(message)) {
        TestMailFromYourself(check, message, header);
    }
}

// Walks the whole list by position, decided messages included, because the look-ahead is addressed
// by position. It is advanced to 0 before the loop and one further after each message, whether or
// not that message was searched. Its counter therefore runs over all messages, unlike those of the
// passes that count the undecided.
void checkAnswersAndErrors(MailCheck& check) {
    std::vector<AWorkMsg>& work = check.state.WorkList;
    const int count = static_cast<int>(work.size());
    ReportDownloads downloads(check);
    ReportLookAhead ahead(check, downloads);
    ahead.advance(0);
    for (std::size_t position = 0; position < work.size(); ++position) {
        AWorkMsg& message = work[position];
        check.progress(progress::kCheckingResponsesAndDeliveryErrors,
                       static_cast<int>(position) + 1, count);
        if (isUndecided(message)) {
            searchAnswerAndError(check, message, ahead.header(position), downloads);
        }
        ahead.advance(position + 1);
    }
    downloads.finish();
}

void checkSiteRegistrations(MailCheck& check) {
    SiteRegistration& sites = check.lists.sites;
    // Held until the function returns, so clearing, refreshing and searching the history form one
    // unit.
    const auto passLock = sites.lockForMailboxPass();
    // Cleared even when detection is switched off, so no history from an earlier pass stays
    // behind.
    sites.ClearUrlHistory();
    if (!check.options.incoming.EnableAutoDetect) {
        return;
    }
    sites.RefreshUrlHistory();
    const int count = countUndecided(check.state);
    int position = 0;
    // Read once, so that a pass running across midnight judges its messages by the same moment.
    const DayNumber today = check.lists.now();
    for (AWorkMsg& message : check.state.WorkList) {
        if (!isUndecided(message)) {
            continue;
        }
        check.progress(progress::kCheckingResponsesAndDeliveryErrors, ++position, count);
        const std::string host =
            sites.RegistrationSiteOfSender(SenderForDecision(check, message), today);
        // No matching site: the message stays undecided and is left to decideMessages().
        if (host.empty()) {
            continue;
        }
        if (isBigMessage(check.options, message.Size)) {
            markBig(check.state, message);
            LogIncoming(check.lists.logs, LogImportance::High,
                        std::string(texts::log::kSiteRegistrationBig) + host);
        } else {
            markReceived(message);
            LogIncoming(check.lists.logs, LogImportance::High,
                        std::string(texts::log::kSiteRegistrationReceived) + host);
        }
        // Reached for big messages too: size changes how the message is marked, not whether its
        // sender is offered.
        offerCandidate(check.lists, message.Header, check.account.AccountId);
    }
}

// False when a connection closed while deciding.
bool decideMessages(MailCheck& check) {
    // In sleep mode whatever is still undecided counts as received, without a look at its header
    // or the lists.
    if (check.lists.modes.SleepMode.load()) {
        for (AWorkMsg& message : check.state.WorkList) {
            if (isUndecided(message)) {
                markReceived(message);
            }
        }
        return true;
    }
    const int count = countUndecided(check.state);
    int position = 0;
    for (AWorkMsg& message : check.state.WorkList) {
        if (!isUndecided(message)) {
            continue;
        }
        check.progress(progress::kAnalyzingHeaders, ++position, count);
        DecideMessage(check, message);
        // Tested after every message, so a connection lost while one is being decided stops the
        // pass before the next.
        if (!connectionsOpen(check)) {
            return false;
        }
    }
    return true;
}

void refetchQuarantineHeaders(MailCheck& check) {
    check.progress(progress::kDownloadingMissingQuarantineHeaders);
    RefetchQuarantineHeaders(check.lists, check.state,
                             [&check](int serverNumber) -> std::optional<std::string> {
                                 // A temporary message with just a server number is enough here:
                                 // FetchHeader() builds its request from that number and uses no
                                 // header cache, so the empty unique id does not matter. Any
                                 // outcome but Read gives no header.
                                 AWorkMsg message;
                                 message.ServerNumber = serverNumber;
                                 if (FetchHeader(check, message) != HeaderOutcome::Read) {
                                     return std::nullopt;
                                 }
                                 return message.Header;
                             });
}

// False when the connection ended during the deletions.
bool deleteMarkedMessages(MailCheck& check) {
    int count = 0;
    for (const AWorkMsg& message : check.state.WorkList) {
        count += message.Delete ? 1 : 0;
    }
    int position = 0;
    // Declared before `deletions`, which refers to it, so that it is destroyed after it.
    std::vector<UnsyncedHeaderCopy> headerCopies;
    ServerDeletions deletions(check, headerCopies);
    for (AWorkMsg& message : check.state.WorkList) {
        if (!message.Delete) {
            continue;
        }
        check.progress(progress::kDeletingSpam, ++position, count);
        if (!deletions.add(message)) {
            break;
        }
    }
    // finish() is called even after add() has broken off the loop, and its result is the one that
    // counts. The header copies are synced before that result is acted on, so those gathered
    // before a lost connection are synced as well.
    const bool connectionEnded = !deletions.finish();
    SyncHeaderCopies(check, headerCopies);
    if (connectionEnded) {
        return false;
    }
    check.removeProgress();
    return true;
}

// Run after review and deletion, as an earlier numbering could be outdated by them. Messages that
// are visible, hidden, visible with sizes 100, 50, 30 get the numbers 1, -1, 2, with a count of 2
// and a size of 130.
void numberVisibleMessages(TPOP3ConnectionState& state) {
    state.VisibleCount = 0;
    state.VisibleSize = 0;
    for (AWorkMsg& message : state.WorkList) {
        if (message.Visible) {
            message.VisibleNumber = ++state.VisibleCount;
            state.VisibleSize += message.Size;
        } else {
            message.VisibleNumber = -1;
        }
    }
}

}  // namespace

FilterResult FilterMailbox(TPOP3ConnectionState& state, Pop3Link& server,
                           const Pop3Context& context) {
    MailCheck check(state, server, context, *context.lists);
    // Reset before anything can fail, so an early return leaves no counts or entries of an earlier
    // run.
    state.VisibleCount = 0;
    state.VisibleSize = 0;
    state.AskList.clear();
    state.SecondPageList.clear();

    check.progress(progress::kDownloadingMessagesList);
    const ListOutcome listed = ListMailbox(state, server, context);
    if (listed != ListOutcome::Listed) {
        check.stopped = listed == ListOutcome::Stopped;
        return fail(check);
    }
    // An empty mailbox can hold no quarantined message, so the account's records go at once and
    // housekeeping is skipped.
    if (state.WorkList.empty()) {
        RemoveAccountQuarantine(check.lists.quarantine, check.account.AccountId);
        check.removeProgress();
        return FilterResult::Done;
    }

    runHousekeeping(check);
    if (!readHeaders(check)) {
        return fail(check);
    }
    checkAnswersAndErrors(check);
    checkSiteRegistrations(check);
    if (!decideMessages(check)) {
        return fail(check);
    }
    refetchQuarantineHeaders(check);
    // The inner call runs first: the states are applied, and its result is what the size limit
    // then works with.
    EnforceQuarantineSize(check.lists, state, ApplyQuarantineStates(check.lists, state));

    check.removeProgress();
    // askMe governs only the ask list. With it off, three entries there bring up no review, while
    // a single one on the second page does.
    if ((check.askMe && !state.AskList.empty()) || !state.SecondPageList.empty()) {
        if (ReviewDoubtfulMessages(check) == ReviewOutcome::ConnectionLost) {
            return fail(check);
        }
    }
    if (!deleteMarkedMessages(check)) {
        return fail(check);
    }
    numberVisibleMessages(state);
    return FilterResult::Done;
}

}  // namespace kestrova
