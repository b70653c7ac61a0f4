#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "headers/header_field.h"
#include "platform/change_listeners.h"

namespace kestrova {

// One known addressee.
struct AFriend {
    std::string FriendName;  // never empty after loading
    std::string FriendEMail;
    std::string HisKeyType;      // "H" a key of this system, "O" any other code
    std::string WherePutHisKey;  // "TO" or "SUBJECT"
    std::string HisKeyForMe;
    std::string MyKeyForHim;  // a key chain; the first key is the default one
    std::string FriendComment;

    bool operator==(const AFriend&) const = default;
};

// The shared known list, in the order of Known.dat (later ones appended), guarded by a
// re-entrant lock that every walk holds from start to end. Every change starts a new
// list version; the sender index is rebuilt once per version, on the first lookup.
class KnownList {
  public:
    KnownList();
    ~KnownList();
    KnownList(const KnownList&) = delete;
    KnownList& operator=(const KnownList&) = delete;

    // The list's lock: hold it around friends() and around any sequence of calls that
    // must see one version of the list.
    [[nodiscard]] std::unique_lock<std::recursive_mutex> lock() const;
    // The known addressees in list order; only while the caller holds lock().
    const std::vector<AFriend>& friends() const { return m_friends; }
    std::vector<AFriend> snapshot() const;
    std::size_t size() const;
    // Changes with every change of the list: a result found at one version holds while
    // the list is still at it.
    std::uint64_t version() const;

    // Appends at the end of the list and tells the append listeners (under the lock).
    void append(AFriend known);
    // Listeners told about every append, on the appending thread with the list's lock
    // held (a session adding while the management window shows the list): post, never wait.
    using AppendListeners = ChangeListeners<AFriend>;
    [[nodiscard]] AppendListeners::Subscription subscribeAppends(
        AppendListeners::Listener listener) {
        return m_appendListeners.subscribe(std::move(listener));
    }
    void assign(std::vector<AFriend> friends);
    template <typename Edit>
    void modify(Edit&& edit) {
        auto held = lock();
        edit(m_friends);
        ++m_version;
    }

    // The changed mark; the next save point writes Known.dat when it is set.
    bool changed() const { return m_changed.load(); }
    void setChanged(bool changed) { m_changed.store(changed); }

    // True when the trimmed, upper-cased FriendEMail of some known addressee occurs in
    // `upperFromValue` (the raw "FROM:" value with ASCII letters upper-cased).
    bool holdsEMailIn(std::string_view upperFromValue) const;
    // True when some known addressee's trimmed FriendEMail equals `address` without regard
    // to letter case (Cyrillic included); an empty address is never known.
    bool holdsEMail(std::string_view address) const;

    // Builds the look-up index now rather than at the first look-up (which would make
    // the first mail check after loading pay for it).
    void prepareLookups() const;

  private:
    struct Index;
    const Index& index() const;

    mutable std::recursive_mutex m_mutex;
    std::vector<AFriend> m_friends;
    std::uint64_t m_version = 0;
    mutable std::uint64_t m_indexVersion = ~std::uint64_t{0};
    mutable std::unique_ptr<Index> m_index;
    std::atomic<bool> m_changed{false};
    AppendListeners m_appendListeners;
};

// True when the raw (undecoded) "FROM:" value of `header` contains, ASCII letters
// compared without case, the trimmed FriendEMail of a known addressee. So an address
// with a longer local part or a longer domain than a known one matches it too. An empty
// "FROM:" value or an empty FriendEMail never matches.
bool IsKnownSender(const KnownList& list, const HeaderFields& header);

}  // namespace kestrova
