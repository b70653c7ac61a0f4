#include "pop3/mailbox_listing.h"

#include <algorithm>
#include <optional>
#include <thread>

#include "core/texts/pop3.h"
#include "pop3/incoming_lists.h"
#include "pop3/mail_check.h"
#include "pop3/pop3_command.h"
#include "pop3/server_reader.h"

namespace kestrova {

namespace {

using Step = ServerReader::Step;

constexpr auto kHeaderRetryPause = std::chrono::milliseconds(500);
constexpr int kHeaderAttempts = 2;
// A header beyond this is not judged (it would only be read to be thrown away); the
// message is left on the server like one whose header the server refuses.
constexpr std::size_t kMaxHeaderBytes = 8 * 1024 * 1024;
// Header requests in flight at once on a server that allows pipelining: enough to keep
// the connection busy, few enough that the server's replies never fill both buffers.
constexpr std::size_t kPipelineDepth = 64;
// Below this many headers the check does not ask for the server's capabilities.
constexpr std::size_t kWorthAskingCapabilities = 32;

// The first word of `text` and the rest after it.
std::string_view firstWord(std::string_view text, std::string_view& rest) {
    text = trimBlanks(text);
    std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos) {
        rest = {};
        return text;
    }
    rest = trimBlanks(text.substr(blank + 1));
    return text.substr(0, blank);
}

void showListingError(const Pop3Context& context, const TypeAccountRecord& account,
                      const LineStatus& failure) {
    if (!failure.silent) {
        context.ui.showError(std::string(texts::msg::kErrorCheckingInputMessages) + account.Name +
                                 "\n" + "\r" + failure.text,
                             std::string(texts::caption::kError));
    }
}

}  // namespace

void showCheckError(MailCheck& check, const LineStatus& failure) {
    check.stopped = check.stopped || failure.silent;
    showListingError(check.context, check.account, failure);
}

ListOutcome ListMailbox(TPOP3ConnectionState& state, Pop3Link& server, const Pop3Context& context) {
    const TypeAccountRecord& account =
        context.accounts.at(static_cast<std::size_t>(state.AccountIndex));
    ServerReader reader(server, pop3ServerTimeout(account));
    state.WorkList.clear();
    auto failed = [&] {
        if (reader.failure().silent) {
            return ListOutcome::Stopped;
        }
        showListingError(context, account, reader.failure());
        return ListOutcome::Failed;
    };

    std::string reply;
    Step step = reader.command("STAT", reply);
    if (step != Step::Ok) {
        return step == Step::Failed ? failed() : ListOutcome::Failed;
    }
    std::string_view unused;
    if (leadingInteger(firstWord(std::string_view(reply).substr(3), unused)).value_or(0) <= 0) {
        return ListOutcome::Listed;
    }

    step = reader.command("LIST", reply);
    if (step != Step::Ok) {
        return step == Step::Failed ? failed() : ListOutcome::Failed;
    }
    step = reader.readData([&](std::string_view line) {
        std::string_view rest;
        std::optional<int> number = leadingInteger(firstWord(line, rest));
        if (!number || *number < 1) {
            return;  // not a listing line
        }
        AWorkMsg message;
        message.ServerNumber = *number;
        std::string_view sizeRest;
        message.Size = std::max(0, leadingInteger(firstWord(rest, sizeRest)).value_or(0));
        state.WorkList.push_back(std::move(message));
    });
    if (step != Step::Ok) {
        return failed();
    }

    step = reader.command("UIDL", reply);
    if (step == Step::Failed) {
        return failed();
    }
    if (step == Step::Refused) {
        if (!account.EnableCR) {
            return ListOutcome::Listed;
        }
        context.ui.showError(std::string(texts::msg::kServerDoesNotSupportUidl) + account.Name,
                             std::string(texts::caption::kError));
        if (context.lists != nullptr && context.lists->disableChallenges) {
            context.lists->disableChallenges(state.AccountIndex);
        }
        return ListOutcome::Failed;
    }
    // Server numbers are 1..n in order, so a listing line finds its message directly.
    std::vector<AWorkMsg*> byNumber;
    for (AWorkMsg& message : state.WorkList) {
        if (message.ServerNumber >= static_cast<int>(byNumber.size())) {
            byNumber.resize(static_cast<std::size_t>(message.ServerNumber) + 1, nullptr);
        }
        if (byNumber[static_cast<std::size_t>(message.ServerNumber)] == nullptr) {
            byNumber[static_cast<std::size_t>(message.ServerNumber)] = &message;
        }
    }
    step = reader.readData([&](std::string_view line) {
        std::string_view rest;
        std::optional<int> number = leadingInteger(firstWord(line, rest));
        if (!number || *number < 1 || *number >= static_cast<int>(byNumber.size())) {
            return;
        }
        AWorkMsg* message = byNumber[static_cast<std::size_t>(*number)];
        if (message != nullptr) {
            std::string_view idRest;
            message->UniqueId = std::string(firstWord(rest, idRest));
        }
    });
    if (step != Step::Ok) {
        return failed();
    }
    return ListOutcome::Listed;
}

std::string normalizeLineEnds(std::string_view text) {
    std::string result;
    result.reserve(text.size() + text.size() / 32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if ((c == '\r' && next == '\n') || (c == '\n' && next == '\r')) {
            result += "\r\n";
            ++i;
        } else if (c == '\r' || c == '\n') {
            result += "\r\n";
        } else {
            result += c;
        }
    }
    return result;
}

namespace {

enum class Attempt { Read, Refused, Unreadable, ConnectionFailed };

// Reads the reply to one "TOP n 0" already sent, and its data.
Attempt readHeaderReply(MailCheck& check, ServerReader& reader, AWorkMsg& message) {
    std::string reply;
    if (reader.readLine(reply) != Step::Ok) {
        showCheckError(check, reader.failure());
        return Attempt::ConnectionFailed;
    }
    if (!replyIsOk(reply)) {
        return reply.find("-ERR") == std::string::npos ? Attempt::Unreadable : Attempt::Refused;
    }
    std::string header;
    int lines = 0;
    bool tooBig = false;
    const Step data = reader.readData([&](std::string_view line) {
        if (tooBig || header.size() + line.size() + 2 > kMaxHeaderBytes) {
            tooBig = true;
            return;
        }
        header += line;
        header += "\r\n";
        ++lines;
    });
    if (data != Step::Ok) {
        showCheckError(check, reader.failure());
        return Attempt::ConnectionFailed;
    }
    if (tooBig) {
        return Attempt::Unreadable;
    }
    message.Header = normalizeLineEnds(header);
    message.HeaderLines = lines;
    return Attempt::Read;
}

std::string topCommand(const AWorkMsg& message) {
    return "TOP " + std::to_string(message.ServerNumber) + " 0";
}

Attempt sendAndRead(MailCheck& check, ServerReader& reader, AWorkMsg& message) {
    if (LineStatus status = check.server.writeLine(topCommand(message)); !status.ok()) {
        showCheckError(check, status);
        return Attempt::ConnectionFailed;
    }
    return readHeaderReply(check, reader, message);
}

HeaderOutcome outcomeOf(Attempt attempt) {
    switch (attempt) {
        case Attempt::Read:
            return HeaderOutcome::Read;
        case Attempt::ConnectionFailed:
            return HeaderOutcome::ConnectionFailed;
        default:
            return HeaderOutcome::Unreadable;
    }
}

// A refused request is asked once more after a pause.
HeaderOutcome retryRefused(MailCheck& check, ServerReader& reader, AWorkMsg& message) {
    std::this_thread::sleep_for(kHeaderRetryPause);
    const Attempt again = sendAndRead(check, reader, message);
    return outcomeOf(again == Attempt::Refused ? Attempt::Unreadable : again);
}

// One round trip that can save thousands: CAPA, unless the client's was already seen.
// False when the connection failed.
bool askCapabilities(MailCheck& check) {
    ServerReader reader(check.server, check.timeout);
    std::string reply;
    Step step = reader.command("CAPA", reply);
    if (step == Step::Ok) {
        step = reader.readData([&](std::string_view line) {
            if (upperAscii(trimBlanks(line)) == "PIPELINING") {
                check.state.ServerPipelining = true;
            }
        });
    }
    if (step == Step::Failed) {
        showCheckError(check, reader.failure());
        return false;
    }
    check.state.CapabilitiesKnown = true;
    return true;
}

}  // namespace

HeaderOutcome FetchHeader(MailCheck& check, AWorkMsg& message) {
    ServerReader reader(check.server, check.timeout);
    const Attempt first = sendAndRead(check, reader, message);
    if (first != Attempt::Refused) {
        return outcomeOf(first);
    }
    return retryRefused(check, reader, message);
}

bool FetchHeaders(MailCheck& check, const std::vector<AWorkMsg*>& messages,
                  const HeaderVisit& visit) {
    if (!check.state.CapabilitiesKnown && messages.size() >= kWorthAskingCapabilities) {
        if (!askCapabilities(check)) {
            visit(*messages.front(), HeaderOutcome::ConnectionFailed);
            return false;
        }
    }
    if (!check.state.ServerPipelining) {
        for (AWorkMsg* message : messages) {
            if (!visit(*message, FetchHeader(check, *message))) {
                return false;
            }
        }
        return true;
    }
    ServerReader reader(check.server, check.timeout);
    for (std::size_t start = 0; start < messages.size(); start += kPipelineDepth) {
        const std::size_t end = std::min(messages.size(), start + kPipelineDepth);
        std::string batch;
        for (std::size_t i = start; i < end; ++i) {
            batch += topCommand(*messages[i]);
            batch += "\r\n";
        }
        if (LineStatus status = check.server.writeBlock(batch); !status.ok()) {
            showCheckError(check, status);
            visit(*messages[start], HeaderOutcome::ConnectionFailed);
            return false;
        }
        // Refused requests are asked again after the batch's replies are all read.
        std::vector<AWorkMsg*> refused;
        for (std::size_t i = start; i < end; ++i) {
            AWorkMsg& message = *messages[i];
            const Attempt attempt = readHeaderReply(check, reader, message);
            if (attempt == Attempt::ConnectionFailed) {
                visit(message, HeaderOutcome::ConnectionFailed);
                return false;
            }
            if (attempt == Attempt::Refused) {
                refused.push_back(&message);
            } else if (!visit(message, outcomeOf(attempt))) {
                return false;
            }
        }
        for (AWorkMsg* message : refused) {
            if (!visit(*message, retryRefused(check, reader, *message))) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace kestrova
