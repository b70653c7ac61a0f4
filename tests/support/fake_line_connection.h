#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/line_connection.h"

namespace kestrova::test {

// A scripted upstream connection: reads return the queued lines and errors in order;
// when the script runs out a read fails with Closed ("Connection closed."), as a
// server that drops the connection. Every written line is recorded. Lines longer than
// kMaxLineLength fail with TooLong, as a real connection would.
class FakeLineConnection : public LineConnection {
  public:
    // Queues lines the server sends (without line ends).
    void addLine(std::string line);
    void addLines(std::initializer_list<std::string_view> lines);
    // Queues a multi-line body: each line dot-stuffed as on the wire, then ".".
    void addMultiLine(std::initializer_list<std::string_view> lines);
    // The next read (after the lines queued so far) fails with `status`.
    void addReadError(LineStatus status);
    // Writes after the first `count` fail with `status`.
    void failWritesAfter(std::size_t count, LineStatus status);

    const std::vector<std::string>& written() const { return m_written; }
    // Lines still queued (not read).
    std::size_t pending() const { return m_script.size(); }
    // The time-out of every read, in order.
    const std::vector<std::chrono::milliseconds>& readTimeouts() const { return m_timeouts; }

    LineStatus writeLine(std::string_view line) override;
    LineStatus readLine(std::string& line, std::chrono::milliseconds timeout) override;

  private:
    std::deque<std::variant<std::string, LineStatus>> m_script;
    std::vector<std::string> m_written;
    std::vector<std::chrono::milliseconds> m_timeouts;
    std::size_t m_writesAllowed = static_cast<std::size_t>(-1);
    LineStatus m_writeError;
};

}  // namespace kestrova::test
