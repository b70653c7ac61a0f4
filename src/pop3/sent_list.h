#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/day_number.h"
#include "pop3/sent_record.h"

namespace kestrova {

class UserInterface;
struct Options;

inline constexpr std::string_view kSentListFileName = "SentAddress.dat";

// What FindSentMessage learnt about a Message-Id.
struct SentMessageMatch {
    bool found = false;
    bool isChallenge = false;
    std::string address;  // the challenge's ToAddress; empty for a message of the user
};

// The shared list of sent messages with SentAddress.dat behind it. Every walk over the
// records holds lock() from start to end. Lock order: this lock is taken before the
// quarantine lock and every other list lock. Errors are shown through the bridge once
// the lock taken by the operation is released.
class SentList {
  public:
    using Lock = std::unique_lock<std::recursive_mutex>;
    using Clock = std::function<DayNumber()>;

    // `file` is SentAddress.dat; the options, the bridge and the clock must outlive the list.
    SentList(std::filesystem::path file, const Options& options, UserInterface& ui,
             Clock now = nowDayNumber);
    SentList(const SentList&) = delete;
    SentList& operator=(const SentList&) = delete;

    [[nodiscard]] Lock lock() const { return Lock(m_mutex); }
    // The records in list order; only while the caller holds lock().
    std::vector<ASentAddress>& records() { return m_records; }
    const std::vector<ASentAddress>& records() const { return m_records; }
    std::vector<ASentAddress> snapshot() const;

    // The changed mark: set while the list holds changes not yet in the file.
    bool changed() const;
    void setChanged(bool changed);

    // Builds the list from the file: deleted slots are dropped, a bad slot is reported
    // with its number and written back as deleted, and when 33 % or more of the slots
    // were deleted the file is rewritten and the records renumbered 1..n. A missing file
    // is an empty list. False, reported, when the file cannot be read (the records read
    // so far stay).
    bool LoadSentList();
    // Writes the whole list anew as consecutive slots, deleted records included, keeping
    // SentAddress.bak. False, reported, when it cannot be written; the file, the flags
    // and the changed mark stay as they were.
    bool SaveSentList();
    // Writes the slots of modified and appended records and syncs the file. A record that
    // cannot be written is reported and keeps its flags and the changed mark, so the next
    // flush retries it. False when the file cannot be opened or a record was not written.
    bool FlushSentList();
    // Marks deleted every live record whose expiry day is over (today later than
    // ExpiresOn), then saves the whole list whether or not anything expired.
    bool ExpireSentList();

    // Appends a live record expiring SentChallengesLife (challenge) or SentMessagesLife
    // days from now; texts are cut as the slot stores them. Its Recno is provisional
    // until the caller flushes.
    void AddSentRecord(std::string_view challengeId, std::string_view messageId,
                       std::string_view fromAddress, std::string_view toAddress, bool isChallenge);

    // The first live record whose MessageId equals `messageId` exactly; an empty id
    // matches nothing.
    SentMessageMatch FindSentMessage(std::string_view messageId) const;

  private:
    bool saveLocked(std::vector<std::string>& messages);
    bool flushLocked(std::vector<std::string>& messages);
    void show(const std::vector<std::string>& messages) const;

    std::filesystem::path m_file;
    const Options& m_options;
    UserInterface& m_ui;
    Clock m_now;

    mutable std::recursive_mutex m_mutex;
    std::vector<ASentAddress> m_records;
    bool m_changed = false;
};

}  // namespace kestrova
