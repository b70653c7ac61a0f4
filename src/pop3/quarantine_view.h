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

// One row of the quarantine page: a live record with the decoded fields of its header.
struct QuarantineViewRow {
    std::int32_t Recno = 0;
    std::string AccountId;
    std::string AccountName;
    std::string FileName;
    DayNumber ChellengeSentDate = 0;
    DayNumber KarantinDate = 0;
    char MsgState = '0';
    std::int32_t KarantinLifeTime = 0;
    DayNumber WillBeDeletedDate = 0;  // KarantinDate plus KarantinLifeTime days
    std::string MsgStateText;
    std::int32_t KarantinMsgSize = 0;  // MessageSize in KiB, rounded
    std::string KarantinFrom;
    std::string KarantinTo;
    std::string KarantinSubject;
    bool ShouldReadFile = false;  // the header fields must be read again

    bool operator==(const QuarantineViewRow&) const = default;
};

// The rows one ShowQuarantine posted and the rows it took away.
struct QuarantineViewChange {
    std::vector<QuarantineViewRow> posted;
    std::vector<std::int32_t> removedRecnos;
};

// The view of the quarantine that the management window mirrors: rows in insertion
// order with their own lock. Written by ShowQuarantine from any thread.
class QuarantineView {
  public:
    using Lock = std::unique_lock<std::recursive_mutex>;
    // Called on the thread that ran ShowQuarantine, with the view's lock held. A listener
    // must return promptly: post the change to the user-interface thread, never wait
    // for it and never take a lock that thread may hold.
    using Listener = ChangeListeners<QuarantineViewChange>::Listener;
    using Subscription = ChangeListeners<QuarantineViewChange>::Subscription;

    QuarantineView() = default;
    QuarantineView(const QuarantineView&) = delete;
    QuarantineView& operator=(const QuarantineView&) = delete;
    // Outstanding subscriptions must be gone before the view.
    ~QuarantineView() = default;

    [[nodiscard]] Lock lock() const { return Lock(m_mutex); }

    // The rows; the caller holds lock().
    std::vector<QuarantineViewRow>& rows() { return m_rows; }
    const std::vector<QuarantineViewRow>& rows() const { return m_rows; }

    // A copy of the rows taken under the lock.
    std::vector<QuarantineViewRow> snapshot() const;

    [[nodiscard]] Subscription subscribe(Listener listener) {
        return m_listeners.subscribe(std::move(listener));
    }
    // Tells every listener; the caller holds lock().
    void notify(const QuarantineViewChange& change) const;

  private:
    mutable std::recursive_mutex m_mutex;
    std::vector<QuarantineViewRow> m_rows;
    ChangeListeners<QuarantineViewChange> m_listeners;
};

}  // namespace kestrova
