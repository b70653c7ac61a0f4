/*
 * Counts this process's descriptors and threads by listing their /proc folders, and polls until
 * both have fallen back to an earlier reading.
 */
#include "process_resources.h"

#include <filesystem>
#include <thread>

namespace kestrova::test {

namespace {

// The listing's own descriptor to /proc/self/fd is counted every time alike.
std::size_t entries(const char* folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++count;
    }
    return count;
}

}  // namespace

ProcessResources ProcessResources::now() {
    return {entries("/proc/self/fd"), entries("/proc/self/task")};
}

std::string ProcessResources::describe() const {
    return std::to_string(descriptors) + " descriptors, " + std::to_string(threads) + " threads";
}

bool waitForResourcesBack(const ProcessResources& before, ProcessResources& after,
                          std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Sampled before the deadline is tested, so even a zero limit gets one reading, and
        // `after` holds the latest one on either result.
        after = ProcessResources::now();
        // Fewer than before is fine too, as something open at the first reading may have closed
        // since.
        if (after.descriptors <= before.descriptors && after.threads <= before.threads) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace kestrova::test
