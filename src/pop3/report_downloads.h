#pragma once

#include <list>
#include <optional>
#include <string>

#include "platform/line_connection.h"
#include "pop3/pop3_connection_state.h"

namespace kestrova {

struct MailCheck;

// The delivery error reports a check downloads to judge them: the whole report, or (for
// one bigger than MaxDeliveryErrorMessageSize) its header and its first lines. On a server that
// allows pipelining, the requests of reports whose download is already certain go out up to
// kPipelineDepth ahead of their turn, so that a mailbox of bounces costs a few round
// trips instead of one each. The server sees the same commands in the same order as one
// at a time, and each report is read, failed and refused as it would be then.
class ReportDownloads {
  public:
    explicit ReportDownloads(MailCheck& check);
    ReportDownloads(const ReportDownloads&) = delete;
    ReportDownloads& operator=(const ReportDownloads&) = delete;

    // Whether a request may go out ahead of its turn now.
    bool roomAhead() const;
    // Sends the request for the report of `message` ahead of its turn; take() gets it.
    void sendAhead(const AWorkMsg& message);
    // The report of `message`, requested now unless it was sent ahead; "" when nothing
    // could be read (check.stopped is set when our own side ended the connection).
    std::string take(const AWorkMsg& message);
    // Reads the replies of requests sent ahead and never taken, so that the connection
    // stays in step for the commands after the searches.
    void finish();

  private:
    struct Request {
        explicit Request(const AWorkMsg& asked) : message(&asked) {}

        const AWorkMsg* message;
        std::optional<std::string> text;  // once read: the report, "" when nothing could be
        LineStatus failure;               // why nothing could be read, when it failed
    };

    void send(Request& request);
    void read(Request& request);
    std::string settle(std::list<Request>::iterator request);

    MailCheck& m_check;
    // Sent and not yet taken, in the order the commands went out (the order the server
    // answers in).
    std::list<Request> m_requests;
};

}  // namespace kestrova
