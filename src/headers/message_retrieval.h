#pragma once

#include <chrono>
#include <string>

#include "platform/line_connection.h"

namespace kestrova {

class UserInterface;

enum class RetrieveOutcome {
    Complete,         // the whole message was read
    Refused,          // the server did not answer "+OK"; `text` is empty
    ConnectionError,  // the connection failed; `text` keeps what was read
};

struct RetrievedMessage {
    RetrieveOutcome outcome = RetrieveOutcome::ConnectionError;
    // The message as it was before dot-stuffing, every line ending in CR LF, followed by
    // the terminating ".\r\n" when complete.
    std::string text;
    LineStatus status;  // the connection's error when outcome is ConnectionError
};

// Sends "RETR <number>" on a POP3 connection and reads the whole message; `timeout`
// applies to every line. A connection error that is not silent shows
// "Can't download message.\n\rMessage Id: " + number + "\n\r" + the error text through
// `ui` (if given).
RetrievedMessage RetrieveMessage(LineConnection& connection, unsigned long number,
                                 std::chrono::milliseconds timeout, UserInterface* ui = nullptr);

}  // namespace kestrova
