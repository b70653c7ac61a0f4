#include "pop3/quarantine_view.h"

#include <utility>

namespace kestrova {

QuarantineView::Subscription::Subscription(Subscription&& other) noexcept
    : m_view(std::exchange(other.m_view, nullptr)), m_id(std::exchange(other.m_id, 0)) {}

QuarantineView::Subscription& QuarantineView::Subscription::operator=(
    Subscription&& other) noexcept {
    if (this != &other) {
        reset();
        m_view = std::exchange(other.m_view, nullptr);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

QuarantineView::Subscription::~Subscription() {
    reset();
}

void QuarantineView::Subscription::reset() {
    if (m_view != nullptr) {
        m_view->unsubscribe(m_id);
        m_view = nullptr;
        m_id = 0;
    }
}

std::vector<QuarantineViewRow> QuarantineView::snapshot() const {
    const auto guard = lock();
    return m_rows;
}

QuarantineView::Subscription QuarantineView::subscribe(Listener listener) {
    const auto guard = lock();
    const std::uint64_t id = m_nextListenerId++;
    m_listeners.emplace(id, std::make_shared<const Listener>(std::move(listener)));
    return Subscription(this, id);
}

void QuarantineView::unsubscribe(std::uint64_t id) {
    const auto guard = lock();
    m_listeners.erase(id);
}

void QuarantineView::notify(const QuarantineViewChange& change) const {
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
