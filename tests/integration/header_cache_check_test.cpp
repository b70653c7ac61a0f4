#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "lists/block_list_operations.h"
#include "lists/known_list.h"
#include "pop3/filter_mailbox.h"
#include "pop3/header_cache.h"
#include "pop3/mail_check.h"
#include "pop3/mailbox_listing.h"
#include "pop3/pop3_context.h"
#include "support/fake_pop3_server.h"
#include "support/incoming_lists_fixture.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using test::FakePop3Server;
using ::testing::ElementsAreArray;

constexpr char kFriend[] = "friend@known.example";
constexpr char kStranger[] = "stranger@far.example";
constexpr char kSpammer[] = "spammer@bad.example";

std::string message(std::string_view from, int number) {
    return "From: " + std::string(from) + "\r\nTo: me@home.example\r\nSubject: Message " +
           std::to_string(number) + "\r\n\r\nHi\r\n";
}

// Mail checks of account 0 of one set of lists against one fake server, each in a new
// session, sharing one header cache. A session ends without QUIT, so the mailbox stays.
class CachedChecks {
  public:
    explicit CachedChecks(FakePop3Server::Options serverOptions = {})
        : server(std::move(serverOptions)), context(fx.accounts, fx.options, fx.ui) {
        fx.accounts[0].POP3ServerPort = server.port();
        fx.accounts[0].QuarantineMaxSize = 100;
        fx.options.incoming.EnableSafeDelete = false;
        context.lists = &fx.lists;
        context.headerCache = &cache;
        AFriend known;
        known.FriendName = "Friend";
        known.FriendEMail = kFriend;
        fx.known.append(known);
        AddBlockEntryIfNew(fx.blockList, "bad.example", "test", fx.now + 100, fx.now);
    }

    ~CachedChecks() { endSession(); }

    // A new session logged in to the server, with an empty state.
    void login() {
        endSession();
        state = TPOP3ConnectionState{};
        state.AccountIndex = 0;
        Pop3ConnectRequest request;
        request.host = "127.0.0.1";
        request.port = server.port();
        request.settings = pop3ConnectionSettings(10s);
        Pop3ConnectOutcome outcome = connectPop3Server(request);
        ASSERT_TRUE(outcome.link) << outcome.status.text;
        state.ServerConnection = std::move(outcome.link);
        ++m_sessions;
        std::string line;
        ASSERT_TRUE(state.ServerConnection->readLine(line, 10s).ok());
        for (const char* command : {"USER user", "PASS secret"}) {
            ASSERT_TRUE(state.ServerConnection->writeLine(command).ok());
            ASSERT_TRUE(state.ServerConnection->readLine(line, 10s).ok());
            ASSERT_TRUE(line.starts_with("+OK")) << line;
        }
        m_commandsBefore = server.commands().size();
    }

    FilterResult check() {
        login();
        if (::testing::Test::HasFatalFailure()) {
            return FilterResult::Failed;
        }
        return FilterMailbox(state, *state.ServerConnection, context);
    }

    // The commands of the latest session after its login.
    std::vector<std::string> commands() const {
        std::vector<std::string> all = server.commands();
        return {all.begin() + static_cast<std::ptrdiff_t>(m_commandsBefore), all.end()};
    }

    std::vector<std::string> headerRequests() const {
        std::vector<std::string> tops = commands();
        std::erase_if(tops, [](const std::string& line) { return !line.starts_with("TOP "); });
        return tops;
    }

    // What the check made of each message: header, shown number, deletion, read error.
    std::vector<std::string> outcomes() const {
        std::vector<std::string> lines;
        for (const AWorkMsg& work : state.WorkList) {
            lines.push_back(work.UniqueId + " " + std::to_string(work.VisibleNumber) +
                            (work.Delete ? " delete" : "") + (work.ReadError ? " error" : "") +
                            "\n" + work.Header.str());
        }
        return lines;
    }

    // How many messages shown to the client hold their header in the very memory the
    // cache holds it in (a header kept twice would double the check's largest need).
    int headersSharedWithCache() {
        int shared = 0;
        for (const AWorkMsg& work : state.WorkList) {
            const auto cached = cache.find(fx.accounts[0].AccountId, work.UniqueId);
            shared += work.Visible && cached && cached->header.data() == work.Header.data();
        }
        return shared;
    }

    FakePop3Server server;
    test::IncomingListsFixture fx;
    HeaderCache cache;
    Pop3Context context;
    TPOP3ConnectionState state;

  private:
    void endSession() {
        if (state.ServerConnection) {
            state.ServerConnection->close();
            state.ServerConnection.reset();
            EXPECT_TRUE(server.waitForSessionsEnded(m_sessions));
        }
    }

    std::size_t m_sessions = 0;
    std::size_t m_commandsBefore = 0;
};

std::vector<std::string> topsOf(const std::vector<int>& numbers) {
    std::vector<std::string> tops;
    for (int number : numbers) {
        tops.push_back("TOP " + std::to_string(number) + " 0");
    }
    return tops;
}

// Friends pass, a blocked sender is deleted, strangers are held; a later check of the
// same messages asks for no header it has seen and decides everything alike, and asks
// only for the headers of messages new since. The headers shown are never copies of the
// cache's.
TEST(HeaderCacheCheck, SecondCheckTakesSeenHeadersFromTheCache) {
    for (const bool pipelined : {false, true}) {
        SCOPED_TRACE(pipelined ? "pipelined" : "one at a time");
        FakePop3Server::Options options;
        options.pipelining = pipelined;
        CachedChecks run(options);
        const int count = 40;
        std::vector<int> all;
        for (int i = 1; i <= count; ++i) {
            run.server.addMessage(message(i % 7 == 0   ? kStranger
                                          : i % 5 == 0 ? kSpammer
                                                       : kFriend,
                                          i));
            all.push_back(i);
        }

        ASSERT_EQ(run.check(), FilterResult::Done);
        EXPECT_THAT(run.headerRequests(), ElementsAreArray(topsOf(all)));
        const std::vector<std::string> first = run.outcomes();
        const int shown = run.state.VisibleCount;
        EXPECT_GT(shown, 0);
        EXPECT_EQ(run.headersSharedWithCache(), shown);
        // The mix of outcomes is there to be repeated: friends shown, blocked deleted.
        for (int i : {1, 5, 10}) {
            const std::string& outcome = first[static_cast<std::size_t>(i - 1)];
            EXPECT_EQ(outcome.find(" delete\n") != std::string::npos, i != 1) << outcome;
            EXPECT_EQ(outcome.find(" -1") == std::string::npos, i == 1) << outcome;
        }

        ASSERT_EQ(run.check(), FilterResult::Done);
        EXPECT_THAT(run.headerRequests(), ::testing::IsEmpty());
        EXPECT_EQ(run.outcomes(), first);
        EXPECT_EQ(run.headersSharedWithCache(), shown);

        run.server.addMessage(message(kFriend, count + 1));
        run.server.addMessage(message(kSpammer, count + 2));
        ASSERT_EQ(run.check(), FilterResult::Done);
        EXPECT_THAT(run.headerRequests(), ElementsAreArray(topsOf({count + 1, count + 2})));
        std::vector<std::string> third = run.outcomes();
        ASSERT_EQ(third.size(), first.size() + 2);
        third.resize(first.size());
        EXPECT_EQ(third, first);
    }
}

// A listing whose ids do not each name one message, or that has none, leaves the cache
// alone: every header is asked for at every check.
TEST(HeaderCacheCheck, ListingWithoutUsableIdsAsksForEveryHeader) {
    struct Case {
        const char* name;
        bool uidl;
        std::vector<std::string> uids;
    };
    const std::vector<Case> cases = {
        {"repeated id", true, {"uid-a", "uid-b", "uid-a", "uid-c"}},
        {"no UIDL", false, {"", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePop3Server::Options options;
        options.uidl = c.uidl;
        CachedChecks run(options);
        run.fx.accounts[0].EnableCR = c.uidl;
        for (std::size_t i = 0; i < c.uids.size(); ++i) {
            run.server.addMessage(message(kFriend, static_cast<int>(i) + 1), c.uids[i]);
        }
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(run.check(), FilterResult::Done) << round;
            EXPECT_THAT(run.headerRequests(), ElementsAreArray(topsOf({1, 2, 3, 4}))) << round;
        }
        EXPECT_EQ(run.cache.size(), 0u);
    }
}

TEST(HeaderCacheCheck, CacheOfNoCapacityIsNotUsed) {
    CachedChecks run;
    run.cache.setCapacity(0);
    run.server.addMessage(message(kFriend, 1));
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(run.check(), FilterResult::Done);
        EXPECT_THAT(run.headerRequests(), ElementsAreArray(topsOf({1})));
    }
}

// Visits of the sweep, in order: server number, outcome and header.
std::vector<std::string> sweep(CachedChecks& run) {
    run.login();
    MailCheck check(run.state, *run.state.ServerConnection, run.context, run.fx.lists);
    EXPECT_EQ(ListMailbox(run.state, *run.state.ServerConnection, run.context),
              ListOutcome::Listed);
    std::vector<AWorkMsg*> messages;
    for (AWorkMsg& work : run.state.WorkList) {
        messages.push_back(&work);
    }
    std::vector<std::string> visits;
    EXPECT_TRUE(FetchHeaders(check, messages, [&](AWorkMsg& work, HeaderOutcome outcome) {
        visits.push_back(std::to_string(work.ServerNumber) + " " +
                         std::to_string(static_cast<int>(outcome)) + "\n" + work.Header.str());
        return true;
    }));
    return visits;
}

// A request refused in the middle of a window is asked again before any later message
// is visited, and no more than 16 requests are ever in flight: the visits are those of
// one request at a time. Message 5 is refused twice (unreadable), message 12 once.
TEST(HeaderCacheCheck, PipelinedSweepVisitsInListingOrderAroundARefusal) {
    const int count = 40;
    std::vector<std::string> expected;
    for (int i = 1; i <= count; ++i) {
        const std::string text = message(kFriend, i);
        expected.push_back(i == 5 ? "5 1\n"
                                  : std::to_string(i) + " 0\n" +
                                        text.substr(0, text.find("\r\n\r\n") + 4));
    }
    struct Case {
        const char* name;
        bool pipelined;
        std::vector<int> refusedTops;  // occurrences of TOP over the server's life
    };
    // One at a time: 1..5, 5 again, 6..12 (the 13th), 12 again. Pipelined: 1..20, then
    // the retry of 5 (the 21st) before anything else.
    const std::vector<Case> cases = {
        {"one at a time", false, {5, 6, 13}},
        {"pipelined", true, {5, 21, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePop3Server::Options options;
        options.pipelining = c.pipelined;
        CachedChecks run(options);
        run.context.headerCache = nullptr;
        for (int i = 1; i <= count; ++i) {
            run.server.addMessage(message(kFriend, i));
        }
        for (int occurrence : c.refusedTops) {
            run.server.addFault({"TOP", occurrence, FakePop3Server::FaultAction::Error});
        }
        EXPECT_EQ(sweep(run), expected);
        if (!c.pipelined) {
            continue;
        }
        const std::vector<std::string> tops = run.headerRequests();
        const auto at = [&](const std::string& line, int occurrence) {
            auto found = tops.begin();
            for (int seen = 0; found != tops.end(); ++found) {
                if (*found == line && ++seen == occurrence) {
                    break;
                }
            }
            return found - tops.begin();
        };
        // When message 5's refusal is read, messages 1..20 are asked for; its retry
        // goes out before message 21.
        EXPECT_EQ(at("TOP 20 0", 1), 19);
        EXPECT_EQ(at("TOP 5 0", 2), 20);
        EXPECT_EQ(at("TOP 21 0", 1), 21);
        EXPECT_EQ(std::count(tops.begin(), tops.end(), "TOP 12 0"), 2);
    }
}

}  // namespace
}  // namespace kestrova
