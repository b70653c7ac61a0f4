/*
 * Drives a real Listener over loopback TCP and checks how it runs sessions and stops. A test fills
 * a ListenerEvents with lambdas, starts the listener, connects a client and compares what the
 * client reads with what the lambdas noted in a shared EventLog. The lambdas run on connection
 * threads, so the tests poll the log or the connection count instead of assuming an order. Ending
 * a session by a stop is covered in three forms: reading from the client, hung on something else,
 * and waiting on an upstream server.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net_listener.h"
#include "platform/net_tcp_client.h"
#include "support/fake_pop3_server.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;

// Waits until `predicate` holds or 10 s have passed; returns the predicate's last value.
template <typename Predicate>
bool waitUntil(Predicate predicate) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// What the events saw, shared with the connection threads (which may outlive a test's
// listener when it times out).
struct EventLog {
    // Guards events and released, which the connection threads and the test thread both use.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    bool released = false;  // lets a deliberately hung event go on

    void add(std::string event) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
        changed.notify_all();
    }
    bool contains(const std::string& event) {
        std::lock_guard lock(mutex);
        return std::find(events.begin(), events.end(), event) != events.end();
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    void waitForRelease() {
        std::unique_lock lock(mutex);
        // add() notifies the same condition variable, so a wake-up alone proves nothing; the flag
        // decides. It is not reset, so a wait that starts after release() returns at once.
        changed.wait(lock, [&] { return released; });
    }
};

std::unique_ptr<SocketConnection> connectTo(int port) {
    ConnectResult result = connectTcp("127.0.0.1", port, ConnectionSettings{}, 5s);
    // EXPECT, because ASSERT cannot be used in a function that returns a value. After a failed
    // connect the caller goes on and may receive a null pointer.
    EXPECT_TRUE(result.status.ok()) << result.status.text;
    return std::move(result.connection);
}

// An echo service: greets with the tag, answers each line with "echo " + line.
ListenerEvents echoEvents(std::shared_ptr<EventLog> log) {
    ListenerEvents events;
    events.onConnect = [log](AcceptedConnection& client) {
        log->add("connect");
        client.connection().writeLine("+OK tag " + std::to_string(client.tag()));
    };
    events.onExecute = [log](AcceptedConnection& client) {
        std::string line;
        LineStatus status = client.connection().readLine(line);
        // A read broken off from this side, as by a stop, is silent; one ended by the client
        // hanging up is not. The log keeps the two apart, and closing ends the session instead of
        // leaving it to another execute round.
        if (!status.ok()) {
            log->add(status.silent ? "read ended silently" : "read ended");
            client.connection().close();
            return;
        }
        client.connection().writeLine("echo " + line);
    };
    events.onDisconnect = [log](AcceptedConnection&) { log->add("disconnect"); };
    return events;
}

TEST(Listener, ServesEachConnectionThroughItsEvents) {
    auto log = std::make_shared<EventLog>();
    Listener listener(echoEvents(log), 7);
    EXPECT_EQ(listener.address(), "127.0.0.1");
    ASSERT_EQ(listener.start(), "");
    ASSERT_TRUE(listener.active());
    // No port was set, so the one to connect to is known after the start and must be asked for.
    ASSERT_NE(listener.port(), 0);

    auto first = connectTo(listener.port());
    auto second = connectTo(listener.port());
    ASSERT_TRUE(first && second);
    for (SocketConnection* client : {first.get(), second.get()}) {
        std::string line;
        ASSERT_TRUE(client->readLine(line, 10s).ok());
        EXPECT_EQ(line, "+OK tag 7");
    }
    EXPECT_TRUE(waitUntil([&] { return listener.connectionCount() == 2; }));

    ASSERT_TRUE(second->writeLine("ping").ok());
    std::string line;
    ASSERT_TRUE(second->readLine(line, 10s).ok());
    EXPECT_EQ(line, "echo ping");

    second->close();
    EXPECT_TRUE(waitUntil([&] { return log->contains("disconnect"); }));
    // The count may drop later than the disconnect event is logged, so it is awaited separately.
    EXPECT_TRUE(waitUntil([&] { return listener.connectionCount() == 1; }));

    // Stopped means that the sessions have finished, so the log below can be checked without
    // polling.
    EXPECT_EQ(listener.stop(), StopResult::Stopped);
    EXPECT_FALSE(listener.active());
    // The remaining client's session was ended by the stop, quietly.
    EXPECT_TRUE(log->contains("read ended silently"));
    EXPECT_EQ(first->readLine(line, 10s).error, LineError::Closed);
}

TEST(Listener, PortInUseIsReportedAndLeavesTheListenerStopped) {
    Listener holder(ListenerEvents{}, 0);
    ASSERT_EQ(holder.start(), "");
    Listener second(ListenerEvents{}, 1);
    second.setPort(holder.port());
    std::string error = second.start();
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
    EXPECT_FALSE(second.active());
    // Stopping a listener whose start failed has nothing to wait for and still reports Stopped.
    EXPECT_EQ(second.stop(), StopResult::Stopped);
}

TEST(Listener, UnusableAddressIsReported) {
    Listener listener(ListenerEvents{}, 0);
    listener.setAddress("192.0.2.1");  // not an address of this machine
    std::string error = listener.start();
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(listener.active());
}

TEST(Listener, StartsAgainOnTheSamePortAfterStop) {
    auto log = std::make_shared<EventLog>();
    Listener listener(echoEvents(log), 0);
    ASSERT_EQ(listener.start(), "");
    int port = listener.port();
    {
        // The client goes out of scope before the stop, so the port has just served a connection
        // when the listener binds it again.
        auto client = connectTo(port);
        std::string line;
        ASSERT_TRUE(client->readLine(line, 10s).ok());
    }
    EXPECT_EQ(listener.stop(), StopResult::Stopped);
    listener.setPort(port);
    ASSERT_EQ(listener.start(), "");
    EXPECT_EQ(listener.port(), port);
    auto client = connectTo(port);
    std::string line;
    ASSERT_TRUE(client->readLine(line, 10s).ok());
    EXPECT_EQ(line, "+OK tag 0");
}

TEST(Listener, StopTimesOutOnAHungSessionWhichEndsHarmlesslyLater) {
    auto log = std::make_shared<EventLog>();
    ListenerEvents events;
    // A session stuck on something other than its client connection.
    events.onConnect = [log](AcceptedConnection&) {
        log->add("hung");
        log->waitForRelease();
    };
    events.onDisconnect = [log](AcceptedConnection& client) {
        client.connection().writeLine("late");  // touches its own, still living, connection
        log->add("disconnect");
    };
    auto listener = std::make_unique<Listener>(events, 3);
    ASSERT_EQ(listener->start(), "");
    auto client = connectTo(listener->port());
    ASSERT_TRUE(waitUntil([&] { return log->contains("hung"); }));

    EXPECT_EQ(listener->stop(), StopResult::TimedOut);
    EXPECT_FALSE(listener->active());
    listener.reset();  // the listener goes; its thread still runs

    log->release();
    EXPECT_TRUE(waitUntil([&] { return log->contains("disconnect"); }));
    std::string line;
    // Closed rather than "late": by the time the session writes, the stop has already ended the
    // client's connection.
    EXPECT_EQ(client->readLine(line, 10s).error, LineError::Closed);
}

TEST(Listener, StopHookEndsAWaitOnTheRealServer) {
    // The "real server" accepts and then says nothing; the session waits on it.
    test::FakePop3Server::Options options;
    test::FakePop3Server server(options);
    server.addFault({"NOOP", 1, test::FakePop3Server::FaultAction::Stall});
    auto log = std::make_shared<EventLog>();
    ListenerEvents events;
    events.onConnect = [log, port = server.port()](AcceptedConnection& client) {
        ConnectionSettings settings;
        // Far longer than the test should last, so a session that ends in time was ended by the
        // hook and not by its own time-out.
        settings.timeout = std::chrono::minutes(5);
        ConnectResult upstream = connectTcp("127.0.0.1", port, settings, 5s);
        if (!upstream.connection) {
            client.connection().close();
            return;
        }
        SocketConnection* server = upstream.connection.get();
        // The hook holds a bare pointer to a connection owned by the local upstream, so it must be
        // cleared before this call returns and upstream is destroyed.
        client.setStopHook([server] { server->interrupt(); });
        std::string line;
        // Takes the greeting that a POP3 server sends first; the second read then waits for the
        // reply to NOOP, which the fault holds back.
        server->readLine(line);
        server->writeLine("NOOP");
        log->add("waiting");
        LineStatus status = server->readLine(line);
        log->add(status.silent ? "upstream interrupted" : "upstream answered");
        client.setStopHook({});
        client.connection().close();
    };
    Listener listener(events, 0);
    ASSERT_EQ(listener.start(), "");
    auto client = connectTo(listener.port());
    ASSERT_TRUE(waitUntil([&] { return log->contains("waiting"); }));
    // The log entry is written before the read begins. Waiting for the server's side too means
    // that the stop meets a reply that is really being withheld.
    ASSERT_TRUE(server.waitForStalled());
    EXPECT_EQ(listener.stop(), StopResult::Stopped);
    EXPECT_TRUE(log->contains("upstream interrupted"));
}

TEST(Listener, AnEventThatThrowsEndsOnlyItsConnection) {
    auto log = std::make_shared<EventLog>();
    ListenerEvents events = echoEvents(log);
    // Replaces the echo handler alone; the greeting from onConnect still goes out, so the client
    // reads one line and then the end of the stream.
    events.onExecute = [](AcceptedConnection&) { throw std::runtime_error("session bug"); };
    Listener listener(events, 0);
    ASSERT_EQ(listener.start(), "");
    auto client = connectTo(listener.port());
    std::string line;
    ASSERT_TRUE(client->readLine(line, 10s).ok());
    EXPECT_EQ(client->readLine(line, 10s).error, LineError::Closed);
    EXPECT_TRUE(waitUntil([&] { return log->contains("disconnect"); }));

    auto next = connectTo(listener.port());
    ASSERT_TRUE(next->readLine(line, 10s).ok());
    EXPECT_EQ(line, "+OK tag 0");
}

TEST(Listener, SessionStateLivesWithTheConnection) {
    struct SessionState {
        explicit SessionState(std::shared_ptr<EventLog> log) : log(std::move(log)) {}
        // The destructor body runs before the members are destroyed, so log can still be used
        // here.
        ~SessionState() { log->add("state released"); }
        std::shared_ptr<EventLog> log;
        int commands = 0;
    };
    auto log = std::make_shared<EventLog>();
    ListenerEvents events;
    events.onConnect = [log](AcceptedConnection& client) {
        // No other reference is kept, so the entry written by the destructor shows when the
        // connection let its state go.
        client.setState(std::make_shared<SessionState>(log));
    };
    events.onExecute = [](AcceptedConnection& client) {
        std::string line;
        if (!client.connection().readLine(line).ok()) {
            client.connection().close();
            return;
        }
        auto* state = client.state<SessionState>();
        // The count goes from 0 to 1 to 2 over two calls, which works only if both calls get the
        // same object.
        client.connection().writeLine(std::to_string(++state->commands));
    };
    Listener listener(events, 0);
    ASSERT_EQ(listener.start(), "");
    auto client = connectTo(listener.port());
    std::string line;
    for (const char* expected : {"1", "2"}) {
        ASSERT_TRUE(client->writeLine("NOOP").ok());
        ASSERT_TRUE(client->readLine(line, 10s).ok());
        EXPECT_EQ(line, expected);
    }
    client->close();
    EXPECT_TRUE(waitUntil([&] { return log->contains("state released"); }));
}

}  // namespace
}  // namespace kestrova
