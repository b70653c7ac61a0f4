#pragma once

#include <algorithm>
#include <iterator>
#include <thread>
#include <vector>

namespace kestrova::test {

// Takes from `sessions` the threads whose ids are in `finished` (sessions that said they
// ended) and clears `finished`; the caller joins them once it has let go of its lock.
// A fake server calls it as connections arrive, so a long run holds no ended threads.
inline std::vector<std::thread> takeEndedSessions(std::vector<std::thread>& sessions,
                                                  std::vector<std::thread::id>& finished) {
    const auto ended =
        std::partition(sessions.begin(), sessions.end(), [&](const std::thread& session) {
            return std::find(finished.begin(), finished.end(), session.get_id()) == finished.end();
        });
    std::vector<std::thread> taken;
    std::move(ended, sessions.end(), std::back_inserter(taken));
    sessions.erase(ended, sessions.end());
    finished.clear();
    return taken;
}

}  // namespace kestrova::test
