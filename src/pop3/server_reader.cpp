/*
 * Turns one POP3 exchange into a Step: a write or read that fails is saved in m_failure and gives
 * Failed, while the text of a reply decides only between Ok and Refused.
 */
#include "pop3/server_reader.h"

#include "pop3/pop3_command.h"

namespace kestrova {

ServerReader::Step ServerReader::command(std::string_view command, std::string& reply) {
    // No read follows a failed write, so `reply` keeps whatever the caller had in it.
    if (LineStatus status = m_server.writeLine(command); !status.ok()) {
        m_failure = status;
        return Step::Failed;
    }
    return this->reply(reply);
}

ServerReader::Step ServerReader::reply(std::string& reply) {
    if (const Step step = readLine(reply); step != Step::Ok) {
        return step;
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
