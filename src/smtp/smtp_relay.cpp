/*
 * Stands between a mail client and the account's real SMTP server, passing commands and replies
 * through while keeping its own picture of the envelope. Connecting opens the server side and
 * stores a RelayState on the client connection; each later execute event handles one command, or
 * one whole message text once DATA has been accepted. The stage set from the server's replies
 * decides which of the two happens. Disconnecting releases the server connection and writes out
 * pending sent-list changes. The listener's tag selects the account throughout, so it must be a
 * valid index into the account table.
 */
#include "smtp/smtp_relay.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <string_view>

#include "core/texts.h"
#include "headers/email_address.h"
#include "platform/net_tcp_client.h"
#include "pop3/sent_list.h"

namespace kestrova {

namespace {

// Where the client is in its dialogue.
enum class Stage {
    Idle,               // before a message
    SenderAccepted,     // MAIL accepted
    RecipientAccepted,  // at least one RCPT accepted
    Header,             // DATA accepted: the header is being buffered
    Body,               // the header has passed: data up to the lone "." line
    Quit,               // QUIT sent
};

// Data for the server is gathered up to this size before it is written.
constexpr std::size_t kServerWriteChunk = 65536;

// One session's memory between events. It owns the server connection, while the client's stop hook
// holds only a raw pointer to it, so the hook must be cleared before the connection is released.
struct RelayState {
    std::unique_ptr<SocketConnection> server;
    Stage stage = Stage::Idle;
    OutgoingMessage message;
    int messageCount = 0;
    // It carries no CR LF after its last line; passHeader adds that one.
    std::string header;    // the buffered header, lines joined by CR LF
    std::string outgoing;  // message text not yet written to the server
};

std::string upperVerb(std::string_view line) {
    auto end = line.find(' ');
    std::string verb(line.substr(0, end));
    std::transform(verb.begin(), verb.end(), verb.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return verb;
}

// The account holds minutes: 2 gives 120000 ms, while zero and negative values both give 0. The
// multiplication is done in 64 bits so that a large setting does not overflow.
std::chrono::milliseconds serverTimeout(const TypeAccountRecord& account) {
    return std::chrono::milliseconds(
        account.SMTPServerTimeout > 0 ? std::int64_t{account.SMTPServerTimeout} * 60000 : 0);
}

// One complete reply: every "ddd-" continuation line up to the "ddd " line, each line
// followed by CR LF in `reply`; `lines` gets them without line ends.
LineStatus readReply(SocketConnection& server, std::string& reply,
                     std::vector<std::string>& lines) {
    reply.clear();
    lines.clear();
    for (;;) {
        std::string line;
        LineStatus status = server.readLine(line);
        if (!status.ok()) {
            return status;
        }
        reply += line;
        reply += "\r\n";
        lines.push_back(line);
        // A line too short to have a fourth character also ends the reply, since waiting for more
        // could block. "250-SIZE 1000" continues, "250 OK" ends.
        if (line.size() < 4 || line[3] != '-') {
            return status;
        }
    }
}

// The EHLO reply without the extensions the line-by-line relay does not pass on.
std::string filterEhloReply(const std::vector<std::string>& lines) {
    static constexpr std::array<std::string_view, 4> kHidden = {"STARTTLS", "PIPELINING",
                                                                "CHUNKING", "BINARYMIME"};
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // The first line holds the server's name, not an extension, so it is kept even if it
        // matches a hidden keyword.
        if (i > 0 && line.size() >= 4) {
            std::string keyword = upperVerb(line.substr(4));
            if (std::find(kHidden.begin(), kHidden.end(), keyword) != kHidden.end()) {
                continue;
            }
        }
        kept.push_back(line);
    }
    std::string reply;
    // Separators are set again because the last line may have been dropped. "250-host", "250-SIZE
    // 1000", "250 STARTTLS" becomes "250-host", "250 SIZE 1000"; keeping the old "-" would leave
    // the client waiting for another line.
    for (std::size_t i = 0; i < kept.size(); ++i) {
        std::string line = kept[i];
        if (line.size() >= 4) {
            line[3] = i + 1 < kept.size() ? '-' : ' ';
        }
        reply += line + "\r\n";
    }
    return reply;
}

bool isPositive(const std::string& reply) {
    return !reply.empty() && reply[0] == '2';
}

// Secures a plain connection with STARTTLS before the client's dialogue begins.
LineStatus startTls(SocketConnection& server, const TypeAccountRecord& account,
                    const SmtpRelayContext& context) {
    // This exchange stays between relay and server. The client later sends its own EHLO over the
    // secured connection and sees only that answer.
    std::string reply;
    std::vector<std::string> lines;
    LineStatus status = server.writeLine("EHLO localhost");
    if (status.ok()) {
        status = readReply(server, reply, lines);
    }
    // A refusal is not a connection error, so it is turned into one carrying the server's reply as
    // the text that onConnect shows.
    if (status.ok() && !isPositive(reply)) {
        return {LineError::Failed, reply, false};
    }
    if (status.ok()) {
        status = server.writeLine("STARTTLS");
    }
    if (status.ok()) {
        status = readReply(server, reply, lines);
    }
    if (status.ok() && !isPositive(reply)) {
        return {LineError::Failed, reply, false};
    }
    if (status.ok()) {
        status = server.upgradeToTls(account.SMTPServerAddress,
                                     TlsOptions{account.SMTPVerifyCert, context.tlsCaFile});
    }
    return status;
}

// Setting and removing a row must use the same id, so every caller builds it here; the row is per
// account, not per connection.
ProgressRowId progressRow(const TypeAccountRecord& account) {
    return ProgressRowId{account.AccountId, '1', false};
}

void showTransferError(const SmtpRelayContext& context, const TypeAccountRecord& account,
                       const LineStatus& status) {
    if (status.silent || status.error == LineError::Closed) {
        return;
    }
    context.ui.showError(std::string(texts::msg::kCantTransferDataSmtp) + account.Name + "\n\r" +
                         status.text);
}

void onConnect(const SmtpRelayContext& context, AcceptedConnection& client) {
    const TypeAccountRecord& account = context.accounts.at(static_cast<std::size_t>(client.tag()));
    context.ui.setProgressRow(progressRow(account), std::string(texts::progress::kConnecting), "");
    ConnectionSettings settings = smtpListenerSettings();
    settings.timeout = serverTimeout(account);
    Security security = account.SMTPSecurity;
    ConnectResult connected =
        connectServer(account.SMTPServerAddress, account.SMTPServerPort, security, settings,
                      settings.timeout, TlsOptions{account.SMTPVerifyCert, context.tlsCaFile});
    LineStatus status = connected.status;
    std::string greeting;
    if (status.ok()) {
        // State and stop hook are in place before the first blocking read, so a stop that comes
        // while the server is slow to greet can interrupt it.
        auto state = std::make_shared<RelayState>();
        state->server = std::move(connected.connection);
        SocketConnection* server = state->server.get();
        client.setState(state);
        client.setStopHook([server] { server->interrupt(); });
        if (context.options.general.SaveDebugInfo && context.trace) {
            server->attachTrace(context.trace, "SMTP " + account.Name);
        }
        std::vector<std::string> lines;
        status = readReply(*server, greeting, lines);
        // A greeting that is not 2xx, such as "554 no service", skips STARTTLS and is passed on as
        // it is, so the client learns of the refusal from the server's own words.
        if (status.ok() && security == Security::StartTls && isPositive(greeting)) {
            status = startTls(*server, account, context);
        }
        if (status.ok()) {
            status = client.connection().writeBlock(greeting);
            // A failed write here concerns the client, not the server, so it ends the session
            // without the server error message below.
            if (!status.ok()) {
                client.connection().close();
                return;
            }
        }
    }
    if (!status.ok()) {
        if (!status.silent && !context.options.general.NotShowConnectionError) {
            context.ui.showError(std::string(texts::msg::kCantConnectToSmtpServer) +
                                 account.SMTPServerAddress + "\r\n" + status.text);
        }
        client.connection().close();
    }
}

// The argument of a command: what follows its first ":" (MAIL FROM:, RCPT TO:), trimmed.
std::string_view commandArgument(std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return {};
    }
    std::string_view argument = line.substr(colon + 1);
    while (!argument.empty() && (argument.front() == ' ' || argument.front() == '\t')) {
        argument.remove_prefix(1);
    }
    while (!argument.empty() && (argument.back() == ' ' || argument.back() == '\t')) {
        argument.remove_suffix(1);
    }
    return argument;
}

// The recipient of an RCPT command: the address in its path, or the path itself
// without angle brackets (e.g. "postmaster").
std::string recipientOf(std::string_view line) {
    std::string_view argument = commandArgument(line);
    if (!argument.empty() && argument.front() == '<') {
        // For "<postmaster> NOTIFY=NEVER" the ">" is at index 11, so 10 characters from index 1
        // give "postmaster". If ">" is absent, everything after "<" is taken.
        const std::size_t close = argument.find('>');
        argument = argument.substr(
            1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    } else {
        argument = argument.substr(0, argument.find(' '));
    }
    std::string address = ExtractEmailAddress(argument);
    return address.empty() ? std::string(argument) : address;
}

void registerSentMessage(const SmtpRelayContext& context, const OutgoingMessage& message) {
    if (context.outgoing == nullptr || message.Recipients.empty()) {
        return;
    }
    SentList& sent = context.outgoing->sentList;
    {
        // The inner block keeps all recipients of a message under one hold of the lock and gives
        // it up before the flush.
        auto held = sent.lock();
        for (const std::string& recipient : message.Recipients) {
            sent.AddSentRecord("", message.MessageId, message.EnvelopeSender, recipient, false);
        }
    }
    sent.FlushSentList();
}

// Hands the buffered header to the outgoing processing and queues it for the server.
void passHeader(const SmtpRelayContext& context, RelayState& state, bool process) {
    if (process && context.outgoing != nullptr) {
        ProcessOutgoingHeader(*context.outgoing, state.message, state.header);
    } else {
        // Without processing, the final recipients are the accepted envelope ones, so a message
        // with an oversized header is still registered as sent.
        state.message.Recipients.clear();
        for (const std::string& recipient : state.message.EnvelopeRecipients) {
            if (!recipient.empty()) {
                state.message.Recipients.push_back(recipient);
            }
        }
    }
    // A message that begins with a blank line has no header, and a line end added here would put
    // an extra blank line in front of its text.
    if (!state.header.empty()) {
        state.outgoing += state.header;
        state.outgoing += "\r\n";
    }
    state.header.clear();
    state.stage = Stage::Body;
}

// Takes one line of message text; true when it was the lone "." line that ends it.
bool takeDataLine(const SmtpRelayContext& context, RelayState& state, const std::string& line) {
    if (state.stage == Stage::Header) {
        if (line == ".") {
            // The text ended without a blank line. The header is still processed, and control
            // falls through so that the "." itself is queued after it.
            passHeader(context, state, true);
        } else if (line.empty()) {
            passHeader(context, state, true);
            state.outgoing += "\r\n";
            return false;
        } else if (state.header.size() + line.size() + 2 > kMaxOutgoingHeader) {
            // The 2 counts the joining CR LF. With 1048500 characters buffered, a line of 74 still
            // fits exactly, while one of 80 makes 1048582 and releases the header unprocessed;
            // that line then follows below as ordinary text.
            passHeader(context, state, false);
        } else {
            if (!state.header.empty()) {
                state.header += "\r\n";
            }
            state.header += line;
            return false;
        }
    }
    state.outgoing += line;
    state.outgoing += "\r\n";
    return line == ".";
}

// Relays the message text up to its lone "." line, then the server's reply to it.
LineStatus relayMessageText(const SmtpRelayContext& context, const TypeAccountRecord& account,
                            AcceptedConnection& client, RelayState& state, std::string line) {
    SocketConnection& server = *state.server;
    for (;;) {
        const bool ended = takeDataLine(context, state, line);
        // The size is checked after a whole line is added, so a block can exceed the limit but
        // never splits a line. While the header is buffered, outgoing stays empty and nothing is
        // written; the end line forces out the remainder, without which the server would not
        // reply.
        if (ended || state.outgoing.size() >= kServerWriteChunk) {
            LineStatus status = server.writeBlock(state.outgoing);
            state.outgoing.clear();
            if (!status.ok()) {
                return status;
            }
        }
        if (ended) {
            break;
        }
        LineStatus status = client.connection().readLine(line);
        if (!status.ok()) {
            // The client left in mid-message. Its side is closed here and its failure is not
            // handed back; text still queued is not written, so the server gets no end line for
            // the incomplete message.
            client.connection().close();
            return LineStatus{};
        }
    }
    std::string reply;
    std::vector<std::string> lines;
    LineStatus status = readReply(server, reply, lines);
    if (!status.ok()) {
        return status;
    }
    // Registration has to come before the recipients are cleared below, and it happens before the
    // client hears of the success. After a refusal the progress row stays until the next message
    // or the disconnect.
    if (isPositive(reply)) {
        registerSentMessage(context, state.message);
        context.ui.removeProgressRow(progressRow(account));
    }
    state.stage = Stage::Idle;
    // EnvelopeSender is left alone on purpose: a following MAIL with a null sender falls back to
    // it.
    state.message.EnvelopeRecipients.clear();
    state.message.Recipients.clear();
    state.message.MessageId.clear();
    return client.connection().writeBlock(reply);
}

// Follows the envelope by the command's verb and the server's reply to it.
void trackCommand(const SmtpRelayContext& context, const TypeAccountRecord& account,
                  RelayState& state, std::string_view verb, const std::string& line,
                  const std::string& reply) {
    const bool accepted = isPositive(reply);
    OutgoingMessage& message = state.message;
    if (verb == "MAIL") {
        if (!accepted) {
            state.stage = Stage::Idle;
            return;
        }
        // A null sender ("<>") keeps the sender of the previous message.
        std::string sender = ExtractEmailAddress(commandArgument(line));
        // The old sender is copied out before clear() wipes the message.
        if (sender.empty()) {
            sender = message.EnvelopeSender;
        }
        message.clear();
        message.EnvelopeSender = std::move(sender);
        state.stage = Stage::SenderAccepted;
        ++state.messageCount;
        context.ui.setProgressRow(progressRow(account),
                                  std::string(texts::progress::kSendingMessage),
                                  std::to_string(state.messageCount));
    } else if (verb == "RCPT") {
        // The stage check ignores a recipient accepted outside a message. After replies 250, 550
        // and 250 to three RCPT commands, the list holds the first and third.
        if (accepted &&
            (state.stage == Stage::SenderAccepted || state.stage == Stage::RecipientAccepted)) {
            message.EnvelopeRecipients.push_back(recipientOf(line));
            state.stage = Stage::RecipientAccepted;
        }
    } else if (verb == "DATA") {
        // 354 is an intermediate reply, so the 2xx test does not apply. From here the client's
        // next line is message text, not a command.
        if (reply.starts_with("354")) {
            state.stage = Stage::Header;
            state.header.clear();
            state.outgoing.clear();
        } else {
            state.stage = Stage::Idle;
        }
    } else if (verb == "RSET" || verb == "HELO" || verb == "EHLO") {
        if (accepted) {
            state.stage = Stage::Idle;
            message.EnvelopeRecipients.clear();
        }
    } else if (verb == "QUIT") {
        state.stage = Stage::Quit;
    }
}

void onExecute(const SmtpRelayContext& context, AcceptedConnection& client) {
    auto* state = client.state<RelayState>();
    if (state == nullptr || !state->server) {
        client.connection().close();
        return;
    }
    const TypeAccountRecord& account = context.accounts.at(static_cast<std::size_t>(client.tag()));
    SocketConnection& server = *state->server;
    std::string line;
    LineStatus status = client.connection().readLine(line);
    if (!status.ok()) {
        client.connection().close();
        return;
    }
    // Once DATA is accepted, the line just read is the first line of text, and the call stays in
    // the relay loop until the message ends. Treating it as a command would wait for a reply the
    // server does not send.
    if (state->stage == Stage::Header || state->stage == Stage::Body) {
        status = relayMessageText(context, account, client, *state, std::move(line));
        if (!status.ok()) {
            showTransferError(context, account, status);
            client.connection().close();
        }
        return;
    }
    status = server.writeLine(line);
    std::string reply;
    std::vector<std::string> lines;
    if (status.ok()) {
        status = readReply(server, reply, lines);
    }
    const std::string verb = upperVerb(line);
    if (!status.ok()) {
        // Many servers drop the connection on QUIT, and the client is leaving anyway, so this
        // failure is not worth a message.
        if (verb != "QUIT") {
            showTransferError(context, account, status);
        }
        client.connection().close();
        return;
    }
    // Only the client's copy is filtered; a refused EHLO lists no extensions and passes unchanged.
    if (verb == "EHLO" && isPositive(reply)) {
        reply = filterEhloReply(lines);
    }
    trackCommand(context, account, *state, verb, line, reply);
    status = client.connection().writeBlock(reply);
    if (!status.ok() || verb == "QUIT") {
        client.connection().close();
    }
}

void onDisconnect(const SmtpRelayContext& context, AcceptedConnection& client) {
    const TypeAccountRecord& account = context.accounts.at(static_cast<std::size_t>(client.tag()));
    context.ui.removeProgressRow(progressRow(account));
    // The hook goes first because it points at the connection released just below; called after
    // that, it would use freed memory.
    client.setStopHook({});
    // When connecting failed no state was ever stored, so there is nothing to release, yet the
    // steps after this still run.
    if (auto* state = client.state<RelayState>(); state != nullptr && state->server) {
        state->server->detachTrace();
        state->server->close();
        state->server.reset();
    }
    client.setState(nullptr);
    if (context.outgoing != nullptr && context.outgoing->sentList.changed()) {
        context.outgoing->sentList.FlushSentList();
    }
    if (context.afterSession) {
        context.afterSession(client.tag());
    }
}

}  // namespace

ListenerEvents makeSmtpRelayEvents(std::shared_ptr<const SmtpRelayContext> context) {
    ListenerEvents events;
    // Each handler holds its own shared pointer, so the context lives as long as any of them. It
    // is dereferenced unchecked and must not be null.
    events.onConnect = [context](AcceptedConnection& client) { onConnect(*context, client); };
    events.onExecute = [context](AcceptedConnection& client) { onExecute(*context, client); };
    events.onDisconnect = [context](AcceptedConnection& client) { onDisconnect(*context, client); };
    return events;
}

ConnectionSettings smtpListenerSettings() {
    return ConnectionSettings{};
}

}  // namespace kestrova
