/*
 * Runs one mail client's POP3 session against the real server, with the mailbox check inserted at
 * login. Each client line is recorded, then either answered from the work list or relayed with its
 * message number translated to the server's. The server's reply moves the session to a phase that
 * decides whether more lines must be copied. A successful login runs the filter before the client
 * sees the reply, so later commands find a numbered list. The session thread does all of this;
 * only the interrupt path may come from another thread, and a mutex guards the server link for it.
 */
#include "pop3/pop3_session.h"

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "core/texts/pop3.h"
#include "pop3/filter_mailbox.h"
#include "pop3/pop3_command.h"

namespace kestrova {

namespace {

using namespace std::chrono_literals;

// A capability list is passed on whole up to about this size, and in pieces beyond.
constexpr std::size_t kCopyChunk = 65536;

// Takes the place of the real command word in LastCommand, so that processReply can tell a reply
// followed by a list from a single-line one.
constexpr std::string_view kListNoParam = "LIST_NO_PARAM";

// Compares exactly, so the word must already be in upper case. A word outside this table is
// refused by the session itself and does not reach the server.
bool isKnownCommand(std::string_view word) {
    static constexpr std::string_view kCommands[] = {"QUIT", "STAT", "LIST", "RETR", "DELE",
                                                     "NOOP", "RSET", "TOP",  "UIDL", "USER",
                                                     "PASS", "APOP", "CAPA", "AUTH"};
    for (std::string_view command : kCommands) {
        if (word == command) {
            return true;
        }
    }
    return false;
}

// Runs of blanks produce no empty words: "3  10" gives "3" and "10". The results are views into
// `text`, which must outlive them.
std::vector<std::string_view> splitWords(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        std::size_t end = text.find(' ', at);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        words.push_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}

}  // namespace

Pop3Session::Pop3Session(const Pop3Context& context, std::unique_ptr<Pop3Link> client,
                         int accountIndex)
    : m_context(context), m_client(std::move(client)) {
    m_state.AccountIndex = accountIndex;
    // A borrowed pointer for the filter; m_client keeps the ownership.
    m_state.ClientConnection = m_client.get();
}

Pop3Session::~Pop3Session() = default;

const TypeAccountRecord& Pop3Session::account() const {
    return m_context.accounts.at(static_cast<std::size_t>(m_state.AccountIndex));
}

ProgressRowId Pop3Session::progressRow() const {
    return {account().AccountId, '0', false};
}

std::chrono::milliseconds Pop3Session::serverTimeout() const {
    return pop3ServerTimeout(account());
}

bool Pop3Session::clientConnected() const {
    return m_client && m_client->connected();
}

// Called from the stop hook while the session thread may be blocked on the server. The flag stays
// set, so a link that arrives after this call is interrupted as well.
void Pop3Session::interrupt() {
    std::lock_guard lock(m_serverMutex);
    m_interrupted = true;
    if (m_state.ServerConnection) {
        m_state.ServerConnection->interrupt();
    }
}

void Pop3Session::setServer(std::unique_ptr<Pop3Link> server) {
    std::lock_guard lock(m_serverMutex);
    m_state.ServerConnection = std::move(server);
    // Covers a stop that came while the connect was still running, when interrupt() had no link to
    // act on. Without this the greeting read could block until its time-out, or for ever when
    // there is none.
    if (m_interrupted && m_state.ServerConnection) {
        m_state.ServerConnection->interrupt();
    }
}

// The link is taken out under the lock but closed outside it, so interrupt() finds either a live
// link or none and does not wait for the close.
void Pop3Session::releaseServer() {
    std::unique_ptr<Pop3Link> server;
    {
        std::lock_guard lock(m_serverMutex);
        server = std::move(m_state.ServerConnection);
    }
    if (server) {
        server->detachTrace();
        server->close();
    }
}

bool Pop3Session::serverOpen() const {
    return m_state.ServerConnection && m_state.ServerConnection->connected();
}

// Closes the links but keeps the server link object. Callers up the stack, such as relay() while
// the filter fails, still hold references to it; it is destroyed later by releaseServer().
void Pop3Session::closeBoth() {
    if (m_state.ServerConnection) {
        m_state.ServerConnection->close();
    }
    m_client->close();
}

// Returns true only once the client has been sent the server's greeting. On every other path that
// returns, the server link is released, the client is closed and, unless the failure is silent or
// the option hides it, the reason is shown.
bool Pop3Session::OnConnect() {
    const TypeAccountRecord& acc = account();
    m_context.ui.setProgressRow(progressRow(), std::string(texts::progress::kConnecting), {});

    m_state.Phase = kPhaseIdle;
    m_state.LastCommand.clear();
    m_state.LastStatus.clear();
    m_state.WorkList.clear();
    m_state.AskList.clear();
    m_state.SecondPageList.clear();
    m_state.EngineDeletions.clear();
    m_state.CapabilitiesKnown = false;
    m_state.ServerPipelining = false;
    m_state.VisibleCount = 0;
    m_state.VisibleSize = 0;

    Pop3ConnectRequest request;
    request.host = acc.POP3ServerAddress;
    request.port = acc.POP3ServerPort;
    request.security = acc.POP3Security;
    request.tls = TlsOptions{acc.POP3VerifyCert, m_context.tlsCaFile};
    request.settings = pop3ConnectionSettings(serverTimeout());
    if (m_context.options.general.SaveDebugInfo && m_context.trace) {
        request.trace = m_context.trace;
        request.traceLabel = "POP3 " + acc.Name;
    }

    std::string failure;
    bool silent = false;
    std::string greeting;
    Pop3ConnectOutcome outcome =
        m_context.connector ? m_context.connector(request) : connectPop3Server(request);
    // From here an empty `failure` means success, so a missing status text is replaced by a fixed
    // one.
    if (!outcome.link) {
        failure = outcome.status.text.empty() ? "Connection failed." : outcome.status.text;
        silent = outcome.status.silent;
    } else {
        setServer(std::move(outcome.link));
        failure = openServerSession(greeting, silent);
    }
    if (failure.empty()) {
        LineStatus written = m_client->writeLine(greeting);
        if (written.ok()) {
            return true;
        }
        silent = true;  // the client left: nobody to tell
        failure = written.text;
    }
    releaseServer();
    {
        // m_interrupted is written by another thread, so it is read under the same mutex.
        std::lock_guard lock(m_serverMutex);
        silent = silent || m_interrupted;  // stopping is no failure to show
    }
    if (!silent && !m_context.options.general.NotShowConnectionError) {
        m_context.ui.showError(
            std::string(texts::msg::kCantConnectToPop3Server) + acc.POP3ServerAddress +
                std::string(texts::msg::kLineBreakBeforeConnectFailure) + failure,
            std::string(texts::caption::kError));
    }
    m_client->close();
    return false;
}

// Reads the greeting and, for StartTls, upgrades the connection before any client command can be
// relayed. Returns an empty string on success and a non-empty reason otherwise, because the caller
// tests only for emptiness. `silent` is set only when a read, a write or the upgrade fails, not
// when STLS is refused.
std::string Pop3Session::openServerSession(std::string& greeting, bool& silent) {
    Pop3Link& server = *m_state.ServerConnection;
    LineStatus status = server.readLine(greeting, serverTimeout());
    if (status.ok() && account().POP3Security == UpstreamSecurity::StartTls) {
        std::string reply;
        // The greeting is already read at this point and is the one passed to the client: a POP3
        // server does not greet again after the TLS upgrade.
        status = server.writeLine("STLS");
        if (status.ok()) {
            status = server.readLine(reply, serverTimeout());
        }
        if (status.ok() && !replyIsOk(reply)) {
            return std::string(texts::msg::kStlsRefused) + reply;
        }
        if (status.ok()) {
            status = server.upgradeToTls(account().POP3ServerAddress,
                                         TlsOptions{account().POP3VerifyCert, m_context.tlsCaFile});
        }
    }
    if (status.ok()) {
        return {};
    }
    silent = status.silent;
    return status.text.empty() ? std::string("Connection closed.") : status.text;
}

// Handles a single client line per call, together with its whole reply, and leaves the next line
// to the next call.
void Pop3Session::OnExecute() {
    if (!m_client->connected()) {
        closeBoth();
        return;
    }
    std::string line;
    LineStatus status = m_client->readLine(line, 0ms);
    if (!status.ok()) {
        transferFailure(status);
        return;
    }
    // Lines of an open AUTH exchange are not commands. Recording one would overwrite the "AUTH"
    // that marks the exchange, and answerLocally would refuse it as an unknown command.
    if (m_state.authExchangeOpen()) {
        relay(line);
        return;
    }
    recordCommand(line);
    std::string relayLine;
    if (!answerLocally(line, relayLine)) {
        relay(relayLine);
    }
}

void Pop3Session::recordCommand(const std::string& line) {
    m_state.LastCommand = commandWord(line);
    const std::string& command = m_state.LastCommand;
    if ((command == "LIST" || command == "UIDL") && line == command) {
        m_state.LastCommand = kListNoParam;
    } else if (m_context.options.general.EnablePOP3Ext &&
               (command == "CAPA" ||
                (command == "AUTH" && upperAscii(trimBlanks(line)) == "AUTH"))) {
        // Compared without regard to case and blanks: the reply to any form of these is a
        // multi-line list that must be copied whole, or it would be taken for later replies.
        m_state.LastCommand = kListNoParam;
    }
}

void Pop3Session::answerLine(std::string_view reply) {
    std::string data(reply);
    data += "\r\n";
    LineStatus status = m_client->writeBlock(data);
    if (!status.ok()) {
        transferFailure(status);
    }
}

// Returns true when the command is finished here, which includes the cases where the connection
// failed and was closed. Returns false when `relayLine` is to be sent to the server; it is the
// client's line unchanged, except for TOP and RETR.
bool Pop3Session::answerLocally(const std::string& line, std::string& relayLine) {
    relayLine = line;
    const std::string command(trimBlanks(commandWord(line)));
    const std::string_view argument = commandArgument(line);
    const bool extensions = m_context.options.general.EnablePOP3Ext;

    if (!isKnownCommand(command)) {
        answerLine(std::string(texts::msg::kPop3ReplyBadCommand) + command);
        return true;
    }

    std::optional<int> lineCount;
    // -1 stands for no usable number. LIST and UIDL then give the full listing, while TOP, RETR
    // and DELE are refused.
    int number = -1;
    if (command == "TOP") {
        std::vector<std::string_view> words = splitWords(argument);
        if (!words.empty()) {
            number = leadingInteger(words[0]).value_or(-1);
        }
        if (words.size() > 1) {
            lineCount = leadingInteger(words[1]).value_or(0);
        }
    } else {
        number = leadingInteger(argument).value_or(-1);
    }

    // Hides messages the client has deleted from LIST, UIDL, TOP and RETR. DELE and RSET with a
    // number use findVisible directly instead, since RSET must be able to find a deleted message.
    auto visible = [&](int visibleNumber) -> const AWorkMsg* {
        const AWorkMsg* message = findVisible(visibleNumber);
        return message && !message->DeletedByClient ? message : nullptr;
    };
    auto okPrefix = std::string(texts::msg::kPop3ReplyOkPrefix);

    // Answered from the running counters, which leave out hidden and deleted messages. The
    // server's own totals would count both.
    if (command == "STAT") {
        answerLine(okPrefix + std::to_string(m_state.VisibleCount) + " " +
                   std::to_string(m_state.VisibleSize));
        return true;
    }
    if ((command == "LIST" || command == "UIDL") && number < 0) {
        const bool list = command == "LIST";
        std::string data = list ? okPrefix + std::to_string(m_state.VisibleCount) + " " +
                                      std::to_string(m_state.VisibleSize)
                                : std::string(texts::msg::kPop3ReplyOk);
        data += "\r\n";
        for (const AWorkMsg& message : m_state.WorkList) {
            // Deleted messages are skipped but the others keep their numbers: after DELE 2 of
            // three messages, the list shows 1 and 3.
            if (message.VisibleNumber > 0 && !message.DeletedByClient) {
                data += std::to_string(message.VisibleNumber) + " " +
                        (list ? std::to_string(message.Size) : message.UniqueId) + "\r\n";
            }
        }
        data += texts::msg::kPop3MultiLineEnd;
        data += "\r\n";
        LineStatus status = m_client->writeBlock(data);
        if (!status.ok()) {
            transferFailure(status);
        }
        return true;
    }
    if (command == "CAPA") {
        if (extensions) {
            return false;
        }
        answerLine(texts::msg::kPop3ReplyBadCommandCapa);
        return true;
    }
    if (command == "AUTH") {
        if (extensions) {
            // Overrides whatever recordCommand stored, so that processReply and authExchangeOpen()
            // treat this as a login in progress. A bare AUTH keeps the listing mark.
            if (!argument.empty()) {
                m_state.LastCommand = "AUTH";
            }
            return false;
        }
        answerLine(texts::msg::kPop3ReplyBadCommandAuth);
        // Leaving "AUTH" here could make authExchangeOpen() true, and the client's next command
        // would then be relayed as part of an exchange that never began.
        m_state.LastCommand.clear();
        return true;
    }
    if ((command == "LIST" || command == "UIDL") && number >= 1) {
        const AWorkMsg* message = visible(number);
        if (!message) {
            answerLine(texts::msg::kPop3ReplyNoSuchMessage);
        } else {
            answerLine(okPrefix + std::to_string(number) + " " +
                       (command == "LIST" ? std::to_string(message->Size) : message->UniqueId));
        }
        return true;
    }
    if (command == "TOP" || command == "RETR") {
        if (number < 1) {
            answerLine(texts::msg::kPop3ReplyBadParameter);
            return true;
        }
        const AWorkMsg* message = visible(number);
        if (!message) {
            answerLine(texts::msg::kPop3ReplyNoSuchMessage);
            return true;
        }
        // The client's numbers count only visible messages. If server message 1 is hidden, the
        // client's message 1 is server message 2, and "TOP 1 10" goes out as "TOP 2 10".
        relayLine = command + " " + std::to_string(message->ServerNumber);
        if (command == "TOP" && lineCount) {
            // A line count the client left out is left out here too, so the server judges the
            // incomplete command itself.
            relayLine += " " + std::to_string(*lineCount);
        }
        return false;
    }
    if (command == "RSET" && argument.empty()) {
        answerBareReset();
        return true;
    }
    if (command == "DELE" || command == "RSET") {
        if (number < 1) {
            answerLine(texts::msg::kPop3ReplyBadParameter);
        } else {
            answerDeleteOrReset(command, number);
        }
        return true;
    }
    return false;
}

// Finds the message with the given client number, deleted ones included, or returns null.
AWorkMsg* Pop3Session::findVisible(int visibleNumber) {
    std::vector<AWorkMsg>& list = m_state.WorkList;
    // Hidden messages carry -1, so a search for -1 would otherwise return one of them.
    if (visibleNumber < 1) {
        return nullptr;
    }
    const std::size_t size = list.size();
    // The search starts at the last hit and wraps round, which keeps a client that walks through
    // the mailbox in order from scanning the list from its start each time. With five entries and
    // a hint of 3, the order is 3, 4, 0, 1, 2. A hint beyond the end of the list falls back to 0.
    const std::size_t start = m_visibleHint < size ? m_visibleHint : 0;
    for (std::size_t step = 0; step < size; ++step) {
        const std::size_t at = (start + step) % size;
        if (list[at].VisibleNumber == visibleNumber) {
            m_visibleHint = at;
            return &list[at];
        }
    }
    return nullptr;
}

// Passes a numbered DELE or RSET on with the server's number and waits for the reply, because the
// mark and the counters may change only if the server agreed.
void Pop3Session::answerDeleteOrReset(const std::string& command, int number) {
    AWorkMsg* found = findVisible(number);
    if (!found) {
        answerLine(texts::msg::kPop3ReplyNoSuchMessage);
        return;
    }
    if (!serverOpen()) {
        closeBoth();
        return;
    }
    Pop3Link& server = *m_state.ServerConnection;
    std::string reply;
    LineStatus status = server.writeLine(command + " " + std::to_string(found->ServerNumber));
    if (status.ok()) {
        status = server.readLine(reply, serverTimeout());
    }
    if (!status.ok()) {
        transferFailure(status);
        return;
    }
    // The counters follow the mark, so a repeated DELE or an RSET of a message that was
    // not deleted keeps them right whatever the server answers.
    if (replyIsOk(reply)) {
        // With three messages of 6000 bytes in all, deleting one of 1500 leaves 2 and 4500. A
        // second DELE of it finds the mark set and subtracts nothing.
        if (command == "DELE" && !found->DeletedByClient) {
            found->DeletedByClient = true;
            m_state.VisibleCount -= 1;
            m_state.VisibleSize -= found->Size;
        } else if (command == "RSET" && found->DeletedByClient) {
            found->DeletedByClient = false;
            m_state.VisibleCount += 1;
            m_state.VisibleSize += found->Size;
        }
    }
    answerLine(reply);
}

// A bare RSET undeletes at the server everything deleted in this session, the engine's
// own deletions included: those are sent again, and the client's deletions are undone in
// the work list.
void Pop3Session::answerBareReset() {
    if (!serverOpen()) {
        closeBoth();
        return;
    }
    Pop3Link& server = *m_state.ServerConnection;
    std::string reply;
    LineStatus status = server.writeLine("RSET");
    if (status.ok()) {
        status = server.readLine(reply, serverTimeout());
    }
    if (!status.ok()) {
        transferFailure(status);
        return;
    }
    if (replyIsOk(reply)) {
        for (AWorkMsg& message : m_state.WorkList) {
            if (message.DeletedByClient) {
                message.DeletedByClient = false;
                m_state.VisibleCount += 1;
                m_state.VisibleSize += message.Size;
            }
        }
        // Each deletion waits for its reply before the next is sent, so that no unread reply is
        // left to be taken for the answer to a later command. The reply text itself is not
        // examined; only a failed transfer ends the session.
        for (int serverNumber : m_state.EngineDeletions) {
            std::string deleteReply;
            status = server.writeLine("DELE " + std::to_string(serverNumber));
            if (status.ok()) {
                status = server.readLine(deleteReply, serverTimeout());
            }
            if (!status.ok()) {
                transferFailure(status);
                return;
            }
        }
    }
    // Updates the phase and last status as for a relayed command. The client gets the RSET reply
    // only after the deletions were sent again.
    processReply(reply);
    answerLine(reply);
}

// Sends one line to the server, lets processReply act on the first reply line, then passes on that
// line and any lines that belong to it.
void Pop3Session::relay(const std::string& line) {
    if (!serverOpen()) {
        closeBoth();
        return;
    }
    Pop3Link& server = *m_state.ServerConnection;
    std::string reply;
    const bool capabilities = commandWord(line) == "CAPA";
    LineStatus status = server.writeLine(line);
    if (status.ok()) {
        status = server.readLine(reply, serverTimeout());
    }
    if (!status.ok()) {
        transferFailure(status);
        return;
    }
    // Taken before processReply, which clears LastCommand when the server refuses. The session
    // therefore ends after QUIT whatever the reply was.
    const bool quit = m_state.LastCommand == "QUIT" && !m_state.authExchangeOpen();
    processReply(reply);
    // The filter may have run inside processReply and closed both sides. The login reply is then
    // not passed on, so the client does not go on with an undecided mailbox.
    if (!m_client->connected() || !m_state.ServerConnection) {
        closeBoth();
        return;
    }
    if (m_state.Phase == kPhaseListing || m_state.Phase == kPhaseMessage) {
        // Reached only after a positive reply, so a refused CAPA does not count as knowing the
        // capabilities.
        m_state.CapabilitiesKnown = m_state.CapabilitiesKnown || capabilities;
        if (!copyMultiLine(reply + "\r\n", capabilities)) {
            return;
        }
        // The list is fully copied. Without this a later reply that leaves the phase alone, such
        // as the one to USER, would be followed by a wait for lines that never come.
        m_state.Phase = kPhaseIdle;
    } else if (status = m_client->writeLine(reply); !status.ok()) {
        transferFailure(status);
        return;
    }
    if (quit) {
        // The server ends the session after QUIT; so does the relay.
        closeBoth();
    }
}

// Copies lines from the server to the client up to and including the lone ".". `chunk` arrives
// holding the status line. Returns false after a failed transfer, when both connections are
// already closed.
bool Pop3Session::copyMultiLine(std::string chunk, bool capabilities) {
    Pop3Link& server = *m_state.ServerConnection;
    std::string line;
    for (bool ended = false; !ended;) {
        LineStatus status;
        // A capability list is read line by line so that PIPELINING can be noticed on the way;
        // other replies are taken in whatever pieces the link hands out.
        if (capabilities) {
            status = server.readLine(line, serverTimeout());
            if (status.ok()) {
                if (upperAscii(trimBlanks(line)) == "PIPELINING") {
                    m_state.ServerPipelining = true;
                }
                chunk += line;
                chunk += "\r\n";
                ended = line == ".";
            }
        } else {
            status = server.readDataLines(chunk, ended, serverTimeout());
        }
        if (!status.ok()) {
            transferFailure(status);
            return false;
        }
        // Data goes on as it arrives, so the client is never kept waiting for the end of
        // a message (the first piece carries the status line along); a capability list is
        // short and goes out whole.
        if (!capabilities || ended || chunk.size() >= kCopyChunk) {
            status = m_client->writeBlock(chunk);
            if (!status.ok()) {
                transferFailure(status);
                return false;
            }
            chunk.clear();
        }
    }
    return true;
}

// Advances the session state from the first line of a reply, judged by LastCommand. It writes
// nothing to the client itself, but a successful login runs the filter from here and may close
// both connections.
void Pop3Session::processReply(const std::string& reply) {
    const std::string_view status = replyStatus(reply);
    const bool ok = status == "+OK";
    // A reference to LastCommand, so it turns empty as soon as `refuse` runs and must not be read
    // after that.
    const std::string& command = m_state.LastCommand;
    auto refuse = [&](int phase) {
        m_state.LastCommand.clear();
        m_state.LastStatus.clear();
        m_state.Phase = phase;
    };
    auto accept = [&](int phase) {
        m_state.LastStatus = texts::msg::kPop3ReplyOk;
        m_state.Phase = phase;
    };

    if (command == "AUTH") {
        // Searches within the status word instead of comparing it whole. A continuation's "+"
        // contains neither text and falls through to the last branch.
        if (status.find("+OK") != std::string_view::npos) {
            accept(kPhaseLoggedIn);
            runFilter();
        } else if (status.find("-ERR") != std::string_view::npos) {
            refuse(kPhaseIdle);
        } else {
            // A continuation: the exchange stays open for the client's next line.
            m_state.LastStatus.clear();
            m_state.Phase = kPhaseIdle;
        }
    } else if (command == "APOP" || command == "PASS") {
        if (ok) {
            accept(kPhaseLoggedIn);
            runFilter();
        } else {
            refuse(kPhaseIdle);
        }
    } else if (command == "USER") {
        if (ok) {
            // The login is not complete until PASS, so the phase stays as it was and no filter
            // runs.
            accept(m_state.Phase);
        } else {
            refuse(kPhaseIdle);
        }
    } else if (command == "QUIT") {
        if (ok) {
            accept(kPhaseIdle);
        } else {
            refuse(kPhaseIdle);
        }
    } else if (command == kListNoParam) {
        if (ok) {
            // Makes relay() copy lines up to ".". Choosing this phase for a single-line reply
            // would leave it waiting for a terminator.
            accept(kPhaseListing);
        } else {
            refuse(kPhaseLoggedIn);
        }
    } else if (command == "RSET" || command == "DELE" || command == "STAT" || command == "NOOP" ||
               command == "LIST" || command == "UIDL" || command == "LAST") {
        if (ok) {
            accept(kPhaseSingle);
        } else {
            refuse(kPhaseLoggedIn);
        }
    } else if (command == "RETR" || command == "TOP") {
        if (ok) {
            accept(kPhaseMessage);
        } else {
            refuse(kPhaseLoggedIn);
        }
    } else {
        m_state.LastCommand.clear();
        m_state.LastStatus.clear();
    }
}

// Runs on the session thread while the client still waits for its login reply. A failure closes
// both links, and relay() notices this by checking the client connection.
void Pop3Session::runFilter() {
    Pop3Link& server = *m_state.ServerConnection;
    FilterResult result = m_context.filter ? m_context.filter(m_state, server, m_context)
                                           : FilterMailbox(m_state, server, m_context);
    if (result == FilterResult::Failed) {
        closeBoth();
    }
}

void Pop3Session::transferFailure(const LineStatus& status) {
    // A connection closed by the peer is an ordinary end and is not shown, nor is one ended by our
    // own side. Time-outs, overlong lines and other failures are.
    if (status.error != LineError::Closed && !status.silent) {
        m_context.ui.showError(std::string(texts::msg::kCantTransferDataPop3) + account().Name +
                                   "\n" + "\r" + status.text,
                               std::string(texts::caption::kError));
    }
    closeBoth();
}

// Ends the session: the server link goes first, so the callback runs with no server connection
// open.
void Pop3Session::OnDisconnect() {
    m_context.ui.removeProgressRow(progressRow());
    releaseServer();
    m_state.WorkList.clear();
    m_state.AskList.clear();
    m_state.SecondPageList.clear();
    m_state.EngineDeletions.clear();
    if (m_context.afterSession) {
        // A standard exception from the callback is shown to the user and does not escape into the
        // listener.
        try {
            m_context.afterSession(m_state.AccountIndex);
        } catch (const std::exception& error) {
            m_context.ui.showError(error.what(), std::string(texts::caption::kError));
        }
    }
}

}  // namespace kestrova
