/*
 * Collects log entries in memory and appends them in batches to a tab-separated file, which can be
 * read back as a table sorted by time. Entries are cleaned and stamped when queued, so flush()
 * only has to format them. Before a batch is written, a file over the limit is renamed to the
 * backup. One class serves both directions, with m_direction choosing the file names, the size
 * limit and the switch.
 */
#include "lists/mail_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>

#include "core/options.h"
#include "core/texts.h"
#include "lists/block_list_text.h"
#include "platform/data_directory.h"
#include "platform/file_io.h"
#include "platform/user_interface.h"

namespace kestrova {

namespace {

// Log lines are tab-separated and one a line.
std::string sanitizeLogText(std::string_view text) {
    std::string clean(text);
    // Each character is replaced by one blank, so a CR LF becomes two blanks. A line break left in
    // would split the entry into two lines when the file is read.
    std::replace_if(
        clean.begin(), clean.end(), [](char c) { return c == '\r' || c == '\n' || c == '\t'; },
        ' ');
    return clean;
}

// Any failure of stat gives no size: flush() then has nothing to rotate, and read() returns an
// empty table.
std::optional<std::int64_t> fileSize(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(info.st_size);
}

std::optional<std::int32_t> parseImportance(std::string_view text) {
    text = detail::trimBlanks(text);
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole field, so "1x" is refused. The upper bound keeps the value
    // usable as an index into kLogImportanceNames.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0 ||
        value >= static_cast<std::int32_t>(texts::names::kLogImportanceNames.size())) {
        return std::nullopt;
    }
    return value;
}

// Only the first two tabs separate fields; everything after the second is text, which may be empty
// or hold further tabs.
std::optional<LogTableRow> parseLogLine(std::string_view line) {
    const auto firstTab = line.find('\t');
    if (firstTab == std::string_view::npos) {
        return std::nullopt;
    }
    const auto secondTab = line.find('\t', firstTab + 1);
    if (secondTab == std::string_view::npos) {
        return std::nullopt;
    }
    const auto importance = parseImportance(line.substr(0, firstTab));
    const auto time = parseDayNumber(line.substr(firstTab + 1, secondTab - firstTab - 1));
    if (!importance || !time) {
        return std::nullopt;
    }
    LogTableRow row;
    row.importance = *importance;
    row.importanceName = texts::names::kLogImportanceNames[static_cast<std::size_t>(*importance)];
    row.time = *time;
    row.timeText = formatShortDateTime(*time);
    row.text = std::string(line.substr(secondTab + 1));
    return row;
}

}  // namespace

std::string formatLogLine(const MailLogEntry& entry) {
    std::string line = std::to_string(entry.importance);
    line += '\t';
    line += formatDayNumber(entry.time);
    line += '\t';
    line += entry.text;
    return line;
}

MailLog::MailLog(Direction direction, const DataDirectory& dir, const Options& options)
    : m_direction(direction), m_dir(dir), m_options(options) {}

bool MailLog::enabled() const {
    return m_direction == Direction::Incoming ? m_options.incoming.EnableLog
                                              : m_options.outgoing.EnableLog;
}

std::int64_t MailLog::rotationLimit() const {
    const int kilobytes = m_direction == Direction::Incoming ? m_options.incoming.MaxLogSize
                                                             : m_options.outgoing.MaxLogSize;
    // Widened before multiplying so that a large setting does not overflow an int. A MaxLogSize of
    // 100 gives 102400 + 5120 = 107520 bytes.
    return static_cast<std::int64_t>(kilobytes) * 1024 + kLogRotationMarginBytes;
}

std::filesystem::path MailLog::file() const {
    return m_dir.file(std::string(m_direction == Direction::Incoming ? kIncomingLogFileName
                                                                     : kOutgoingLogFileName));
}

std::filesystem::path MailLog::backup() const {
    return m_dir.file(std::string(m_direction == Direction::Incoming ? kIncomingLogBackupName
                                                                     : kOutgoingLogBackupName));
}

void MailLog::add(LogImportance importance, std::string_view text) {
    if (!enabled()) {
        return;
    }
    // The time is taken before the lock, so two threads may queue entries slightly out of time
    // order; read() sorts them.
    MailLogEntry entry{static_cast<std::int32_t>(importance), nowDayNumber(),
                       sanitizeLogText(text)};
    const std::lock_guard guard(m_mutex);
    m_queue.push_back(std::move(entry));
}

bool MailLog::flush() {
    const std::lock_guard guard(m_mutex);
    // Entries queued before the log was switched off are discarded, not kept for later.
    if (!enabled()) {
        m_queue.clear();
        return true;
    }
    const auto path = file();
    const auto size = fileSize(path);
    // The size is checked before the batch is added, so the file may pass the limit by one batch
    // until the next flush. Only one backup is kept.
    if (size && *size > rotationLimit()) {
        ::unlink(backup().c_str());
        ::rename(path.c_str(), backup().c_str());
    }
    // Creates the file if rotation or clear() moved it away, even when the queue is empty. A
    // failure returns before the queue is touched, so the next flush tries the same entries again.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    std::string batch;
    for (const MailLogEntry& entry : m_queue) {
        batch += formatLogLine(entry);
        batch += "\r\n";
    }
    writeAll(fd, batch);  // a failed write ends the batch; the entries are dropped
    ::close(fd);
    m_queue.clear();
    return true;
}

void MailLog::clear() {
    // The queue is left alone: entries waiting in it go to the new file at the next flush if the
    // log is still on.
    const std::lock_guard guard(m_mutex);
    ::unlink(backup().c_str());
    ::rename(file().c_str(), backup().c_str());
}

LogTable MailLog::read(UserInterface& ui) const {
    LogTable table;
    const auto path = file();
    // A file that does not exist is an empty, complete log; one that exists but cannot be read is
    // reported as an error below.
    if (!fileSize(path)) {
        return table;
    }
    const auto content = readWholeFile(path);
    std::string_view text = content ? std::string_view(*content) : std::string_view();
    bool failed = !content;
    while (!failed && !text.empty()) {
        auto end = text.find_first_of("\r\n");
        std::string_view line = text.substr(0, end);
        if (end == std::string_view::npos) {
            text = {};
        } else {
            // CR LF counts as one line end, a lone CR or LF as well. Taking the pair as two would
            // leave an empty line, which parseLogLine refuses.
            const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
            text.remove_prefix(end + (crlf ? 2 : 1));
        }
        auto row = parseLogLine(lineToUtf8(line, m_options.platform.LegacyCodePage));
        if (!row) {
            failed = true;
            break;
        }
        table.rows.push_back(std::move(*row));
    }
    // Stable, so entries with equal times keep their order in the file. Rows read before a failure
    // are sorted and returned too.
    std::stable_sort(table.rows.begin(), table.rows.end(),
                     [](const LogTableRow& a, const LogTableRow& b) { return a.time < b.time; });
    if (failed) {
        table.complete = false;
        ui.showError(std::string(m_direction == Direction::Incoming
                                     ? texts::msg::kIncomingLogReadError
                                     : texts::msg::kOutgoingLogReadError));
    }
    return table;
}

std::vector<MailLogEntry> MailLog::queued() const {
    const std::lock_guard guard(m_mutex);
    return m_queue;
}

}  // namespace kestrova
