/*
 * Gives the session one interface to either side of the relay by forwarding each call to a socket
 * connection. The link works through a plain pointer, whether or not it also owns the connection,
 * and the base class supplies a line-by-line fallback for copying multi-line replies.
 */
#include "pop3/pop3_link.h"

namespace kestrova {

LineStatus Pop3Link::readDataLines(std::string& out, bool& ended,
                                   std::chrono::milliseconds timeout) {
    ended = false;
    std::string line;
    LineStatus status = readLine(line, timeout);
    if (!status.ok()) {
        return status;
    }
    out += line;
    out += "\r\n";
    // The "." line is appended before this test, so the reader of `out` gets the terminator too. A
    // stuffed line ".." does not match and the reply goes on.
    ended = line == ".";
    return {};
}

// The raw pointer is taken from m_owned, so m_owned must stay declared before m_connection.
SocketPop3Link::SocketPop3Link(std::unique_ptr<SocketConnection> owned)
    : m_owned(std::move(owned)), m_connection(m_owned.get()) {}

SocketPop3Link::SocketPop3Link(SocketConnection& borrowed) : m_connection(&borrowed) {}

LineStatus SocketPop3Link::readLine(std::string& line, std::chrono::milliseconds timeout) {
    return m_connection->readLine(line, timeout);
}

LineStatus SocketPop3Link::readDataLines(std::string& out, bool& ended,
                                         std::chrono::milliseconds timeout) {
    return m_connection->readDataLines(out, ended, timeout);
}

LineStatus SocketPop3Link::writeLine(std::string_view line) {
    return m_connection->writeLine(line);
}

LineStatus SocketPop3Link::writeBlock(std::string_view data) {
    return m_connection->writeBlock(data);
}

LineStatus SocketPop3Link::upgradeToTls(const std::string& hostName, const TlsOptions& options) {
    return m_connection->upgradeToTls(hostName, options);
}

bool SocketPop3Link::connected() const {
    return m_connection->connected();
}

void SocketPop3Link::close() {
    m_connection->close();
}

void SocketPop3Link::interrupt() {
    m_connection->interrupt();
}

void SocketPop3Link::detachTrace() {
    m_connection->detachTrace();
}

}  // namespace kestrova
