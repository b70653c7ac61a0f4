#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/line_connection.h"
#include "pop3/pop3_link.h"

namespace kestrova {

// Requests in flight at once on a server that allows pipelining: enough to keep the
// connection busy, few enough that the server's replies never fill both buffers.
inline constexpr std::size_t kPipelineDepth = 16;

// Commands of the check toward the real server and the multi-line data that follows.
// Nothing is shown here: a failure is kept in failure() for the caller to report.
class ServerReader {
  public:
    enum class Step {
        Ok,       // "+OK"
        Refused,  // any other reply; the connection is still usable
        Failed,   // the connection failed (failure() says how)
    };

    ServerReader(Pop3Link& server, std::chrono::milliseconds timeout)
        : m_server(server), m_timeout(timeout) {}

    // Sends `command` and reads the one-line reply into `reply`.
    Step command(std::string_view command, std::string& reply);
    // Reads the one-line reply to a command already sent (pipelined) into `reply`.
    Step reply(std::string& reply);

    // Reads the data lines of a multi-line reply up to ".", dot-stuffing undone, and
    // hands each to `visit` (valid for the call only).
    template <typename Visit>
    Step readData(Visit&& visit) {
        std::string line;
        for (;;) {
            if (Step step = readLine(line); step != Step::Ok) {
                return step;
            }
            if (line == ".") {
                return Step::Ok;
            }
            visit(std::string_view(line).substr(!line.empty() && line[0] == '.' ? 1 : 0));
        }
    }

    // One raw line (CR LF removed).
    Step readLine(std::string& line);

    const LineStatus& failure() const { return m_failure; }

  private:
    Pop3Link& m_server;
    std::chrono::milliseconds m_timeout;
    LineStatus m_failure;
};

}  // namespace kestrova
