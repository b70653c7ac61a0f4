#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace kestrova {

// Listeners told about changes of a shared list or view, for a window that mirrors it.
// Listeners are called on the thread that made the change, in the order of the changes,
// usually while the owner's lock is held: a listener must return promptly (post the
// change to the user-interface thread), never wait for it and never take a lock.
template <typename Change>
class ChangeListeners {
  public:
    using Listener = std::function<void(const Change&)>;

    // Keeps a listener registered while it lives.
    class Subscription {
      public:
        Subscription() = default;
        Subscription(Subscription&& other) noexcept
            : m_owner(std::exchange(other.m_owner, nullptr)), m_id(other.m_id) {}
        Subscription& operator=(Subscription&& other) noexcept {
            if (this != &other) {
                reset();
                m_owner = std::exchange(other.m_owner, nullptr);
                m_id = other.m_id;
            }
            return *this;
        }
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription() { reset(); }

        // Unregisters now; after it returns the listener is not called again.
        void reset() {
            if (m_owner != nullptr) {
                std::exchange(m_owner, nullptr)->remove(m_id);
            }
        }

      private:
        friend class ChangeListeners;
        Subscription(ChangeListeners* owner, std::uint64_t id) : m_owner(owner), m_id(id) {}
        ChangeListeners* m_owner = nullptr;
        std::uint64_t m_id = 0;
    };

    ChangeListeners() = default;
    ChangeListeners(const ChangeListeners&) = delete;
    ChangeListeners& operator=(const ChangeListeners&) = delete;
    // Outstanding subscriptions must be gone before the listeners.
    ~ChangeListeners() = default;

    [[nodiscard]] Subscription subscribe(Listener listener) {
        const std::lock_guard guard(m_mutex);
        const std::uint64_t id = m_nextId++;
        m_listeners.emplace(id, std::make_shared<const Listener>(std::move(listener)));
        return Subscription(this, id);
    }

    void notify(const Change& change) const {
        const std::lock_guard guard(m_mutex);
        // A listener may unsubscribe itself or another one while being called.
        std::vector<std::uint64_t> ids;
        ids.reserve(m_listeners.size());
        for (const auto& entry : m_listeners) {
            ids.push_back(entry.first);
        }
        for (const std::uint64_t id : ids) {
            if (const auto found = m_listeners.find(id); found != m_listeners.end()) {
                const std::shared_ptr<const Listener> listener = found->second;
                (*listener)(change);
            }
        }
    }

  private:
    void remove(std::uint64_t id) {
        const std::lock_guard guard(m_mutex);
        m_listeners.erase(id);
    }

    mutable std::recursive_mutex m_mutex;
    std::uint64_t m_nextId = 1;
    std::map<std::uint64_t, std::shared_ptr<const Listener>> m_listeners;
};

}  // namespace kestrova
