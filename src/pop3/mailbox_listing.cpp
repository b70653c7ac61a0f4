#include "pop3/mailbox_listing.h"

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <thread>
#include <unordered_set>
#include <utility>

#include "core/texts/pop3.h"
#include "pop3/header_cache.h"
#include "pop3/incoming_lists.h"
#include "pop3/mail_check.h"
#include "pop3/pop3_command.h"
#include "pop3/server_reader.h"

namespace kestrova {

namespace {

using Step = ServerReader::Step;

constexpr auto kHeaderRetryPause = std::chrono::milliseconds(500);
// A header beyond this is not judged (it would only be read to be thrown away); the
// message is left on the server like one whose header the server refuses.
constexpr std::size_t kMaxHeaderBytes = 8 * 1024 * 1024;
// How far ahead of the message being settled the sweep looks (cached headers need no
// request, so the window of requests may reach past them), bounding the replies kept.
constexpr std::size_t kLookAhead = 4 * kPipelineDepth;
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
    if (step == Step::Refused && replyStatus(reply) != "-ERR") {
        // A line that is no POP3 reply says the dialogue is out of step, not that the
        // server lacks UIDL: it ends the check like a refused STAT, challenges stay on.
        return ListOutcome::Failed;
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
    // Server numbers are 1..n in order, so a listing line finds its message directly. A
    // number beyond the count (a server out of order, or hostile) goes to a map instead:
    // sizing the table by it would let one listing line claim gigabytes.
    std::vector<AWorkMsg*> byNumber(state.WorkList.size() + 1, nullptr);
    std::map<int, AWorkMsg*> beyondCount;
    for (AWorkMsg& message : state.WorkList) {
        const auto number = static_cast<std::size_t>(message.ServerNumber);
        if (number < byNumber.size()) {
            if (byNumber[number] == nullptr) {
                byNumber[number] = &message;
            }
        } else {
            beyondCount.emplace(message.ServerNumber, &message);
        }
    }
    step = reader.readData([&](std::string_view line) {
        std::string_view rest;
        std::optional<int> number = leadingInteger(firstWord(line, rest));
        if (!number || *number < 1) {
            return;
        }
        AWorkMsg* message = nullptr;
        if (static_cast<std::size_t>(*number) < byNumber.size()) {
            message = byNumber[static_cast<std::size_t>(*number)];
        } else if (const auto found = beyondCount.find(*number); found != beyondCount.end()) {
            message = found->second;
        }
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
    // The text between line breaks goes over in one piece; the next CR and the next LF
    // are each searched for once (memchr), as headers are mostly long runs without either.
    std::size_t nextCr = text.find('\r');
    std::size_t nextLf = text.find('\n');
    const auto nextBreak = [&](std::size_t from) {
        if (nextCr < from) {
            nextCr = text.find('\r', from);
        }
        if (nextLf < from) {
            nextLf = text.find('\n', from);
        }
        return std::min({nextCr, nextLf, text.size()});
    };
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t at = nextBreak(position);
        result.append(text.substr(position, at - position));
        if (at == text.size()) {
            break;
        }
        const char next = at + 1 < text.size() ? text[at + 1] : '\0';
        const bool pair = (text[at] == '\r' && next == '\n') || (text[at] == '\n' && next == '\r');
        result += "\r\n";
        position = at + (pair ? 2 : 1);
    }
    return result;
}

namespace {

enum class Attempt { Read, Refused, Unreadable, ConnectionFailed };

// The outcome of one header request, kept until its message's turn comes.
struct HeaderReply {
    Attempt attempt = Attempt::ConnectionFailed;
    CachedHeader header;  // when read
    LineStatus failure;   // when the connection failed; shown at the message's turn
    bool fromCache = false;
};

HeaderReply connectionFailed(LineStatus failure) {
    HeaderReply reply;
    reply.failure = std::move(failure);
    return reply;
}

// Room for most headers at once, so that joining the lines rarely allocates again.
constexpr std::size_t kUsualHeaderBytes = 4096;

// Reads the reply to one "TOP n 0" already sent, and its data, with the lines joined by
// CR LF as they came (settle() makes every line break CR LF, after the next request is
// out). Nothing is shown.
HeaderReply readHeaderReply(ServerReader& reader) {
    std::string line;
    if (reader.readLine(line) != Step::Ok) {
        return connectionFailed(reader.failure());
    }
    HeaderReply reply;
    if (!replyIsOk(line)) {
        reply.attempt =
            line.find("-ERR") == std::string::npos ? Attempt::Unreadable : Attempt::Refused;
        return reply;
    }
    std::string header;
    header.reserve(kUsualHeaderBytes);
    int lines = 0;
    bool tooBig = false;
    const Step data = reader.readData([&](std::string_view text) {
        if (tooBig || header.size() + text.size() + 2 > kMaxHeaderBytes) {
            tooBig = true;
            return;
        }
        header += text;
        header += "\r\n";
        ++lines;
    });
    if (data != Step::Ok) {
        return connectionFailed(reader.failure());
    }
    if (tooBig) {
        reply.attempt = Attempt::Unreadable;
        return reply;
    }
    reply.attempt = Attempt::Read;
    reply.header.header = std::move(header);
    reply.header.lines = lines;
    return reply;
}

std::string topCommand(const AWorkMsg& message) {
    return "TOP " + std::to_string(message.ServerNumber) + " 0";
}

HeaderReply sendAndRead(MailCheck& check, ServerReader& reader, const AWorkMsg& message) {
    if (LineStatus status = check.server.writeLine(topCommand(message)); !status.ok()) {
        return connectionFailed(std::move(status));
    }
    return readHeaderReply(reader);
}

// The cache this check may use: none when a listed message has no unique id or two
// share one, since then an id does not name one message.
HeaderCache* usableCache(const MailCheck& check) {
    HeaderCache* cache = check.context.headerCache;
    if (cache == nullptr || !cache->enabled() || check.account.AccountId.empty()) {
        return nullptr;
    }
    std::unordered_set<std::string_view> seen;
    seen.reserve(check.state.WorkList.size());
    for (const AWorkMsg& message : check.state.WorkList) {
        if (message.UniqueId.empty() || !seen.insert(message.UniqueId).second) {
            return nullptr;
        }
    }
    return cache;
}

std::optional<HeaderReply> cachedReply(const MailCheck& check, HeaderCache* cache,
                                       const AWorkMsg& message) {
    if (cache == nullptr) {
        return std::nullopt;
    }
    std::optional<CachedHeader> found = cache->find(check.account.AccountId, message.UniqueId);
    if (!found) {
        return std::nullopt;
    }
    HeaderReply reply;
    reply.attempt = Attempt::Read;
    reply.header = std::move(*found);
    reply.fromCache = true;
    return reply;
}

// Gives `message` the outcome of its request: a refused request is asked once more
// after a pause (on a connection with nothing else in flight), a failed connection is
// shown, and a header read from the server is remembered in `cache`.
HeaderOutcome settle(MailCheck& check, ServerReader& reader, HeaderCache* cache, AWorkMsg& message,
                     HeaderReply reply) {
    if (reply.attempt == Attempt::Refused) {
        std::this_thread::sleep_for(kHeaderRetryPause);
        reply = sendAndRead(check, reader, message);
        if (reply.attempt == Attempt::Refused) {
            reply.attempt = Attempt::Unreadable;
        }
    }
    switch (reply.attempt) {
        case Attempt::Read:
            if (!reply.fromCache) {
                reply.header.header = normalizeLineEnds(reply.header.header);
                if (cache != nullptr) {
                    cache->store(check.account.AccountId, message.UniqueId, reply.header);
                }
            }
            message.Header = std::move(reply.header.header);
            message.HeaderLines = reply.header.lines;
            return HeaderOutcome::Read;
        case Attempt::ConnectionFailed:
            showCheckError(check, reply.failure);
            return HeaderOutcome::ConnectionFailed;
        default:
            return HeaderOutcome::Unreadable;
    }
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

// Still one request at a time, but the next one goes out as soon as a header has been
// read whole, before that header is settled and visited, so that the server prepares
// the next reply while this one is handled. After any other reply nothing goes out
// ahead: a refused request is asked again with nothing in flight, and a connection out
// of step is not written to. When `visit` ends the sweep a request may still be on its
// way; the check then ends and the connection is closed.
bool sweepOneAtATime(MailCheck& check, HeaderCache* cache, const std::vector<AWorkMsg*>& messages,
                     const HeaderVisit& visit) {
    ServerReader reader(check.server, check.timeout);
    bool requested = false;            // the request of the message at `position` is out
    std::optional<HeaderReply> ahead;  // its reply when the cache gave it or the send failed
    for (std::size_t position = 0; position < messages.size(); ++position) {
        AWorkMsg& message = *messages[position];
        std::optional<HeaderReply> reply;
        if (requested) {
            reply = readHeaderReply(reader);
            requested = false;
        } else if (ahead) {
            reply = std::move(ahead);
            ahead.reset();
        } else {
            reply = cachedReply(check, cache, message);
            if (!reply) {
                reply = sendAndRead(check, reader, message);
            }
        }
        if (reply->attempt == Attempt::Read && position + 1 < messages.size()) {
            const AWorkMsg& next = *messages[position + 1];
            ahead = cachedReply(check, cache, next);
            if (!ahead) {
                if (LineStatus status = check.server.writeLine(topCommand(next)); status.ok()) {
                    requested = true;
                } else {
                    ahead = connectionFailed(std::move(status));
                }
            }
        }
        const HeaderOutcome outcome = settle(check, reader, cache, message, std::move(*reply));
        if (!visit(message, outcome) || outcome == HeaderOutcome::ConnectionFailed) {
            return false;
        }
    }
    return true;
}

// Up to kPipelineDepth requests in flight, yet every message is settled and visited in
// the order of `messages`, as one request at a time would: replies that arrive ahead of
// their turn are kept, and before a refused request is asked again every reply still in
// flight is read and kept, so that the retry's reply is the next one.
bool sweepPipelined(MailCheck& check, HeaderCache* cache, const std::vector<AWorkMsg*>& messages,
                    const HeaderVisit& visit) {
    ServerReader reader(check.server, check.timeout);
    const std::size_t count = messages.size();
    std::vector<std::optional<HeaderReply>> replies(count);
    std::deque<std::size_t> inFlight;  // positions whose reply is still to be read, oldest first
    std::size_t next = 0;              // the first position neither requested nor looked up
    bool sending = true;               // false once the connection failed

    const auto readOldest = [&] {
        const std::size_t position = inFlight.front();
        inFlight.pop_front();
        replies[position] = readHeaderReply(reader);
        if (replies[position]->attempt == Attempt::ConnectionFailed) {
            sending = false;
            inFlight.clear();  // the positions after it are never reached
        }
    };

    for (std::size_t position = 0; position < count; ++position) {
        std::string batch;
        std::vector<std::size_t> requested;
        while (sending && next < count && inFlight.size() + requested.size() < kPipelineDepth &&
               next < position + kLookAhead) {
            if (std::optional<HeaderReply> cached = cachedReply(check, cache, *messages[next])) {
                replies[next] = std::move(cached);
            } else {
                batch += topCommand(*messages[next]);
                batch += "\r\n";
                requested.push_back(next);
            }
            ++next;
        }
        if (!requested.empty()) {
            if (LineStatus status = check.server.writeBlock(batch); !status.ok()) {
                replies[requested.front()] = connectionFailed(std::move(status));
                sending = false;
            } else {
                inFlight.insert(inFlight.end(), requested.begin(), requested.end());
            }
        }
        if (!replies[position] && !inFlight.empty()) {
            readOldest();
        }
        HeaderReply reply =
            replies[position] ? std::move(*replies[position]) : connectionFailed(reader.failure());
        replies[position].reset();
        if (reply.attempt == Attempt::Refused) {
            while (!inFlight.empty()) {
                readOldest();
            }
        }
        AWorkMsg& message = *messages[position];
        const HeaderOutcome outcome = settle(check, reader, cache, message, std::move(reply));
        if (!visit(message, outcome) || outcome == HeaderOutcome::ConnectionFailed) {
            return false;
        }
    }
    return true;
}

}  // namespace

HeaderOutcome FetchHeader(MailCheck& check, AWorkMsg& message) {
    ServerReader reader(check.server, check.timeout);
    return settle(check, reader, nullptr, message, sendAndRead(check, reader, message));
}

bool FetchHeaders(MailCheck& check, const std::vector<AWorkMsg*>& messages,
                  const HeaderVisit& visit) {
    if (messages.empty()) {
        return true;
    }
    if (!check.state.CapabilitiesKnown && messages.size() >= kWorthAskingCapabilities) {
        if (!askCapabilities(check)) {
            visit(*messages.front(), HeaderOutcome::ConnectionFailed);
            return false;
        }
    }
    HeaderCache* cache = usableCache(check);
    if (!check.state.ServerPipelining) {
        return sweepOneAtATime(check, cache, messages, visit);
    }
    return sweepPipelined(check, cache, messages, visit);
}

}  // namespace kestrova
