/*
 * Exercises OnlineWatch, which asks a probe function whether the machine is online and keeps the
 * last answer for isOnline(). After start() a background thread runs the probe at once, then after
 * each interval or on checkNow(); without a thread, checkNow() runs it on the caller. Threaded
 * tests therefore poll with waitFor() or share atomics with the probe, until stop() ends the
 * checks. The second constructor argument is the length of one interval unit, so seconds can
 * shrink to milliseconds. Route and name server parsing is tested on literal text.
 */
#include "platform/online_watch.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace kestrova {
namespace {

using namespace std::chrono_literals;

// Polls every millisecond and gives up with false once the limit has passed. The predicate is
// tried before the clock is looked at, so it runs at least once even with a limit of zero. A long
// limit costs time only when the condition fails to come true.
bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(OnlineWatchTest, IntervalOutsideItsRangeBecomesAMinute) {
    // Both ends of the range from 5 to 3600 are valid. Values outside are not moved to the nearest
    // end: 4 and 3601 both become 60.
    const std::array<std::pair<int, int>, 7> cases = {
        {{5, 5}, {4, 60}, {3600, 3600}, {3601, 60}, {0, 60}, {-10, 60}, {300, 300}}};
    for (const auto& [given, used] : cases) {
        SCOPED_TRACE(given);
        EXPECT_EQ(OnlineWatch::onlineCheckInterval(given), used);
    }
}

TEST(OnlineWatchTest, AnswersWhatTheProbeSaysAtStartAndAtOnce) {
    std::atomic<bool> online{false};
    // An hour between checks: every answer after the first comes from checkNow().
    OnlineWatch watch([&] { return online.load(); }, 1s);
    EXPECT_TRUE(watch.isOnline());  // until the first check
    watch.start(3600);
    // The answer is true before any check, so waiting for the count shows that the false read next
    // came from the probe.
    ASSERT_TRUE(waitFor([&] { return watch.checks() >= 1; }));
    EXPECT_FALSE(watch.isOnline());

    online = true;
    watch.checkNow();
    ASSERT_TRUE(waitFor([&] { return watch.isOnline(); }));
    // One check came from start() and one from checkNow(); a regular one would be due only after
    // an hour.
    EXPECT_EQ(watch.checks(), 2U);
    watch.stop();
    EXPECT_FALSE(watch.running());
}

TEST(OnlineWatchTest, ChecksAgainEveryInterval) {
    std::atomic<int> probes{0};
    // A unit of a millisecond makes the shortest interval (5) five milliseconds; an
    // interval of 1 is clamped to a minute and would not check again.
    OnlineWatch watch(
        [&] {
            ++probes;
            return true;
        },
        1ms);
    watch.start(5);
    // Four probes take the first one plus three intervals, about 15 ms.
    EXPECT_TRUE(waitFor([&] { return probes.load() >= 4; }));
    watch.stop();
    const int stopped = probes.load();
    // Four intervals long, so a thread still running after stop() would very likely raise the
    // count.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(probes.load(), stopped);
}

TEST(OnlineWatchTest, StartUsesTheClampedInterval) {
    OnlineWatch watch([] { return true; }, 1ms);
    const std::array<std::pair<int, int>, 3> cases = {{{1, 60}, {5, 5}, {4000, 60}}};
    for (const auto& [given, used] : cases) {
        SCOPED_TRACE(given);
        // Called again on a running watch, with no stop() in between, so each start has to take
        // over the new interval.
        watch.start(given);
        EXPECT_EQ(watch.intervalSeconds(), used);
    }
    watch.stop();
}

TEST(OnlineWatchTest, CheckNowWithoutThreadChecksOnTheCaller) {
    OnlineWatch watch([] { return false; });
    watch.checkNow();
    EXPECT_FALSE(watch.isOnline());
    // Holds without waiting because the probe has finished by the time checkNow() returns.
    EXPECT_EQ(watch.checks(), 1U);
}

TEST(OnlineWatchTest, DefaultRoutesAndNameServers) {
    const std::string ipv4Title =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    struct Case {
        const char* name;
        std::string text;
        std::function<bool(std::string_view)> probe;
        bool online;
    };
    const std::array<Case, 10> cases = {{
        {"IPv4 default route",
         ipv4Title + "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n",
         OnlineWatch::hasIpv4DefaultRoute, true},
        {"IPv4 network route only",
         ipv4Title + "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n",
         OnlineWatch::hasIpv4DefaultRoute, false},
        {"IPv4 default route that is down",
         ipv4Title + "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n",
         OnlineWatch::hasIpv4DefaultRoute, false},
        {"IPv4 title only", ipv4Title, OnlineWatch::hasIpv4DefaultRoute, false},
        {"IPv6 default route",
         "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
         "fd000000000000000000000000000001 00000400 00000002 00000000 00000003     eth0\n",
         OnlineWatch::hasIpv6DefaultRoute, true},
        {"IPv6 unreachable default on loopback",
         "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
         "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n",
         OnlineWatch::hasIpv6DefaultRoute, false},
        {"IPv6 link-local only",
         "fe800000000000000000000000000000 40 00000000000000000000000000000000 00 "
         "00000000000000000000000000000000 00000100 00000002 00000000 00000001     eth0\n",
         OnlineWatch::hasIpv6DefaultRoute, false},
        {"remote name server", "# comment\nsearch lan\nnameserver 10.0.0.53\n",
         OnlineWatch::hasRemoteNameServer, true},
        {"name server on this machine", "nameserver 127.0.0.53\nnameserver ::1\n",
         OnlineWatch::hasRemoteNameServer, false},
        {"no name server", "search lan\n", OnlineWatch::hasRemoteNameServer, false},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.probe(c.text), c.online);
    }
}

}  // namespace
}  // namespace kestrova
