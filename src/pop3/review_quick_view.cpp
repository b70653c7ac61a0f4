/*
 * Serves a quick-view request from the review window: PerformQuickView picks a POP3 command by
 * message size, runs it on the session's connection and passes the text to the window or to an
 * external program. Request number, size, progress and result travel through ReviewExchange.
 * Unless reading fails, an accepted reply is read to its closing "." line, which leaves the
 * connection ready for the next command. The request goes back to 0 last, once the result or the
 * error has been dealt with.
 */
#include "pop3/review_quick_view.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "core/texts/pop3.h"
#include "platform/data_directory.h"
#include "platform/desktop_open.h"
#include "platform/quick_view_file.h"
#include "platform/review_exchange.h"
#include "pop3/mail_check.h"
#include "pop3/quarantine_store.h"

namespace kestrova {
namespace {

struct DownloadCommand {
    std::string line;
    bool partial = false;  // TOP: the progress counts body lines
};

// What to send for a message of `sizeKb` KiB, or nothing (the user said no, or the
// message is too big to be shown at all).
std::optional<DownloadCommand> chooseDownload(MailCheck& check, int number, int sizeKb) {
    const TypeQuickViewRecord& options = check.options.quickView;
    UserInterface& ui = check.context.ui;
    const std::string whole = "RETR " + std::to_string(number);
    // The limits are inclusive and tested in rising order. With Size1 = 50 and Size2 = 200, a
    // message of 50 KiB is fetched without asking, one of 51 to 200 KiB needs a yes, and one of
    // 201 KiB gets the notice or a TOP.
    if (sizeKb <= options.Size1) {
        return DownloadCommand{whole, false};
    }
    if (sizeKb <= options.Size2) {
        if (ui.askQuestion(std::string(texts::msg::kDownloadMessageForQuickView),
                           std::string(texts::caption::kConfirmation), QuestionButtons::YesNo)) {
            return DownloadCommand{whole, false};
        }
        return std::nullopt;
    }
    if (options.DontShowAtAll) {
        ui.showMessage(MessageIcon::Information,
                       std::string(texts::msg::kMessageTooBigForQuickView),
                       std::string(texts::caption::kInformation));
        return std::nullopt;
    }
    return DownloadCommand{
        "TOP " + std::to_string(number) + " " + std::to_string(options.FirstRows), true};
}

bool statusIsOk(std::string_view reply) {
    // Four characters hold "+OK" and the blank after it: "+OK 512 octets" gives "+OK " and matches
    // once trimmed, while "+OKAY" gives "+OKA" and does not.
    std::string_view start = reply.substr(0, 4);
    while (!start.empty() && static_cast<unsigned char>(start.back()) <= ' ') {
        start.remove_suffix(1);
    }
    while (!start.empty() && static_cast<unsigned char>(start.front()) <= ' ') {
        start.remove_prefix(1);
    }
    return start == "+OK";
}

struct Download {
    bool ok = false;  // the text is whole
    std::string text;
    std::string error;    // the connection's failure or the server's refusal
    bool silent = false;  // our own side ended the connection: nothing to show
};

// `total` must not be 0, as it divides. 1536 of 3072 bytes gives 50; the cap at 100 covers a reply
// longer than estimated.
void setPercent(ReviewExchange& exchange, std::int64_t done, std::int64_t total) {
    exchange.quickViewPercent = static_cast<int>(std::min<std::int64_t>(100, done * 100 / total));
}

Download download(MailCheck& check, ReviewExchange& exchange, const DownloadCommand& command,
                  int sizeKb) {
    Download result;
    Pop3Link& server = check.server;
    // Text read before a failure stays in the result, but `ok` is still false, so the caller shows
    // none of it.
    auto failed = [&](const LineStatus& status) {
        result.error = status.text;
        result.silent = status.silent;
        return result;
    };
    if (LineStatus status = server.writeLine(command.line); !status.ok()) {
        return failed(status);
    }
    std::string reply;
    if (LineStatus status = server.readLine(reply, check.timeout); !status.ok()) {
        return failed(status);
    }
    // A refusal is a single line with no text after it, so nothing is left unread; `silent` stays
    // false and the user sees the reply.
    if (!statusIsOk(reply)) {
        result.error = reply;
        return result;
    }
    const int firstRows = check.options.quickView.FirstRows;
    // The unit follows the command: body lines for TOP, bytes for RETR (3 KiB gives 3072). Without
    // a positive FirstRows or size, 100 lines or Size1 KiB stand in; if the total is still 0, the
    // percentage is left alone.
    const std::int64_t total =
        command.partial ? (firstRows > 0 ? firstRows : 100)
                        : std::int64_t{sizeKb > 0 ? sizeKb : check.options.quickView.Size1} * 1024;
    std::int64_t done = 0;
    bool inBody = false;
    for (std::string line;;) {
        if (LineStatus status = server.readLine(line, check.timeout); !status.ok()) {
            return failed(status);
        }
        if (line == ".") {
            break;
        }
        result.text += line;
        result.text += "\r\n";
        if (!command.partial) {
            done += static_cast<std::int64_t>(line.size()) + 2;
        } else if (inBody) {
            ++done;
        } else {
            // The first empty line ends the header and is not counted itself: with FirstRows = 20,
            // five lines after it give 25 percent.
            inBody = line.empty();
        }
        if (total > 0) {
            setPercent(exchange, done, total);
        }
    }
    result.text += "\r\n.\r\n";
    result.ok = true;
    return result;
}

void showText(MailCheck& check, ReviewExchange& exchange, std::string text) {
    const TypeQuickViewRecord& options = check.options.quickView;
    if (!options.ExternalViewer) {
        exchange.setQuickViewResult({std::move(text), false});
        return;
    }
    QuarantineContext& quarantine = check.lists.quarantine;
    const auto file = WriteQuickViewFile(quarantine.dir.temp(), text, options.FileExtention,
                                         quarantine.random, check.lists.now());
    // A file that could not be written is passed over: there is nothing to open.
    if (!file) {
        return;
    }
    if (check.context.openFile) {
        check.context.openFile(*file);
    } else {
        OpenWithDesktop(*file);
    }
    // The text is left empty because the viewer reads it from the file.
    exchange.setQuickViewResult({{}, true});
}

void showFailure(MailCheck& check, const std::string& error) {
    check.context.ui.showError(std::string(texts::msg::kCantDownloadForQuickView) + "\r\n" + error,
                               std::string(texts::caption::kError));
}

}  // namespace

void PerformQuickView(MailCheck& check, ReviewExchange& exchange) {
    const int number = exchange.quickViewRequest;
    exchange.quickViewPercent = 0;
    try {
        const int sizeKb = exchange.quickViewSizeKb;
        if (const auto command = chooseDownload(check, number, sizeKb)) {
            Download result = download(check, exchange, *command, sizeKb);
            if (result.ok) {
                showText(check, exchange, std::move(result.text));
            } else if (!result.silent) {
                showFailure(check, result.error);
            }
        }
    } catch (const std::exception& error) {
        showFailure(check, error.what());
    }
    // This stands after the try block so that a declined question, a refusal or a caught exception
    // clears the request too.
    exchange.quickViewRequest = 0;
}

}  // namespace kestrova
