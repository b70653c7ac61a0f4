#include "lists/block_list.h"

#include <utility>

namespace kestrova {

BlockList::Subscription::Subscription(Subscription&& other) noexcept
    : m_list(std::exchange(other.m_list, nullptr)), m_id(std::exchange(other.m_id, 0)) {}

BlockList::Subscription& BlockList::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        reset();
        m_list = std::exchange(other.m_list, nullptr);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

BlockList::Subscription::~Subscription() {
    reset();
}

void BlockList::Subscription::reset() {
    if (m_list != nullptr) {
        m_list->unsubscribe(m_id);
        m_list = nullptr;
        m_id = 0;
    }
}

std::vector<ABlockList> BlockList::snapshot() const {
    const auto guard = lock();
    return m_entries;
}

bool BlockList::changed() const {
    const auto guard = lock();
    return m_changed;
}

void BlockList::setChanged(bool changed) {
    const auto guard = lock();
    m_changed = changed;
}

BlockList::Subscription BlockList::subscribe(Listener listener) {
    const auto guard = lock();
    const std::uint64_t id = m_nextListenerId++;
    m_listeners.emplace(id, std::make_shared<const Listener>(std::move(listener)));
    return Subscription(this, id);
}

void BlockList::unsubscribe(std::uint64_t id) {
    const auto guard = lock();
    m_listeners.erase(id);
}

void BlockList::notify(const BlockListChange& change) const {
    const auto guard = lock();
    // A listener may unsubscribe itself or another one while being called.
    std::vector<std::uint64_t> ids;
    ids.reserve(m_listeners.size());
    for (const auto& entry : m_listeners) {
        ids.push_back(entry.first);
    }
    for (const std::uint64_t id : ids) {
        const auto found = m_listeners.find(id);
        if (found != m_listeners.end()) {
            const std::shared_ptr<const Listener> listener = found->second;
            (*listener)(change);
        }
    }
}

}  // namespace kestrova
