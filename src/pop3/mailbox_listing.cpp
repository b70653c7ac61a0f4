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

HeaderOutcome FetchHeader(MailCheck& check, AWorkMsg& message) {
    ServerReader reader(check.server, check.timeout);
    const std::string command = "TOP " + std::to_string(message.ServerNumber) + " 0";
    for (int attempt = 1; attempt <= kHeaderAttempts; ++attempt) {
        std::string reply;
        const Step step = reader.command(command, reply);
        if (step == Step::Failed) {
            showCheckError(check, reader.failure());
            return HeaderOutcome::ConnectionFailed;
        }
        if (step == Step::Ok) {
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
                return HeaderOutcome::ConnectionFailed;
            }
            if (tooBig) {
                return HeaderOutcome::Unreadable;
            }
            message.Header = normalizeLineEnds(header);
            message.HeaderLines = lines;
            return HeaderOutcome::Read;
        }
        if (reply.find("-ERR") == std::string::npos) {
            return HeaderOutcome::Unreadable;
        }
        if (attempt < kHeaderAttempts) {
            std::this_thread::sleep_for(kHeaderRetryPause);
        }
    }
    return HeaderOutcome::Unreadable;
}

}  // namespace kestrova
