/*
 * Answers address look-ups on the shared list from an index built on demand. modify() raises
 * m_version, and the next look-up sees the difference and rebuilds. Each look-up takes the lock
 * before calling index() and keeps it while using the result, as a rebuild destroys the previous
 * index.
 */
#include "lists/block_list.h"

#include <unordered_set>
#include <utility>

#include "lists/block_list_text.h"
#include "lists/known_substring_index.h"

namespace kestrova {

// Each address trimmed and upper-cased once, instead of once per header searched.
struct BlockList::Index {
    SubstringIndex addresses;  // ranked by list position
    std::unordered_set<std::string> whole;

    explicit Index(const std::vector<ABlockList>& entries) {
        for (std::size_t k = 0; k < entries.size(); ++k) {
            std::string address =
                detail::upperCaseText(detail::trimBlanks(entries[k].AddressField));
            if (address.empty()) {
                continue;
            }
            // The rank is the position in the list, with blank entries still counted, so a result
            // can index entries(). This must come before the move below empties `address`.
            addresses.add(address, static_cast<std::uint32_t>(k));
            whole.insert(std::move(address));
        }
        addresses.build();
    }
};

// Defined here because unique_ptr needs the complete Index to destroy it.
BlockList::BlockList() = default;
BlockList::~BlockList() = default;

void BlockList::prepareLookups() const {
    auto held = lock();
    index();
}

// The caller must hold the lock, since this const method replaces mutable members.
const BlockList::Index& BlockList::index() const {
    if (!m_index || m_indexVersion != m_version) {
        m_index = std::make_unique<Index>(m_entries);
        m_indexVersion = m_version;
    }
    return *m_index;
}

std::size_t BlockList::firstEntryIn(std::string_view upperFirst,
                                    std::string_view upperSecond) const {
    const auto guard = lock();
    const SubstringIndex& addresses = index().addresses;
    const std::uint32_t rank =
        SubstringIndex::lowestRankOfTwo(addresses, upperFirst, addresses, upperSecond);
    return rank == SubstringIndex::kNone ? std::string_view::npos : rank;
}

bool BlockList::holdsAddress(std::string_view upperAddress) const {
    const auto guard = lock();
    return index().whole.contains(std::string(upperAddress));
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

// The mutex is recursive, so locking again under the caller's lock does not block.
void BlockList::notify(const BlockListChange& change) const {
    const auto guard = lock();
    m_listeners.notify(change);
}

}  // namespace kestrova
