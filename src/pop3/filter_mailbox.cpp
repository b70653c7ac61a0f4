#include "pop3/filter_mailbox.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "core/texts/pop3.h"
#include "pop3/pop3_command.h"

namespace kestrova {

namespace {

enum class Step { Ok, Refused, Failed };

// Sends `command` and reads the first reply line; a multi-line reply's data follows in
// `lines` when `multiLine` and the reply is positive.
class MailboxReader {
  public:
    MailboxReader(Pop3Link& server, const Pop3Context& context, const TypeAccountRecord& account)
        : m_server(server),
          m_context(context),
          m_account(account),
          m_timeout(pop3ServerTimeout(account)) {}

    Step command(std::string_view command, std::string& reply) {
        LineStatus status = m_server.writeLine(command);
        if (status.ok()) {
            status = m_server.readLine(reply, m_timeout);
        }
        if (!status.ok()) {
            return fail(status);
        }
        return replyIsOk(reply) ? Step::Ok : Step::Refused;
    }

    // Reads the data lines of a multi-line reply up to ".", undoing dot-stuffing.
    template <typename Visit>
    Step readData(Visit visit) {
        std::string line;
        for (;;) {
            LineStatus status = m_server.readLine(line, m_timeout);
            if (!status.ok()) {
                return fail(status);
            }
            if (line == ".") {
                return Step::Ok;
            }
            visit(std::string_view(line).substr(!line.empty() && line[0] == '.' ? 1 : 0));
        }
    }

    bool silentFailure() const { return m_silent; }

  private:
    Step fail(const LineStatus& status) {
        m_silent = status.silent;
        if (!status.silent) {
            m_context.ui.showError(std::string(texts::msg::kErrorCheckingInputMessages) +
                                       m_account.Name + "\n" + "\r" + status.text,
                                   std::string(texts::caption::kError));
        }
        return Step::Failed;
    }

    Pop3Link& m_server;
    const Pop3Context& m_context;
    const TypeAccountRecord& m_account;
    std::chrono::milliseconds m_timeout;
    bool m_silent = false;
};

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

}  // namespace

ListOutcome ListMailbox(TPOP3ConnectionState& state, Pop3Link& server, const Pop3Context& context) {
    const TypeAccountRecord& account =
        context.accounts.at(static_cast<std::size_t>(state.AccountIndex));
    MailboxReader reader(server, context, account);
    state.WorkList.clear();
    auto failed = [&] {
        return reader.silentFailure() ? ListOutcome::Stopped : ListOutcome::Failed;
    };

    std::string reply;
    if (reader.command("STAT", reply) != Step::Ok) {
        return failed();
    }
    std::string_view unused;
    if (leadingInteger(firstWord(std::string_view(reply).substr(3), unused)).value_or(0) <= 0) {
        return ListOutcome::Listed;
    }

    if (reader.command("LIST", reply) != Step::Ok) {
        return failed();
    }
    Step step = reader.readData([&](std::string_view line) {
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
    if (step == Step::Ok) {
        step = reader.readData([&](std::string_view line) {
            std::string_view rest;
            std::optional<int> number = leadingInteger(firstWord(line, rest));
            std::string_view idRest;
            std::string_view id = firstWord(rest, idRest);
            for (AWorkMsg& message : state.WorkList) {
                if (number && message.ServerNumber == *number) {
                    message.UniqueId = std::string(id);
                    break;
                }
            }
        });
        if (step != Step::Ok) {
            return failed();
        }
    }
    return ListOutcome::Listed;
}

FilterResult FilterMailbox(TPOP3ConnectionState& state, Pop3Link& server,
                           const Pop3Context& context) {
    const TypeAccountRecord& account =
        context.accounts.at(static_cast<std::size_t>(state.AccountIndex));
    const ProgressRowId row{account.AccountId, '0', false};
    context.ui.setProgressRow(row, std::string(texts::progress::kDownloadingMessagesList));

    state.VisibleCount = 0;
    state.VisibleSize = 0;
    ListOutcome listed = ListMailbox(state, server, context);
    if (listed != ListOutcome::Listed) {
        if (listed == ListOutcome::Failed) {
            context.ui.showError(std::string(texts::msg::kConnectionClosedBecauseOfError),
                                 std::string(texts::caption::kError));
        }
        context.ui.removeProgressRow(row);
        return FilterResult::Failed;
    }

    for (AWorkMsg& message : state.WorkList) {
        message.Visible = true;
        message.VisibleNumber = ++state.VisibleCount;
        state.VisibleSize += message.Size;
    }
    context.ui.removeProgressRow(row);
    return FilterResult::Done;
}

}  // namespace kestrova
