/*
 * Collects a dot-terminated multi-line reply through the subclass's readLine, stopping at the
 * first error.
 */
#include "platform/line_connection.h"

namespace kestrova {

LineStatus LineConnection::readMultiLine(std::string& text, std::chrono::milliseconds timeout) {
    std::string line;
    for (;;) {
        LineStatus status = readLine(line, timeout);
        if (!status.ok()) {
            return status;
        }
        if (line == ".") {
            return status;
        }
        // Checked after the terminator, so ".." becomes "." as data and doesn't end the reply.
        const std::string_view data =
            (!line.empty() && line[0] == '.') ? std::string_view(line).substr(1) : line;
        text.append(data);
        text.append("\r\n");
    }
}

}  // namespace kestrova
