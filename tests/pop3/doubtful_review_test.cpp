/*
 * Plays the review of doubtful messages from start to finish, with a script in place of the user's
 * window and a fake server behind the session. A test fills the session state with messages, sets
 * a script that changes rows and answers, runs the review and then reads the marks, the quarantine
 * and the sender candidates. The script runs on its own thread, so the server link is locked and
 * the script is joined before results are read. The cases cover both answers, reviews that end
 * without one, lost connections, keeping the server connection alive and the quick view.
 */
#include "pop3/doubtful_review.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/texts.h"
#include "platform/review_exchange.h"
#include "pop3/fake_pop3_link.h"
#include "pop3/mail_check.h"
#include "pop3/quarantine_record.h"
#include "pop3/work_marks.h"
#include "support/incoming_lists_fixture.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using test::FakePeer;
using test::FakePop3Link;
using test::IncomingListsFixture;

// Polls the predicate every 10 ms until it holds or the limit has passed, and tells which by its
// result. The limit keeps a script from hanging the test when the awaited event never comes. The
// steady clock makes it immune to changes of the system time.
template <typename Predicate>
bool waitUntil(Predicate predicate, std::chrono::seconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The server side as the session owns it, also usable from a review script's thread:
// calls are serialised, and interrupt() is what the program's stop does to it.
class SharedServerLink final : public Pop3Link {
  public:
    // m_peer is copied before the pointer is moved into m_link. This relies on m_peer being
    // declared before m_link, as members are initialised in declaration order; swapping the
    // declarations would leave m_peer null.
    explicit SharedServerLink(std::shared_ptr<FakePeer> peer)
        : m_peer(peer), m_link(std::move(peer)) {}

    LineStatus readLine(std::string& line, std::chrono::milliseconds timeout) override {
        std::lock_guard lock(m_mutex);
        // Answers before the fake peer is asked, so no scripted line is used up after an
        // interruption.
        if (m_interrupted) {
            return {LineError::Closed, "Connection closed by us.", true};
        }
        return m_link.readLine(line, timeout);
    }
    LineStatus writeLine(std::string_view line) override {
        std::lock_guard lock(m_mutex);
        if (m_interrupted) {
            return {LineError::Closed, "Connection closed by us.", true};
        }
        return m_link.writeLine(line);
    }
    LineStatus writeBlock(std::string_view data) override {
        std::lock_guard lock(m_mutex);
        return m_link.writeBlock(data);
    }
    LineStatus upgradeToTls(const std::string& host, const TlsOptions& options) override {
        std::lock_guard lock(m_mutex);
        return m_link.upgradeToTls(host, options);
    }
    bool connected() const override {
        std::lock_guard lock(m_mutex);
        // An interruption doesn't close the fake peer, so the flag has to be included here for the
        // session to see the connection as gone.
        return !m_interrupted && m_link.connected();
    }
    void close() override {
        std::lock_guard lock(m_mutex);
        m_link.close();
    }
    // Takes no lock, so it doesn't have to wait for a call in progress on another thread. That is
    // why the flag is atomic.
    void interrupt() override { m_interrupted = true; }

    // Compares whole lines, so "LIST 1" isn't found in "LIST 12". The lock lets a script poll this
    // while the session is writing.
    bool sent(std::string_view line) const {
        std::lock_guard lock(m_mutex);
        const auto& written = m_peer->written();
        return std::find(written.begin(), written.end(), line) != written.end();
    }
    // Returns a copy made under the lock, because the peer's own vector may grow once the lock is
    // released.
    std::vector<std::string> written() const {
        std::lock_guard lock(m_mutex);
        return m_peer->written();
    }

  private:
    // Mutable because the const queries lock it too.
    mutable std::mutex m_mutex;
    std::shared_ptr<FakePeer> m_peer;
    FakePop3Link m_link;
    std::atomic<bool> m_interrupted{false};
};

std::string headerFrom(const std::string& address) {
    return "From: Sender <" + address + ">\r\nTo: me@home.example\r\nSubject: offer from " +
           address + "\r\n";
}

// A mail check of account 0 whose review the test plays through the scripted window.
class DoubtfulReviewTest : public ::testing::Test {
  protected:
    // Builds the check at first use and returns the same object afterwards, so a test can still
    // read its `stopped` mark after the review. The lists are put into the context before the
    // check is constructed from it.
    MailCheck& check() {
        if (!m_check) {
            context.lists = &fixture.lists;
            m_check = std::make_unique<MailCheck>(state, link, context, fixture.lists);
        }
        return *m_check;
    }

    AWorkMsg& addMessage(int number) {
        AWorkMsg message;
        message.ServerNumber = number;
        message.Header = headerFrom("s" + std::to_string(number) + "@x.example");
        message.Size = 2000 + number;
        message.UniqueId = "uid-" + std::to_string(number);
        state.WorkList.push_back(std::move(message));
        return state.WorkList.back();
    }
    // A message on the first page, as the engine leaves it in "Ask me".
    void addAsked(int number) {
        // A doubtful message is kept in two places: its mark in the work list and a row in the ask
        // list, linked by the number, which the row holds as text. A review must clear both.
        AWorkMsg& message = addMessage(number);
        message.AwaitingUser = true;
        state.AskList.push_back(
            {std::to_string(number), message.Header, true, true, message.Size, false});
    }
    // A message on the second page (a spoiled key).
    void addSecondPage(int number) {
        AWorkMsg& message = addMessage(number);
        message.SecondPage = true;
        AddSecondPageEntry(state, message, "KEY123", kSecondPageSpoiledKey);
    }
    // Throws for an unknown number, so a mistake in a test ends with a clear text and not with a
    // bad reference.
    AWorkMsg& message(int number) {
        for (AWorkMsg& work : state.WorkList) {
            if (work.ServerNumber == number) {
                return work;
            }
        }
        throw std::runtime_error("no message " + std::to_string(number));
    }

    // The marks of a message as "H V D A S" letters (held, visible, delete, awaiting, second).
    std::string marks(int number) {
        // Each mark has a fixed place, so one comparison covers all five: "H----" is held and
        // nothing else, "-V---" is delivered, "-----" has no mark at all.
        const AWorkMsg& work = message(number);
        std::string text;
        text += work.Held ? 'H' : '-';
        text += work.Visible ? 'V' : '-';
        text += work.Delete ? 'D' : '-';
        text += work.AwaitingUser ? 'A' : '-';
        text += work.SecondPage ? 'S' : '-';
        return text;
    }

    // Skips records that are no longer live, so an empty result means that the quarantine doesn't
    // hold the message now. The record is copied out, as the snapshot ends with this function.
    std::optional<AKarantinMsg> record(const std::string& uid) {
        for (const AKarantinMsg& held : fixture.quarantine.snapshot()) {
            if (held.isLive() && held.UniqueId == uid) {
                return held;
            }
        }
        return std::nullopt;
    }

    std::vector<std::string> candidateSenders() {
        std::vector<std::string> senders;
        for (const ACandidate& candidate : fixture.candidates.snapshot()) {
            if (candidate.live()) {
                senders.push_back(candidate.FromText);
            }
        }
        return senders;
    }

    // Answers the review with `answer` after `mark` changed the rows.
    void answerWith(ReviewAnswer answer, std::function<void(ReviewExchange&)> mark = {}) {
        // Captures by value, because the script runs later, when the parameters are gone. The rows
        // are changed before the answer is set, so the session can't act on half-finished marks.
        fixture.ui.setReviewScript([answer, mark](ReviewExchange& review) {
            if (mark) {
                mark(review);
            }
            review.answer = answer;
        });
    }

    ReviewOutcome review() {
        const ReviewOutcome outcome = ReviewDoubtfulMessages(check());
        // Waits for the script's thread to end, so that the test can read variables the script
        // wrote without a race.
        fixture.ui.joinReviewScript();
        return outcome;
    }

    // The order of these members matters: the link is built from `server` and the context from
    // `fixture`. The check comes last and is therefore destroyed first, while everything it was
    // built from still exists.
    IncomingListsFixture fixture;
    std::shared_ptr<FakePeer> server = std::make_shared<FakePeer>();
    SharedServerLink link{server};
    Pop3Context context{fixture.accounts, fixture.options, fixture.ui};
    TPOP3ConnectionState state;

  private:
    std::unique_ptr<MailCheck> m_check;
};

// Returns the row itself and not a copy, so that a script can change its flags in place. An id
// that isn't on the given page throws.
ReviewRow& row(std::vector<ReviewRow>& rows, const std::string& id) {
    for (ReviewRow& candidate : rows) {
        if (candidate.IdField == id) {
            return candidate;
        }
    }
    throw std::runtime_error("no row " + id);
}

// One setting of the safe delete options. The days matter just when safe delete is on, as spam is
// otherwise deleted without a quarantine record.
struct ProcessCase {
    const char* name;
    bool safeDelete;
    int safeDeleteDays;
};

// "Process": each entry's marks decide what happens to its message.
TEST_F(DoubtfulReviewTest, ProcessAppliesTheMarksOfEveryRow) {
    const ProcessCase cases[] = {
        {"safe delete for three days", true, 3},
        {"safe delete for zero days keeps one", true, 0},
        {"without safe delete", false, 1},
    };
    // The rounds share one fixture, so the quarantine and the session state are reset at the
    // start. The candidates are deliberately carried over, as the check after the loop depends on
    // it.
    for (const ProcessCase& c : cases) {
        SCOPED_TRACE(c.name);
        IncomingListsFixture& f = fixture;
        f.options.incoming.EnableSafeDelete = c.safeDelete;
        f.options.incoming.SafeDeleteDays = c.safeDeleteDays;
        {
            // The inner braces release the lock before the review, which stores records in this
            // same quarantine.
            auto guard = f.quarantine.lock();
            f.quarantine.records().clear();
        }
        f.logs.incoming().flush();
        // Assigns to the existing object, because the check is built once, with this state, and
        // used in all rounds.
        state = {};
        addAsked(1);       // stored by the user
        addAsked(2);       // left as proposed: spam
        addAsked(3);       // not spam
        addSecondPage(4);  // left as proposed: not spam
        addSecondPage(5);  // spam
        addAsked(6);       // stored, but without a unique id to find it again
        message(6).UniqueId.clear();
        AWorkMsg& other = addMessage(7);  // decided by the engine, not reviewed
        other.Visible = true;
        answerWith(ReviewAnswer::Process, [](ReviewExchange& review) {
            // Rows 2 and 4 stay untouched to show the proposals: the first page proposes spam, the
            // second page not spam. Row 6 asks for storing just as row 1 does, so the missing
            // unique id is what separates their results.
            row(review.possibleSpam, "1").StoreFlag = true;
            row(review.possibleSpam, "1").SpamFlag = false;
            row(review.possibleSpam, "3").SpamFlag = false;
            row(review.secondPage, "5").SpamFlag = true;
            row(review.possibleSpam, "6").StoreFlag = true;
        });

        EXPECT_EQ(review(), ReviewOutcome::Done);

        // Spam is held in the quarantine when safe delete is on and marked for deletion on the
        // server when it is off.
        const std::string spam = c.safeDelete ? "H----" : "--D--";
        // Storing was the user's wish and doesn't depend on the safe delete option, so message 1
        // is held in all three rounds.
        EXPECT_EQ(marks(1), "H----");
        EXPECT_EQ(marks(2), spam);
        EXPECT_EQ(marks(3), "-V---");
        EXPECT_EQ(marks(4), "-V---");
        EXPECT_EQ(marks(5), spam);
        // A record without a unique id could not be matched to its message again, so the message
        // is delivered and neither held nor deleted.
        EXPECT_EQ(marks(6), "-V---");
        EXPECT_EQ(marks(7), "-V---");
        EXPECT_TRUE(state.AskList.empty());
        EXPECT_TRUE(state.SecondPageList.empty());

        const auto stored = record("uid-1");
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->MsgState, quarantine_state::kStoredByUser);
        EXPECT_EQ(stored->SenderAddress, "s1@x.example");
        for (const char* uid : {"uid-2", "uid-5"}) {
            SCOPED_TRACE(uid);
            const auto marked = record(uid);
            // The records must exist exactly when safe delete is on. This also catches a record
            // written for spam that is to be deleted at once.
            ASSERT_EQ(marked.has_value(), c.safeDelete);
            if (marked) {
                EXPECT_EQ(marked->MsgState, quarantine_state::kMarkedToBeDeleted);
                // Zero days become one, while three stay three.
                EXPECT_EQ(marked->KarantinLifeTime, c.safeDeleteDays == 0 ? 1 : c.safeDeleteDays);
            }
        }
        EXPECT_FALSE(record("uid-3").has_value());
        // The exact comparison also proves that message 6 isn't logged as added, although its row
        // asked for it.
        EXPECT_EQ(f.incomingLogLines("Added to quarantine by user."),
                  std::vector<std::string>{"Added to quarantine by user. \"From:\" s1@x.example"});
        EXPECT_TRUE(f.quarantine.changed());
    }
    // Only the first page's message passed as not spam is offered, once per message.
    const std::vector<std::string> senders = candidateSenders();
    // Message 3 was passed as not spam in each of the three rounds, yet its sender appears once,
    // so repeated offers don't pile up.
    ASSERT_EQ(senders.size(), 1u);
    EXPECT_NE(senders[0].find("s3@x.example"), std::string::npos) << senders[0];
    EXPECT_TRUE(fixture.ui.messages().empty());
}

// "Skip All" delivers what the engine would have deleted, never what the quarantine
// holds; a review without a person answers the same way.
TEST_F(DoubtfulReviewTest, SkipAllDeliversEverythingNotHeld) {
    for (const bool person : {true, false}) {
        SCOPED_TRACE(person ? "answered by the user" : "no window");
        state = {};
        addAsked(1);
        // The engine's own decision to delete is reversed by this answer, unlike in a review that
        // ends without an answer.
        addMessage(2).Delete = true;
        addMessage(3).Held = true;
        // A message that could not be read stays without any mark, so it isn't shown even when
        // everything else is delivered.
        addMessage(4).ReadError = true;
        addSecondPage(5);
        if (person) {
            answerWith(ReviewAnswer::SkipAll, [](ReviewExchange& review) {
                // Set to show that the marks don't count with this answer: message 1 must be
                // delivered and the quarantine must stay empty.
                row(review.possibleSpam, "1").StoreFlag = true;
            });
        } else {
            fixture.ui.setReviewScript({});
        }

        EXPECT_EQ(review(), ReviewOutcome::Done);

        EXPECT_EQ(marks(1), "-V---");
        EXPECT_EQ(marks(2), "-V---");
        EXPECT_EQ(marks(3), "H----");
        EXPECT_EQ(marks(4), "-----");
        EXPECT_EQ(marks(5), "-V---");
        EXPECT_TRUE(state.AskList.empty());
        EXPECT_TRUE(state.SecondPageList.empty());
        EXPECT_TRUE(fixture.quarantine.snapshot().empty());
    }
    // The round without a script counts as well, so the review is still handed to the user
    // interface when nobody is there to answer.
    EXPECT_EQ(fixture.ui.reviewsOpened().size(), 2u);
    EXPECT_EQ(candidateSenders().size(), 2u);  // messages 1 and 2; the second page's is not
}

// A review that ends without an answer leaves its messages on the server, hidden: not
// delivered, not deleted, not put in the quarantine; what the engine decided stands.
class StoppedReviewTest : public DoubtfulReviewTest {
  protected:
    // Sets up one message for each page and one the engine has already marked for deletion, then
    // runs the given script. The script normally sets no answer, so the way the review ends is
    // what is being tested.
    ReviewOutcome reviewEndedBy(std::function<void(ReviewExchange&)> stop) {
        addAsked(1);
        addSecondPage(2);
        addMessage(3).Delete = true;
        fixture.ui.setReviewScript(std::move(stop));
        return review();
    }
    void expectHidden() {
        for (int number : {1, 2}) {
            SCOPED_TRACE("message " + std::to_string(number));
            // With none of the three marks set, nothing happens to the message in this session and
            // it is still on the server for a later one.
            EXPECT_FALSE(message(number).Visible || message(number).Delete || message(number).Held);
        }
        // The engine's decision is older than the review and must survive it, so message 3 is
        // still deleted.
        EXPECT_EQ(marks(3), "--D--");
        EXPECT_TRUE(state.AskList.empty());
        EXPECT_TRUE(state.SecondPageList.empty());
        EXPECT_TRUE(fixture.quarantine.snapshot().empty());
        EXPECT_TRUE(candidateSenders().empty());
        EXPECT_TRUE(fixture.ui.messages().empty());
    }
};

TEST_F(StoppedReviewTest, AbandonedWindowLeavesTheSessionGoingOn) {
    EXPECT_EQ(reviewEndedBy([](ReviewExchange& review) { review.abandoned = true; }),
              ReviewOutcome::Done);
    // Closing the window concerns this review alone, so the session isn't marked as stopped.
    EXPECT_FALSE(check().stopped);
    expectHidden();
}

TEST_F(StoppedReviewTest, InterruptedServerConnectionEndsTheSessionSilently) {
    // The script neither answers nor abandons the review, so the session has to notice the
    // interrupted link by itself while it waits.
    EXPECT_EQ(reviewEndedBy([this](ReviewExchange&) { link.interrupt(); }),
              ReviewOutcome::ConnectionLost);
    EXPECT_TRUE(check().stopped);
    expectHidden();
}

// A session that waited for another's review while the program began to stop does not
// put its messages before the user.
TEST_F(StoppedReviewTest, StoppedBeforeTheReviewOpensNoWindow) {
    link.interrupt();
    // If a window did open, this answer would deliver all three messages, and expectHidden() would
    // then fail.
    EXPECT_EQ(reviewEndedBy([](ReviewExchange& review) { review.answer = ReviewAnswer::SkipAll; }),
              ReviewOutcome::ConnectionLost);
    EXPECT_TRUE(check().stopped);
    EXPECT_TRUE(fixture.ui.reviewsOpened().empty());
    expectHidden();
}

// The user answered, but a connection ended meanwhile: nothing of the answer is
// applied, and the session ends with its error (not stopped by us).
TEST_F(DoubtfulReviewTest, AnswerAfterALostConnectionAppliesNothing) {
    struct Case {
        const char* name;
        bool clientGone;  // else the server connection is lost
    };
    // Each round builds its own fixture, peers and state, because a peer closed in one round must
    // not affect the next.
    for (const Case& c : {Case{"server lost", false}, Case{"client gone", true}}) {
        SCOPED_TRACE(c.name);
        IncomingListsFixture localFixture;
        auto serverPeer = std::make_shared<FakePeer>();
        auto clientPeer = std::make_shared<FakePeer>();
        // The plain fake link is enough here, since the script doesn't touch the connection from
        // its thread.
        FakePop3Link serverLink(serverPeer);
        FakePop3Link clientLink(clientPeer);
        (c.clientGone ? clientPeer : serverPeer)->peerClosed = true;
        Pop3Context localContext(localFixture.accounts, localFixture.options, localFixture.ui);
        localContext.lists = &localFixture.lists;
        TPOP3ConnectionState localState;
        // The state holds a plain pointer, so the link is declared before it and outlives it.
        localState.ClientConnection = &clientLink;
        for (int number : {1, 2}) {
            AWorkMsg work;
            work.ServerNumber = number;
            work.UniqueId = "uid-" + std::to_string(number);
            work.Header = headerFrom("s@x.example");
            work.AwaitingUser = true;
            localState.WorkList.push_back(work);
            localState.AskList.push_back(
                {std::to_string(number), work.Header, true, true, 100, false});
        }
        // Applied, this answer would store the first message and deliver the second. The empty
        // quarantine and the missing marks below therefore prove that it was dropped.
        localFixture.ui.setReviewScript([](ReviewExchange& review) {
            review.possibleSpam[0].StoreFlag = true;
            review.possibleSpam[1].SpamFlag = false;
            review.answer = ReviewAnswer::Process;
        });
        MailCheck localCheck(localState, serverLink, localContext, localFixture.lists);

        EXPECT_EQ(ReviewDoubtfulMessages(localCheck), ReviewOutcome::ConnectionLost);
        localFixture.ui.joinReviewScript();

        // Separates a lost connection from an interruption by the program: both return
        // ConnectionLost, but just the latter sets this mark.
        EXPECT_FALSE(localCheck.stopped);
        for (const AWorkMsg& work : localState.WorkList) {
            EXPECT_FALSE(work.Visible || work.Delete || work.Held);
        }
        EXPECT_TRUE(localState.AskList.empty());
        EXPECT_TRUE(localFixture.quarantine.snapshot().empty());
        // Nothing may be sent once a side is gone, even when the server connection itself is still
        // usable.
        EXPECT_TRUE(serverPeer->written().empty());
    }
}

// While the user decides, the server hears "LIST 1" every AskMeShowWorkTimeout seconds.
TEST_F(DoubtfulReviewTest, WaitingKeepsTheServerConnectionAlive) {
    fixture.options.incoming.AskMeShowWorkTimeout = 1;
    // Holds more replies than the script is expected to need, in case the session asks again
    // before the answer is seen. The 2001 is the size addMessage() gives to message 1.
    server->lines.addLines({"+OK 1 2001", "+OK 1 2001", "+OK 1 2001"});
    addAsked(1);
    fixture.ui.setReviewScript([this](ReviewExchange& review) {
        // The result can be ignored: after a timeout the review still ends, and the check on the
        // sent line below fails.
        waitUntil([this] { return link.sent("LIST 1"); });
        review.answer = ReviewAnswer::SkipAll;
    });

    EXPECT_EQ(review(), ReviewOutcome::Done);

    EXPECT_TRUE(link.sent("LIST 1"));
    EXPECT_EQ(marks(1), "-V---");
}

// The window asks for a quick view and gets the text while the review goes on.
TEST_F(DoubtfulReviewTest, QuickViewIsDownloadedWhileTheUserDecides) {
    addAsked(4);
    // The reply to the download as the server sends it: the status line, a header, the blank line,
    // the body and the single dot that ends it.
    server->lines.addLines({"+OK 40 octets", "Subject: look", "", "body", "."});
    std::optional<QuickViewResult> shown;
    // Starts at a value the request can't end with, so a script that never ran isn't mistaken for
    // a finished request.
    int requestAfter = -1;
    fixture.ui.setReviewScript([&](ReviewExchange& review) {
        // The size is set before the number, because a number other than zero is the signal that a
        // request is waiting.
        review.quickViewSizeKb = 1;
        review.quickViewRequest = 4;
        // The session sets the number back to zero when it has finished, so the result is taken
        // after that and before the answer ends the review.
        waitUntil([&] { return review.quickViewRequest == 0; });
        requestAfter = review.quickViewRequest;
        shown = review.takeQuickViewResult();
        row(review.possibleSpam, "4").SpamFlag = false;
        review.answer = ReviewAnswer::Process;
    });

    EXPECT_EQ(review(), ReviewOutcome::Done);

    // The whole message is fetched with one command, and nothing else is sent to the server.
    EXPECT_EQ(link.written(), std::vector<std::string>{"RETR 4"});
    EXPECT_EQ(requestAfter, 0);
    ASSERT_TRUE(shown.has_value());
    // The status line is left out, while the blank line and the dot after the body are part of the
    // text shown.
    EXPECT_EQ(shown->messageText, "Subject: look\r\n\r\nbody\r\n\r\n.\r\n");
    EXPECT_FALSE(shown->openedExternally);
    // Looking at a message doesn't decide about it; the cleared spam flag does, and the message is
    // delivered.
    EXPECT_EQ(marks(4), "-V---");
}

}  // namespace
}  // namespace kestrova
