#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/change_listeners.h"
#include "platform/day_number.h"

namespace kestrova {

// One block-list entry. AddressField is matched as a substring of sender addresses
// without regard to letter case.
struct ABlockList {
    std::string AddressField;
    std::string CommentField;
    DayNumber CreatedDateField = 0;
    DayNumber WillBeDeleteDateField = 0;

    bool operator==(const ABlockList&) const = default;
};

// What changed in the block list, for a view that mirrors it.
struct BlockListChange {
    enum class Kind {
        Added,     // `entry` was appended (automatic blocking)
        Removed,   // `entry` was removed (un-blocking)
        Expired,   // expired entries were removed; a view keeps its rows
        Replaced,  // the whole list was loaded or replaced; re-read it
    };
    Kind kind = Kind::Replaced;
    ABlockList entry;  // for Added and Removed
};

// The shared block list: entries in list order, their lock and the list-changed mark.
// Every walk over the entries, reading or changing, holds lock() from start to end.
// Lock order: the quarantine lock may be held when this one is taken, never the
// other way round; the known list is never locked together with this one.
class BlockList {
  public:
    using Lock = std::unique_lock<std::recursive_mutex>;
    // Called on the thread that changed the list, while the block-list lock is held,
    // in the order of the changes. A listener must return promptly: post the change
    // to the user-interface thread, never wait for it and never take a lock that
    // thread may hold.
    using Listener = ChangeListeners<BlockListChange>::Listener;
    using Subscription = ChangeListeners<BlockListChange>::Subscription;

    BlockList();
    BlockList(const BlockList&) = delete;
    BlockList& operator=(const BlockList&) = delete;
    // Outstanding subscriptions must be gone before the list.
    ~BlockList();

    [[nodiscard]] Lock lock() const { return Lock(m_mutex); }

    // The entries; the caller holds lock() while it reads them.
    const std::vector<ABlockList>& entries() const { return m_entries; }
    // Changes the entries under the lock; look-ups made afterwards see the change.
    template <typename Edit>
    void modify(Edit&& edit) {
        const auto guard = lock();
        edit(m_entries);
        ++m_version;
    }

    // The position of the first entry whose address, trimmed and upper-cased, occurs in
    // `upperFirst` or `upperSecond` (blank entries never do), or npos.
    std::size_t firstEntryIn(std::string_view upperFirst, std::string_view upperSecond) const;
    // True when an entry's address, trimmed and upper-cased, is `upperAddress`.
    bool holdsAddress(std::string_view upperAddress) const;

    // A copy of the entries taken under the lock.
    std::vector<ABlockList> snapshot() const;

    // The list-changed mark: set when the list holds changes not yet in the file.
    bool changed() const;
    void setChanged(bool changed);

    [[nodiscard]] Subscription subscribe(Listener listener) {
        return m_listeners.subscribe(std::move(listener));
    }
    // Tells every listener; the caller holds lock() and has made the change.
    void notify(const BlockListChange& change) const;
    // Builds the look-up index now rather than at the first look-up (which would make
    // the first mail check after loading pay for it).
    void prepareLookups() const;

  private:
    // The entries made ready for look-ups, rebuilt after a change when next needed.
    struct Index;
    const Index& index() const;

    mutable std::recursive_mutex m_mutex;
    std::vector<ABlockList> m_entries;
    std::uint64_t m_version = 0;
    mutable std::uint64_t m_indexVersion = ~std::uint64_t{0};
    mutable std::unique_ptr<Index> m_index;
    bool m_changed = false;
    ChangeListeners<BlockListChange> m_listeners;
};

}  // namespace kestrova
