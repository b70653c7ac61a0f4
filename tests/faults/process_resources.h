#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace kestrova::test {

// The open file descriptors and the threads of this process, as /proc shows them.
struct ProcessResources {
    std::size_t descriptors = 0;
    std::size_t threads = 0;

    static ProcessResources now();
    bool operator==(const ProcessResources&) const = default;
    std::string describe() const;
};

// Waits until the process holds no more descriptors and threads than `before` (sessions
// end on their own threads a moment after their peer sees the close); false, when the
// time is up, and `after` tells what is left.
bool waitForResourcesBack(const ProcessResources& before, ProcessResources& after,
                          std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace kestrova::test
