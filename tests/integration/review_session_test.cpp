#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/net_listener.h"
#include "platform/net_tcp_client.h"
#include "platform/review_exchange.h"
#include "platform/user_interface.h"
#include "pop3/pop3_context.h"
#include "pop3/pop3_listener_events.h"
#include "support/fake_pop3_server.h"
#include "support/incoming_lists_fixture.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using test::FakePop3Server;

const char kFirst[] = "From: stranger@spam.example\r\nSubject: one\r\n\r\nbody\r\n";
const char kSecond[] = "From: other@spam.example\r\nSubject: two\r\n\r\nsecond\r\n";
constexpr char kClosedBecauseOfError[] = "Connection's closed because of error!";

template <typename Predicate>
bool waitUntil(Predicate predicate) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The proxy in "Ask me" between a client socket and a fake server holding two messages
// of unknown senders; the review is answered by a script. Spam would be deleted at the
// server at once (no safe delete), so any answer applied by mistake shows as a DELE.
class ReviewSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_server.addMessage(kFirst, "uid-a");
        m_server.addMessage(kSecond, "uid-b");
        TypeAccountRecord& account = m_lists.accounts[0];
        account.POP3ServerPort = m_server.port();
        m_lists.options.incoming.EnableSafeDelete = false;
        m_lists.modes.AskMeMode = true;
        m_context = std::make_shared<Pop3Context>(m_lists.accounts, m_lists.options, m_lists.ui);
        m_context->lists = &m_lists.lists;
        m_listener.setEvents(makePop3ListenerEvents(m_context));
        m_listener.setSettings(pop3ListenerSettings());
        m_listener.setTag(0);
        ASSERT_EQ(m_listener.start(), "");
    }

    void TearDown() override {
        m_answer = true;
        m_listener.stop();
        m_lists.ui.joinReviewScript();
    }

    // Logs in through the proxy without waiting for the answer to PASS, which comes only
    // after the review.
    void loginUntilTheReview() {
        ConnectionSettings settings;
        settings.timeout = 10s;
        ConnectResult result = connectTcp("127.0.0.1", m_listener.port(), settings, 5s);
        ASSERT_TRUE(result.status.ok()) << result.status.text;
        m_client = std::move(result.connection);
        EXPECT_EQ(read(), m_server.greeting());
        ASSERT_TRUE(m_client->writeLine("USER user").ok());
        EXPECT_EQ(read(), "+OK");
        ASSERT_TRUE(m_client->writeLine("PASS secret").ok());
        ASSERT_TRUE(waitUntil([&] { return !m_lists.ui.reviewsOpened().empty(); }));
    }

    std::string read() {
        std::string line;
        LineStatus status = m_client->readLine(line);
        return status.ok() ? line : "<" + status.text + ">";
    }

    // The review is answered "Process" (every message spam) once m_answer is set.
    void answerProcessWhenTold() {
        m_lists.ui.setReviewScript([this](ReviewExchange& review) {
            waitUntil([this] { return m_answer.load(); });
            review.answer = ReviewAnswer::Process;
        });
    }

    std::vector<std::string> shownTexts() const {
        std::vector<std::string> texts;
        for (const auto& message : m_lists.ui.messages()) {
            texts.push_back(message.text);
        }
        return texts;
    }

    bool serverHeard(const std::string& prefix) const {
        const auto commands = m_server.commands();
        return std::any_of(commands.begin(), commands.end(),
                           [&](const std::string& line) { return line.starts_with(prefix); });
    }

    void expectNothingApplied() {
        EXPECT_FALSE(serverHeard("DELE"));
        EXPECT_FALSE(serverHeard("QUIT"));
        EXPECT_EQ(m_server.remaining().size(), 2u);
        EXPECT_TRUE(m_lists.quarantine.snapshot().empty());
    }

    FakePop3Server m_server;
    test::IncomingListsFixture m_lists;
    std::shared_ptr<Pop3Context> m_context;
    Listener m_listener;
    std::unique_ptr<SocketConnection> m_client;
    std::atomic<bool> m_answer{false};
};

TEST_F(ReviewSessionTest, ServerLostDuringTheReviewEndsTheSessionWithItsError) {
    m_lists.options.incoming.AskMeShowWorkTimeout = 1;
    // The keep-alive is the second LIST: the server drops the connection there.
    m_server.addFault({"LIST", 2, FakePop3Server::FaultAction::Drop});
    m_lists.ui.setReviewScript([this](ReviewExchange& review) {
        waitUntil([this] { return serverHeard("LIST 1"); });
        review.answer = ReviewAnswer::Process;
    });
    loginUntilTheReview();

    EXPECT_EQ(read().front(), '<');  // no answer to PASS: the connection is closed

    EXPECT_TRUE(serverHeard("LIST 1"));
    EXPECT_EQ(shownTexts(), std::vector<std::string>{kClosedBecauseOfError});
    expectNothingApplied();
}

TEST_F(ReviewSessionTest, ClientGoneBeforeTheAnswerEndsTheSessionWithItsError) {
    answerProcessWhenTold();
    loginUntilTheReview();

    m_client->close();
    m_answer = true;

    ASSERT_TRUE(waitUntil([&] { return !shownTexts().empty(); }));
    EXPECT_EQ(shownTexts(), std::vector<std::string>{kClosedBecauseOfError});
    ASSERT_TRUE(m_server.waitForSessionsEnded(1));
    expectNothingApplied();
}

TEST_F(ReviewSessionTest, ProgramStoppingDuringTheReviewLeavesEverythingOnTheServer) {
    answerProcessWhenTold();  // never told: the program stops first
    loginUntilTheReview();

    EXPECT_EQ(m_listener.stop(), StopResult::Stopped);

    ASSERT_TRUE(m_server.waitForSessionsEnded(1));
    EXPECT_TRUE(shownTexts().empty());
    expectNothingApplied();
}

}  // namespace
}  // namespace kestrova
