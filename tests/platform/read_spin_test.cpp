/*
 * Replays lists of finished waits into a ReadSpin and checks that next() then gives the whole
 * window or zero, as the last wait decides.
 */
#include "platform/read_spin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace kestrova {
namespace {

using namespace std::chrono_literals;

TEST(ReadSpin, SpinsOnlyAfterAWaitThatEndedWithinTheWindow) {
    struct Case {
        const char* name;
        std::chrono::microseconds window;
        // Oldest first; empty means next() is asked before any record().
        std::vector<std::chrono::microseconds> waits;
        std::chrono::microseconds expected;
    };
    // The window's end is inclusive: with 200us, a last wait of 200us gives 200us, 201us gives
    // 0us.
    const Case cases[] = {
        {"nothing waited yet", 200us, {}, 0us},
        {"a quick answer", 200us, {30us}, 200us},
        {"an answer at the window's end", 200us, {200us}, 200us},
        {"a slow answer", 200us, {201us}, 0us},
        {"a peer across a network", 200us, {30us, 20000us}, 0us},
        {"quick again after slow ones", 200us, {20000us, 5000000us, 40us}, 200us},
        {"no window", 0us, {0us, 1us}, 0us},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // Built anew per case, because recorded waits would carry over.
        ReadSpin spin(item.window);
        for (std::chrono::microseconds waited : item.waits) {
            spin.record(waited);
        }
        EXPECT_EQ(spin.next(), item.expected);
    }
}

}  // namespace
}  // namespace kestrova
