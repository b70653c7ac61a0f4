#include "lists/block_list.h"

#include <utility>

namespace kestrova {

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

void BlockList::notify(const BlockListChange& change) const {
    const auto guard = lock();
    m_listeners.notify(change);
}

}  // namespace kestrova
