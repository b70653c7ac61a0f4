#pragma once

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace kestrova::test {

// Holds posted tasks until the test runs them, as the user-interface thread would.
class TaskQueue {
  public:
    std::function<void(std::function<void()>)> poster() {
        return [this](std::function<void()> task) {
            const std::lock_guard guard(m_mutex);
            m_tasks.push_back(std::move(task));
        };
    }
    void runAll() {
        std::vector<std::function<void()>> tasks;
        {
            const std::lock_guard guard(m_mutex);
            tasks.swap(m_tasks);
        }
        for (auto& task : tasks) {
            task();
        }
    }

  private:
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_tasks;
};

}  // namespace kestrova::test
