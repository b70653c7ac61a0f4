#include "pop3/server_reader.h"

#include "pop3/pop3_command.h"

namespace kestrova {

ServerReader::Step ServerReader::command(std::string_view command, std::string& reply) {
    LineStatus status = m_server.writeLine(command);
    if (status.ok()) {
        status = m_server.readLine(reply, m_timeout);
    }
    if (!status.ok()) {
        m_failure = status;
        return Step::Failed;
    }
    return replyIsOk(reply) ? Step::Ok : Step::Refused;
}

ServerReader::Step ServerReader::readLine(std::string& line) {
    LineStatus status = m_server.readLine(line, m_timeout);
    if (!status.ok()) {
        m_failure = status;
        return Step::Failed;
    }
    return Step::Ok;
}

}  // namespace kestrova
