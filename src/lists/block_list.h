#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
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

    BlockList() = default;
    BlockList(const BlockList&) = delete;
    BlockList& operator=(const BlockList&) = delete;
    // Outstanding subscriptions must be gone before the list.
    ~BlockList() = default;

    [[nodiscard]] Lock lock() const { return Lock(m_mutex); }

    // The entries; the caller holds lock().
    std::vector<ABlockList>& entries() { return m_entries; }
    const std::vector<ABlockList>& entries() const { return m_entries; }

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

  private:
    mutable std::recursive_mutex m_mutex;
    std::vector<ABlockList> m_entries;
    bool m_changed = false;
    ChangeListeners<BlockListChange> m_listeners;
};

}  // namespace kestrova
