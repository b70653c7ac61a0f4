#include "pop3/report_downloads.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "pop3/mail_check.h"
#include "pop3/server_reader.h"

namespace kestrova {

namespace {

using Step = ServerReader::Step;

// A report is downloaded whole only up to this; the rest is read and dropped, so that a
// server announcing a small size cannot make the check hold an unbounded text.
constexpr std::size_t kMaxReportBytes = 4 * 1024 * 1024;

int maxReportSize(const MailCheck& check) {
    return std::max(1, check.options.challenge.MaxDeliveryErrorMessageSize);
}

// A report too big to fetch whole is judged by its beginning, where reports state what
// failed.
bool onlyItsBeginning(const MailCheck& check, const AWorkMsg& message) {
    return message.Size > check.options.challenge.MaxDeliveryErrorMessageSize;
}

std::string requestCommand(const MailCheck& check, const AWorkMsg& message) {
    const std::string number = std::to_string(message.ServerNumber);
    return onlyItsBeginning(check, message)
               ? "TOP " + number + " " + std::to_string(std::max(32, maxReportSize(check) / 32))
               : "RETR " + number;
}

}  // namespace

ReportDownloads::ReportDownloads(MailCheck& check) : m_check(check) {}

bool ReportDownloads::roomAhead() const {
    return m_check.state.ServerPipelining && m_requests.size() < kPipelineDepth;
}

void ReportDownloads::sendAhead(const AWorkMsg& message) {
    m_requests.emplace_back(message);
    send(m_requests.back());
}

std::string ReportDownloads::take(const AWorkMsg& message) {
    auto wanted = std::find_if(m_requests.begin(), m_requests.end(),
                               [&](const Request& r) { return r.message == &message; });
    if (wanted == m_requests.end()) {
        m_requests.emplace_back(message);
        wanted = std::prev(m_requests.end());
        send(*wanted);
    }
    // The server answers in the order the commands went out.
    for (auto request = m_requests.begin(); !wanted->text; ++request) {
        if (!request->text) {
            read(*request);
        }
    }
    return settle(wanted);
}

void ReportDownloads::finish() {
    for (Request& request : m_requests) {
        if (!request.text) {
            read(request);
        }
    }
    m_requests.clear();
}

void ReportDownloads::send(Request& request) {
    const LineStatus status = m_check.server.writeLine(requestCommand(m_check, *request.message));
    if (!status.ok()) {
        request.failure = status;
        request.text = std::string();
    }
}

void ReportDownloads::read(Request& request) {
    ServerReader reader(m_check.server, m_check.timeout);
    std::string reply;
    Step step = reader.reply(reply);
    std::string text;
    if (step == Step::Ok) {
        const bool beginning = onlyItsBeginning(m_check, *request.message);
        const std::size_t maxSize = static_cast<std::size_t>(maxReportSize(m_check));
        bool inBody = false;
        std::size_t bodyBytes = 0;
        step = reader.readData([&](std::string_view line) {
            if (text.size() + line.size() + 2 > kMaxReportBytes) {
                return;
            }
            if (beginning && inBody) {
                if (bodyBytes >= maxSize) {
                    return;
                }
                bodyBytes += line.size() + 2;
            }
            inBody = inBody || line.empty();
            text += line;
            text += "\r\n";
        });
    }
    if (step != Step::Ok) {
        // A refusal leaves the failure empty: the connection is still usable.
        request.failure = reader.failure();
        text.clear();
    }
    request.text = std::move(text);
}

std::string ReportDownloads::settle(std::list<Request>::iterator request) {
    m_check.stopped = m_check.stopped || request->failure.silent;
    std::string text = std::move(*request->text);
    m_requests.erase(request);
    return text;
}

}  // namespace kestrova
