#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pop3/pop3_link.h"
#include "support/fake_line_connection.h"

namespace kestrova::test {

// One scripted side of the relay, shared by the test and the link the session owns, so
// it can be inspected after the session released the link.
struct FakePeer {
    FakeLineConnection lines;
    bool closed = false;      // close() or interrupt() was called
    bool peerClosed = false;  // a read met the end of the script
    int closeCalls = 0;
    std::vector<std::string> tlsHosts;  // every upgradeToTls()
    LineStatus tlsResult;
    bool traceDetached = false;

    const std::vector<std::string>& written() const { return lines.written(); }
};

class FakePop3Link final : public Pop3Link {
  public:
    explicit FakePop3Link(std::shared_ptr<FakePeer> peer) : m_peer(std::move(peer)) {}

    LineStatus readLine(std::string& line, std::chrono::milliseconds timeout) override {
        if (m_peer->closed) {
            return {LineError::Closed, "Connection closed by us.", true};
        }
        LineStatus status = m_peer->lines.readLine(line, timeout);
        if (status.error == LineError::Closed) {
            m_peer->peerClosed = true;
        }
        return status;
    }
    LineStatus writeLine(std::string_view line) override {
        if (m_peer->closed) {
            return {LineError::Closed, "Connection closed by us.", true};
        }
        return m_peer->lines.writeLine(line);
    }
    // Recorded line by line; the data must end with CR LF.
    LineStatus writeBlock(std::string_view data) override {
        while (!data.empty()) {
            std::size_t end = data.find("\r\n");
            if (end == std::string_view::npos) {
                return {LineError::Failed, "block without line end", false};
            }
            if (LineStatus status = writeLine(data.substr(0, end)); !status.ok()) {
                return status;
            }
            data.remove_prefix(end + 2);
        }
        return {};
    }
    LineStatus upgradeToTls(const std::string& hostName, const TlsOptions&) override {
        m_peer->tlsHosts.push_back(hostName);
        return m_peer->tlsResult;
    }
    bool connected() const override { return !m_peer->closed && !m_peer->peerClosed; }
    void close() override {
        m_peer->closed = true;
        ++m_peer->closeCalls;
    }
    void interrupt() override { m_peer->closed = true; }
    void detachTrace() override { m_peer->traceDetached = true; }

  private:
    std::shared_ptr<FakePeer> m_peer;
};

}  // namespace kestrova::test
