/*
 * Drives a real ProxyServers over loopback sockets to pin down what StopServers reports through
 * the shared termination flag. Each test fills account 0 with free ports, starts the servers,
 * connects a POP3 client and stops them again. In the first a session hangs inside its execute
 * hook, so the flag must become true; in the second the client has already gone, so it must stay
 * false.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "core/accounts.h"
#include "core/options.h"
#include "platform/net_tcp_client.h"
#include "platform/user_interface.h"
#include "smtp/proxy_servers.h"
#include "support/free_port.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;

using kestrova::test::freeLoopbackPort;

// Polls every 5 ms until the predicate holds. The predicate runs before the deadline is looked at,
// so a condition that is already true succeeds even with a limit of zero.
template <typename Predicate>
bool waitFor(Predicate predicate, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A session that ignores being interrupted, as a stuck one would: StopServers must
// not wait for it beyond its bound, and shutdown must learn that it timed out.
TEST(ProxyServersTest, ASessionThatOutlivesTheStopWaitSetsTheTerminationFlag) {
    test::TempDataDir dir;
    AccountTable accounts{};
    accounts[0].Name = "Home";
    accounts[0].POP3LocalPort = freeLoopbackPort();
    accounts[0].SMTPLocalPort = freeLoopbackPort();
    Options options;
    ScriptedUserInterface ui;
    std::atomic<bool> terminationTimedOut{false};

    // Shared with the session thread, which may outlive this test's frame.
    struct Hang {
        std::atomic<bool> entered{false};
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
    };
    auto hang = std::make_shared<Hang>();
    ProxyServerSetup setup;
    setup.pop3Events.onExecute = [hang](AcceptedConnection&) {
        hang->entered = true;
        hang->released.wait();
    };

    ProxyServers servers(dir.dir(), accounts, options, ui, terminationTimedOut, setup);
    servers.StartServers();
    ASSERT_TRUE(servers.AnyServerActive()) << (ui.messages().empty() ? "" : ui.messages()[0].text);

    ConnectionSettings settings;
    auto client = connectTcp("127.0.0.1", accounts[0].POP3LocalPort, settings, 2000ms);
    ASSERT_TRUE(client.status.ok()) << client.status.text;
    // A successful connect does not prove that the session has reached its hook. Stopping before
    // that point could find no hung session, and the flag would stay clear.
    ASSERT_TRUE(waitFor([&] { return hang->entered.load(); }, 5s));

    servers.StopServers();
    EXPECT_TRUE(terminationTimedOut);
    EXPECT_FALSE(servers.AnyServerActive());

    // Must come after the stop: released earlier, the session could finish within the wait. The
    // hook has no timeout of its own, so this is what lets its thread go on.
    hang->release.set_value();
}

TEST(ProxyServersTest, StoppingIdleServersLeavesTheFlagClear) {
    test::TempDataDir dir;
    AccountTable accounts{};
    accounts[0].Name = "Home";
    accounts[0].POP3LocalPort = freeLoopbackPort();
    accounts[0].SMTPLocalPort = freeLoopbackPort();
    Options options;
    ScriptedUserInterface ui;
    std::atomic<bool> terminationTimedOut{false};

    ProxyServers servers(dir.dir(), accounts, options, ui, terminationTimedOut, {});
    servers.StartServers();
    ASSERT_TRUE(servers.AnyServerActive());
    {
        // Leaving this block destroys the connection, so the client is gone before the stop
        // begins.
        auto client =
            connectTcp("127.0.0.1", accounts[0].POP3LocalPort, ConnectionSettings{}, 2000ms);
        ASSERT_TRUE(client.status.ok()) << client.status.text;
    }
    servers.StopServers();
    EXPECT_FALSE(terminationTimedOut);
}

}  // namespace
}  // namespace kestrova
