#pragma once

#include <chrono>
#include <thread>

namespace kestrova::test {

// Polls `predicate` until it holds or `limit` has passed; true when it held. What
// another thread or process does is awaited this way, so that a hang fails the test
// instead of blocking it.
template <typename Predicate>
bool waitUntil(Predicate predicate, std::chrono::milliseconds limit = std::chrono::seconds(30),
               std::chrono::milliseconds poll = std::chrono::milliseconds(1)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(poll);
    }
    return true;
}

}  // namespace kestrova::test
