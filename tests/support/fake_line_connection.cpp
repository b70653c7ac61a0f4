/*
 * Plays back a queued script in place of a network peer. The add functions append texts and errors
 * to one queue, and a read takes one entry from its front. Writes go to a separate record that
 * reads don't consult, so replies come in script order whatever was written.
 */
#include "support/fake_line_connection.h"

namespace kestrova::test {

void FakeLineConnection::addLine(std::string line) {
    m_script.emplace_back(std::move(line));
}

void FakeLineConnection::addLines(std::initializer_list<std::string_view> lines) {
    for (const std::string_view line : lines) {
        addLine(std::string(line));
    }
}

void FakeLineConnection::addMultiLine(std::initializer_list<std::string_view> lines) {
    for (const std::string_view line : lines) {
        // The body line ".x" is queued as "..x", so a lone "." can only be the end mark.
        addLine((!line.empty() && line.front() == '.' ? "." : "") + std::string(line));
    }
    addLine(".");
}

void FakeLineConnection::addReadError(LineStatus status) {
    m_script.emplace_back(std::move(status));
}

void FakeLineConnection::failWritesAfter(std::size_t count, LineStatus status) {
    m_writesAllowed = count;
    m_writeError = std::move(status);
}

LineStatus FakeLineConnection::writeLine(std::string_view line) {
    // With a count of 2 the third write fails. It isn't recorded, so the size stays 2 and later
    // writes fail too.
    if (m_written.size() >= m_writesAllowed) {
        return m_writeError;
    }
    m_written.emplace_back(line);
    return {};
}

LineStatus FakeLineConnection::readLine(std::string& line, std::chrono::milliseconds timeout) {
    m_timeouts.push_back(timeout);
    line.clear();
    if (m_script.empty()) {
        return LineStatus{LineError::Closed, "Connection closed.", false};
    }
    auto next = std::move(m_script.front());
    m_script.pop_front();
    if (auto* status = std::get_if<LineStatus>(&next)) {
        return *status;
    }
    std::string& text = std::get<std::string>(next);
    if (text.size() > kMaxLineLength) {
        return LineStatus{LineError::TooLong, "Line too long.", false};
    }
    line = std::move(text);
    return {};
}

}  // namespace kestrova::test
