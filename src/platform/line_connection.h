#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace kestrova {

enum class LineError {
    None,
    Closed,    // the peer closed the connection, or it was never open
    TimedOut,  // no complete line within the time-out
    TooLong,   // a line longer than LineConnection::kMaxLineLength
    Failed,    // any other transport error (reset, TLS alert, ...)
};

// Outcome of one line operation. `text` says what went wrong for the user (empty on
// success). A silent error is one the connection layer expects (for example our own
// side stopping the session): callers report nothing for it.
struct LineStatus {
    LineError error = LineError::None;
    std::string text;
    bool silent = false;

    bool ok() const { return error == LineError::None; }
};

// A line-oriented connection to an upstream server (POP3, SMTP). Lines end in CR LF on
// the wire; a lone LF is accepted as a line end when reading. Not safe for concurrent
// use: one session thread owns a connection.
class LineConnection {
  public:
    // Longest line accepted, line end excluded; a longer one is a TooLong error and is
    // never buffered whole.
    static constexpr std::size_t kMaxLineLength = 1048576;

    virtual ~LineConnection() = default;

    // Sends `line` followed by CR LF.
    virtual LineStatus writeLine(std::string_view line) = 0;

    // Reads one line into `line` (without its line end). On failure `line` holds
    // nothing useful.
    virtual LineStatus readLine(std::string& line, std::chrono::milliseconds timeout) = 0;

    // Reads the data of a multi-line reply up to its terminating "." line, undoing the
    // dot-stuffing; each line is appended to `text` followed by CR LF, the terminator is
    // not. `timeout` applies to each line. On failure `text` keeps the lines read so far.
    virtual LineStatus readMultiLine(std::string& text, std::chrono::milliseconds timeout);
};

}  // namespace kestrova
