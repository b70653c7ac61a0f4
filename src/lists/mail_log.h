#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/day_number.h"

namespace kestrova {

class DataDirectory;
class UserInterface;
struct Options;

enum class LogImportance : std::int32_t { Low = 0, Medium = 1, High = 2 };

// One log entry; the text holds no CR, LF or TAB (they become blanks when queued).
struct MailLogEntry {
    std::int32_t importance = 0;
    DayNumber time = 0;  // local time the entry was made
    std::string text;

    bool operator==(const MailLogEntry&) const = default;
};
using AInMailLog = MailLogEntry;
using AOutMailLog = MailLogEntry;

inline constexpr std::string_view kIncomingLogFileName = "IncomingMail.log";
inline constexpr std::string_view kIncomingLogBackupName = "IncomingMail.bak";
inline constexpr std::string_view kOutgoingLogFileName = "OutgoingMail.log";
inline constexpr std::string_view kOutgoingLogBackupName = "OutgoingMail.bak";
// A log is rotated at a flush when it is larger than MaxLogSize KiB plus this margin.
inline constexpr std::int64_t kLogRotationMarginBytes = 5120;

// A row of a log window's table.
struct LogTableRow {
    std::int32_t importance = 0;
    std::string importanceName;  // "Low", "Medium" or "High"
    DayNumber time = 0;
    std::string timeText;  // "mm/dd/yyyy hh:nn:ss"
    std::string text;
};

struct LogTable {
    std::vector<LogTableRow> rows;  // sorted by time
    bool complete = true;           // false: reading stopped at an unreadable line
};

// One log: its queue with its own lock, its file and its backup. Entries are queued
// by any thread under a short lock; flushing and clearing hold the same lock for the
// whole file operation, so entries made meanwhile land in the next batch.
class MailLog {
  public:
    enum class Direction { Incoming, Outgoing };

    MailLog(Direction direction, const DataDirectory& dir, const Options& options);
    MailLog(const MailLog&) = delete;
    MailLog& operator=(const MailLog&) = delete;

    // Queues an entry stamped with the current time; nothing when this log is off.
    void add(LogImportance importance, std::string_view text);
    // Writes the queued entries and empties the queue. Returns false, keeping the
    // entries queued, when the file can be neither opened for appending nor created;
    // an error while writing ends the batch silently (the queue is emptied).
    bool flush();
    // Moves the file aside as the backup; the next flush starts a new file.
    void clear();
    // The file as a table; an unreadable line ends the reading with a message.
    LogTable read(UserInterface& ui) const;

    std::vector<MailLogEntry> queued() const;
    std::filesystem::path file() const;
    std::filesystem::path backup() const;

  private:
    bool enabled() const;
    std::int64_t rotationLimit() const;

    Direction m_direction;
    const DataDirectory& m_dir;
    const Options& m_options;
    mutable std::recursive_mutex m_mutex;
    std::vector<MailLogEntry> m_queue;
};

// The incoming and the outgoing log; independent of each other. The directory and the
// options must outlive it.
class MailLogs {
  public:
    MailLogs(const DataDirectory& dir, const Options& options)
        : m_incoming(MailLog::Direction::Incoming, dir, options),
          m_outgoing(MailLog::Direction::Outgoing, dir, options) {}

    MailLog& incoming() { return m_incoming; }
    MailLog& outgoing() { return m_outgoing; }
    const MailLog& incoming() const { return m_incoming; }
    const MailLog& outgoing() const { return m_outgoing; }

  private:
    MailLog m_incoming;
    MailLog m_outgoing;
};

inline void LogIncoming(MailLogs& logs, LogImportance importance, std::string_view text) {
    logs.incoming().add(importance, text);
}
inline void LogOutgoing(MailLogs& logs, LogImportance importance, std::string_view text) {
    logs.outgoing().add(importance, text);
}
inline bool FlushIncomingLog(MailLogs& logs) {
    return logs.incoming().flush();
}
inline bool FlushOutgoingLog(MailLogs& logs) {
    return logs.outgoing().flush();
}
inline void ClearIncomingLog(MailLogs& logs) {
    logs.incoming().clear();
}
inline void ClearOutgoingLog(MailLogs& logs) {
    logs.outgoing().clear();
}
inline LogTable ReadIncomingLog(const MailLogs& logs, UserInterface& ui) {
    return logs.incoming().read(ui);
}
inline LogTable ReadOutgoingLog(const MailLogs& logs, UserInterface& ui) {
    return logs.outgoing().read(ui);
}

// The line of a log file for `entry`, without its CR LF.
std::string formatLogLine(const MailLogEntry& entry);

}  // namespace kestrova
