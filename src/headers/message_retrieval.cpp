/*
 * Fetches one message over a line connection: the command goes out first, then the status line is
 * read, and the message lines are read only after a "+OK".
 */
#include "headers/message_retrieval.h"

#include "headers/header_texts.h"
#include "headers/text_util.h"
#include "platform/user_interface.h"

namespace kestrova {
namespace {

void reportFailure(UserInterface* ui, unsigned long number, const LineStatus& status) {
    if (ui == nullptr || status.silent) {
        return;
    }
    ui->showError(std::string(texts::msg::kHeaderCantDownloadMessage) + std::to_string(number) +
                  "\n\r" + status.text);
}

}  // namespace

RetrievedMessage RetrieveMessage(LineConnection& connection, unsigned long number,
                                 std::chrono::milliseconds timeout, UserInterface* ui) {
    // The outcome starts as ConnectionError, so the early returns on a bad status need not set it.
    RetrievedMessage message;
    message.status = connection.writeLine("RETR " + std::to_string(number));
    std::string reply;
    if (message.status.ok()) {
        message.status = connection.readLine(reply, timeout);
    }
    if (!message.status.ok()) {
        reportFailure(ui, number, message.status);
        return message;
    }
    // Four characters take in the blank that may follow "+OK", which the trim removes, while
    // "+OKAY" is refused. A refusal is not reported through ui.
    if (detail::trimAscii(std::string_view(reply).substr(0, 4)) != "+OK") {
        message.outcome = RetrieveOutcome::Refused;
        return message;
    }
    message.status = connection.readMultiLine(message.text, timeout);
    if (!message.status.ok()) {
        reportFailure(ui, number, message.status);
        return message;
    }
    message.text.append(".\r\n");
    message.outcome = RetrieveOutcome::Complete;
    return message;
}

}  // namespace kestrova
