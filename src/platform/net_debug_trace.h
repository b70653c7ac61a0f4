#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace kestrova {

// A file recording what is exchanged with real mail servers, for diagnosis. Safe on any
// thread: many connections write into one trace, each line with a single write. Lines
// reach it only through a TraceChannel, which masks credentials first.
class DebugTrace {
  public:
    DebugTrace() = default;
    ~DebugTrace();
    DebugTrace(const DebugTrace&) = delete;
    DebugTrace& operator=(const DebugTrace&) = delete;

    // Opens `file` for appending, creating it with mode 0600; an existing file is narrowed
    // to 0600. Closes any file opened before. Returns an error text, empty on success.
    std::string open(const std::filesystem::path& file);
    // Later writes are dropped until the next open().
    void close();
    bool isOpen() const;

    // Appends one line (a time stamp first, a line feed after). Dropped when closed.
    void writeLine(std::string_view text);

  private:
    mutable std::mutex m_mutex;
    int m_fd = -1;
};

// What may be written to a trace in place of a line we sent: the argument of PASS, the
// digest of APOP, the initial response of AUTH and every line sent while an AUTH exchange
// is open become "****". `authOpen` carries the exchange's state between lines.
std::string maskSentLine(std::string_view line, bool& authOpen);
// What may be written in place of a line received: while an AUTH exchange is open its
// continuation lines ("+ ..." in POP3, "334 ..." in SMTP) keep only their code; any other
// reply ends the exchange and is written as it is.
std::string maskReceivedLine(std::string_view line, bool& authOpen);

// One connection's way into a trace: labels its lines and keeps the connection's masking
// state. Belongs to the thread that owns the connection.
class TraceChannel {
  public:
    TraceChannel(std::shared_ptr<DebugTrace> trace, std::string label);

    void sent(std::string_view line);
    void received(std::string_view line);
    // An event of the connection itself (connected, TLS started, closed).
    void note(std::string_view text);

  private:
    void write(std::string_view marker, std::string_view text);

    std::shared_ptr<DebugTrace> m_trace;
    std::string m_label;
    bool m_authOpen = false;
};

}  // namespace kestrova
