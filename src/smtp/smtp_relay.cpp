#include "smtp/smtp_relay.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <string_view>

#include "core/texts.h"
#include "platform/net_tcp_client.h"

namespace kestrova {

namespace {

struct RelayState {
    std::unique_ptr<SocketConnection> server;
    bool inData = false;  // between an accepted DATA and the lone "." line
};

std::string upperVerb(std::string_view line) {
    auto end = line.find(' ');
    std::string verb(line.substr(0, end));
    std::transform(verb.begin(), verb.end(), verb.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return verb;
}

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
        if (i > 0 && line.size() >= 4) {
            std::string keyword = upperVerb(line.substr(4));
            if (std::find(kHidden.begin(), kHidden.end(), keyword) != kHidden.end()) {
                continue;
            }
        }
        kept.push_back(line);
    }
    std::string reply;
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
    std::string reply;
    std::vector<std::string> lines;
    LineStatus status = server.writeLine("EHLO localhost");
    if (status.ok()) {
        status = readReply(server, reply, lines);
    }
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
    ConnectionSettings settings = smtpListenerSettings();
    settings.timeout = serverTimeout(account);
    Security security = account.SMTPSecurity;
    ConnectResult connected =
        connectServer(account.SMTPServerAddress, account.SMTPServerPort, security, settings,
                      settings.timeout, TlsOptions{account.SMTPVerifyCert, context.tlsCaFile});
    LineStatus status = connected.status;
    std::string greeting;
    if (status.ok()) {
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
        if (status.ok() && security == Security::StartTls && isPositive(greeting)) {
            status = startTls(*server, account, context);
        }
        if (status.ok()) {
            status = client.connection().writeBlock(greeting);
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
    status = server.writeLine(line);
    if (status.ok() && state->inData) {
        if (line != ".") {
            return;
        }
        state->inData = false;
    }
    std::string reply;
    std::vector<std::string> lines;
    if (status.ok()) {
        status = readReply(server, reply, lines);
    }
    if (!status.ok()) {
        showTransferError(context, account, status);
        client.connection().close();
        return;
    }
    const std::string verb = upperVerb(line);
    if (verb == "EHLO" && isPositive(reply)) {
        reply = filterEhloReply(lines);
    } else if (verb == "DATA" && reply.starts_with("354")) {
        state->inData = true;
    }
    status = client.connection().writeBlock(reply);
    if (!status.ok() || verb == "QUIT") {
        client.connection().close();
    }
}

void onDisconnect(const SmtpRelayContext& context, AcceptedConnection& client) {
    client.setStopHook({});
    if (auto* state = client.state<RelayState>(); state != nullptr && state->server) {
        state->server->detachTrace();
        state->server->close();
        state->server.reset();
    }
    client.setState(nullptr);
    if (context.afterSession) {
        context.afterSession(client.tag());
    }
}

}  // namespace

ListenerEvents makeSmtpRelayEvents(std::shared_ptr<const SmtpRelayContext> context) {
    ListenerEvents events;
    events.onConnect = [context](AcceptedConnection& client) { onConnect(*context, client); };
    events.onExecute = [context](AcceptedConnection& client) { onExecute(*context, client); };
    events.onDisconnect = [context](AcceptedConnection& client) { onDisconnect(*context, client); };
    return events;
}

ConnectionSettings smtpListenerSettings() {
    return ConnectionSettings{};
}

}  // namespace kestrova
