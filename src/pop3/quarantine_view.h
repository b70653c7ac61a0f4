#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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
    using Listener = std::function<void(const QuarantineViewChange&)>;

    // Keeps a listener registered while it lives.
    class Subscription {
      public:
        Subscription() = default;
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&& other) noexcept;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription();
        // Unregisters now; after it returns the listener is not called again.
        void reset();

      private:
        friend class QuarantineView;
        Subscription(QuarantineView* view, std::uint64_t id) : m_view(view), m_id(id) {}
        QuarantineView* m_view = nullptr;
        std::uint64_t m_id = 0;
    };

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

    [[nodiscard]] Subscription subscribe(Listener listener);
    // Tells every listener; the caller holds lock().
    void notify(const QuarantineViewChange& change) const;

  private:
    void unsubscribe(std::uint64_t id);

    mutable std::recursive_mutex m_mutex;
    std::vector<QuarantineViewRow> m_rows;
    std::uint64_t m_nextListenerId = 1;
    std::map<std::uint64_t, std::shared_ptr<const Listener>> m_listeners;
};

}  // namespace kestrova
