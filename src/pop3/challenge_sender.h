#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/accounts.h"
#include "platform/day_number.h"
#include "platform/smtp_client.h"

namespace kestrova {

class DataDirectory;
class DebugTrace;
class MailLogs;
class OnlineWatch;
class QuarantineList;
class SentList;
class UserInterface;
struct Options;

// The "send now" requests of the ten account slots. Set by the user-interface thread
// (the management window's "Start sending challenges"), taken by the challenge senders.
class SendNowRequests {
  public:
    void set(int slot) { m_flags.at(static_cast<std::size_t>(slot)) = true; }
    void setAll() {
        for (auto& flag : m_flags) {
            flag = true;
        }
    }
    bool isSet(int slot) const { return m_flags.at(static_cast<std::size_t>(slot)).load(); }
    // Clears the request of `slot`; true when it was set.
    bool take(int slot) { return m_flags.at(static_cast<std::size_t>(slot)).exchange(false); }
    void clearAll() {
        for (auto& flag : m_flags) {
            flag = false;
        }
    }

  private:
    std::array<std::atomic<bool>, kAccountSlotCount> m_flags{};
};

// The sender's sense of time: a tick is one second of the documented waits (the wait
// before a cycle, the pause between cycles, the error list's ten minutes).
class SenderTicks {
  public:
    virtual ~SenderTicks() = default;
    // Waits one tick; returns early when `stop` is requested.
    virtual void sleepTick(std::stop_token stop) = 0;
};

// Ticks of real time, one second each unless told otherwise.
class RealSenderTicks final : public SenderTicks {
  public:
    explicit RealSenderTicks(std::chrono::milliseconds tick = std::chrono::seconds(1))
        : m_tick(tick) {}
    void sleepTick(std::stop_token stop) override;

  private:
    std::chrono::milliseconds m_tick;
};

// What a challenge sender works with; everything must outlive the senders.
struct ChallengeSenderContext {
    const AccountTable& accounts;
    const Options& options;
    const DataDirectory& dir;
    QuarantineList& quarantine;
    SentList& sentList;
    MailLogs& logs;
    UserInterface& ui;
    SendNowRequests& sendNow;
    // Null: the computer counts as online.
    OnlineWatch* onlineWatch = nullptr;
    // Called after each cycle that connected, once the progress row is gone: the
    // quarantine view is brought in line there. May be empty.
    std::function<void()> quarantineShown{};
    // The sender's clock; null: real seconds.
    std::shared_ptr<SenderTicks> ticks{};
    // Today, for ChellengeSentDate.
    std::function<DayNumber()> today = todayDayNumber;
    // Ticks after which the error list and the file list are cleared (ten minutes).
    int errorListTicks = 600;
    // Trusted certificates instead of the system store (tests); empty: the system store.
    std::string tlsCaFile{};
    std::shared_ptr<DebugTrace> trace{};
};

// The challenge sender of one account (TSendQueryThread): waits
// PauseBetweenTrySendChallenges ticks, then sends the stored challenges of the account's
// records in state '0' through its real SMTP server, at most MaxSendCount per cycle,
// pausing SendPause minutes between cycles; the account's send-now request starts a
// cycle at once. A sent challenge moves its records to '1' and enters the sent-messages
// list; a permanent refusal of an unknown user moves them to '4'; other failures are
// logged and the file is left alone until the error list is cleared.
class TSendQueryThread {
  public:
    // `maxSendCount` below 1 means 999, `sendPause` (minutes) below 1 means 1.
    TSendQueryThread(ChallengeSenderContext& context, std::string accountId, int maxSendCount,
                     int sendPause);
    // Asks the thread to end and waits for it.
    ~TSendQueryThread();
    TSendQueryThread(const TSendQueryThread&) = delete;
    TSendQueryThread& operator=(const TSendQueryThread&) = delete;

    // Starts the thread; a thread that was asked to end is waited for first.
    void start();
    // Asks the thread to end without waiting; it ends within about a second, also
    // while it is talking to the SMTP server.
    void requestStop();
    // Asks the thread to end and waits for it.
    void stop();
    // True from start() until the thread has ended.
    bool running() const { return m_running.load(); }
    bool stopRequested() const;

    const std::string& accountId() const { return m_accountId; }
    // Times the thread has come to a cycle (also when NotSendChallenges then sent it
    // back to waiting); for tests that pace the thread.
    std::size_t cyclesBegun() const { return m_cyclesBegun.load(); }

  private:
    struct SendError {
        std::string fileName;
        int count = 0;
    };
    enum class CycleEnd { Wait, Pause };

    void run(std::stop_token stop);
    // One tick of sleep with the error-list countdown; false when asked to end.
    bool tick(std::stop_token stop);
    // The slot with a Name and this AccountId, or -1.
    int findSlot() const;
    bool sendNowWanted() const;
    CycleEnd cycle(std::stop_token stop);
    void sendingPass(std::stop_token stop, const TypeAccountRecord& account);
    SendError* findError(const std::string& fileName);
    void clearLists();

    ChallengeSenderContext& m_context;
    std::string m_accountId;
    int m_maxSendCount;
    int m_sendPause;
    std::shared_ptr<SenderTicks> m_ticks;
    std::vector<std::string> m_files;
    std::vector<SendError> m_errors;
    int m_countdown = 0;
    SmtpClient m_client;
    std::jthread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<std::size_t> m_cyclesBegun{0};
};

}  // namespace kestrova
