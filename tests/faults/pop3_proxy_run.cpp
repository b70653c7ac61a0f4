/*
 * Runs a real POP3 proxy between a scripted client and a fake server, then checks that no mail was
 * lost. The constructor fills the mailbox, prepares the account, keys, known and blocked senders,
 * and only then starts the listener. A test usually calls fetchAll, then waitForSessionsOver, and
 * after that the checks, because sessions work on the shared lists in `fx` until they end. The
 * checks compare three places that must agree: the server's mailbox, the trash files and the
 * quarantine, both in memory and on disk.
 */
#include "pop3_proxy_run.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "lists/block_list_operations.h"
#include "lists/key_list.h"
#include "lists/known_list.h"
#include "lists/trash.h"
#include "platform/net_tcp_client.h"
#include "pop3/pop3_listener_events.h"
#include "pop3/quarantine_store.h"
#include "pop3/quarantine_view.h"
#include "support/wait_until.h"

namespace kestrova::test {

namespace {

using namespace std::chrono_literals;

constexpr char kFriend[] = "friend@known.example";

// The body has a line starting with a dot, which POP3 doubles in transit. A trash copy equals this
// text only if the extra dot was removed again.
std::string stranger(const std::string& from, const std::string& to, const std::string& subject) {
    return "From: " + from + "\r\nTo: " + to + "\r\nSubject: " + subject +
           "\r\n\r\nBuy now\r\n.a dotted line\r\n";
}

std::string fromFriend() {
    std::string text =
        std::string("From: ") + kFriend + "\r\nTo: me@home.example\r\nSubject: Notes\r\n\r\n";
    // 4000 lines of 50 letters plus line end, with a leading dot on 445 of them, give a body of
    // 208,445 bytes.
    for (int line = 0; line < 4000; ++line) {
        text += (line % 9 == 0 ? "." : "") + std::string(50, static_cast<char>('a' + line % 26)) +
                "\r\n";
    }
    return text;
}

FakePop3Server::Options serverOptions(bool pipelining) {
    FakePop3Server::Options options;
    options.pipelining = pipelining;
    return options;
}

std::vector<std::string> trashTexts(const IncomingListsFixture& fx) {
    std::vector<std::string> texts;
    for (const TrashEntry& entry : ListTrashEntries(fx.data.dir())) {
        texts.push_back(fx.data.read("trash/" + entry.FileName));
    }
    return texts;
}

// Sorted, so that two lists compare equal whatever their record order. Duplicates stay in, so a
// message held under two records shows up as a difference.
std::vector<std::string> liveUids(const QuarantineList& list) {
    std::vector<std::string> uids;
    for (const AKarantinMsg& record : list.snapshot()) {
        if (record.isLive()) {
            uids.push_back(record.UniqueId);
        }
    }
    std::sort(uids.begin(), uids.end());
    return uids;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += "\n  " + line;
    }
    return text;
}

}  // namespace

Pop3ProxyRun::Pop3ProxyRun(int moreNotes, bool pipelining)
    : server(serverOptions(pipelining)),
      m_texts{stranger("spammer@bad.example", "me@home.example", "Offer"), fromFriend(),
              stranger("stranger@spam.example", "KEY333333 <me@home.example>", "Old key"),
              stranger("spammer@bad.example", "me@home.example", "Second offer")} {
    for (int note = 1; note <= moreNotes; ++note) {
        m_texts.push_back(std::string("From: ") + kFriend + "\r\nSubject: note " +
                          std::to_string(note) + "\r\n\r\nnote\r\n");
    }
    // Uids count from 1 like the server's message numbers: m_texts[0] is stored as "uid-1".
    for (std::size_t i = 0; i < m_texts.size(); ++i) {
        server.addMessage(m_texts[i], uid(static_cast<int>(i + 1)));
    }
    TypeAccountRecord& account = fx.accounts[0];
    account.POP3ServerPort = server.port();
    account.POP3ServerTimeout = 1;
    account.EnableCR = true;
    account.QuarantineMaxSize = 100;
    fx.options.incoming.EnableSafeDelete = false;
    fx.options.incoming.DeleteOthers = "M";
    // The name matches the display name in message 3's To header; the disabled state is what makes
    // that message a case for the quarantine.
    AVPostBox key;
    key.PostBoxName = "KEY333333";
    key.State = kKeyDisabled;
    fx.keys.append(key);
    AFriend known;
    known.FriendName = "Friend";
    known.FriendEMail = kFriend;
    fx.known.append(known);
    // Covers the sender's domain of messages 1 and 4. Message 3 comes from spam.example, so this
    // entry does not decide its outcome.
    AddBlockEntryIfNew(fx.blockList, "bad.example", "test", fx.now + 100, fx.now);

    context = std::make_shared<Pop3Context>(fx.accounts, fx.options, fx.ui);
    context->lists = &fx.lists;
    // The program's save point after a session.
    context->afterSession = [this](int) { saveLists(); };
    listener.setEvents(makePop3ListenerEvents(context));
    listener.setSettings(pop3ListenerSettings());
    listener.setTag(0);
    // An empty string means the listener started. On a throw here the destructor does not run,
    // only those of the members already built.
    const std::string failure = listener.start();
    if (!failure.empty()) {
        throw std::runtime_error("POP3 proxy: " + failure);
    }
}

Pop3ProxyRun::~Pop3ProxyRun() {
    // Released before stop, so that no session is left waiting for a silent server. Both calls
    // happen while `fx` is still alive, which the afterSession callback needs.
    server.releaseStall();
    listener.stop();
}

std::unique_ptr<SocketConnection> Pop3ProxyRun::connectClient() {
    ConnectionSettings settings;
    settings.timeout = 10s;
    ConnectResult result = connectTcp("127.0.0.1", listener.port(), settings, 5s);
    // The pointer is null when the connection failed; fetchAll reports that as closedEarly.
    return std::move(result.connection);
}

Pop3ProxyRun::ClientSession Pop3ProxyRun::fetchAll(const std::string& stopBefore,
                                                   bool giveUpWhenStalled) {
    ClientSession session;
    std::unique_ptr<SocketConnection> client = connectClient();
    if (!client) {
        session.closedEarly = true;
        return session;
    }
    // Declared after `client`, so on any exit the thread is joined before the connection it refers
    // to is destroyed.
    std::jthread patience;
    if (giveUpWhenStalled) {
        patience = std::jthread([&] {
            if (server.waitForStalled()) {
                client->interrupt();
            }
        });
    }
    // One reply: a line, or a whole multi-line answer after "+OK"; false when the
    // connection ended or the answer was not "+OK".
    auto receive = [&](bool multiLine) {
        std::string line;
        LineStatus status = client->readLine(line);
        const bool ok = status.ok() && line.starts_with("+OK");
        if (ok && multiLine) {
            std::string data;
            status = client->readMultiLine(data, 10s);
        }
        // A failed read is recorded in angle brackets, so it cannot pass for a reply. An "-ERR"
        // line was read properly: it is recorded as it is and ends the script, but does not set
        // closedEarly.
        session.replies.push_back(status.ok() ? line : "<" + status.text + ">");
        if (!status.ok()) {
            session.closedEarly = true;
        }
        return ok && status.ok();
    };
    auto command = [&](const std::string& line, bool multiLine = false) {
        // Compares a prefix, so "RETR" stops before the first retrieval and "RETR 2" before the
        // second. Nothing is sent and closedEarly stays false.
        if (!stopBefore.empty() && line.starts_with(stopBefore)) {
            return false;
        }
        if (!client->writeLine(line).ok()) {
            session.closedEarly = true;
            return false;
        }
        // Set once the line is written, before the reply is read, so it stays true when the answer
        // to QUIT is lost.
        session.sentQuit = line == "QUIT";
        return receive(multiLine);
    };
    auto script = [&] {
        if (!receive(false) || !command("USER user") || !command("PASS secret") ||
            !command("STAT")) {
            return;
        }
        // Skips "+OK " and reads the count up to the next space: "+OK 3 1200" gives 3. These are
        // the proxy's numbers; with no notes, a healthy session offers server message 2 as number
        // 1.
        const int offered = std::atoi(session.replies.back().c_str() + 4);
        for (int number = 1; number <= offered; ++number) {
            if (!command("RETR " + std::to_string(number), true)) {
                return;
            }
        }
        command("QUIT");
    };
    script();
    if (patience.joinable()) {
        // Joined before the close, so the interrupt cannot reach a connection that is already
        // closed.
        patience.join();
    }
    client->close();
    return session;
}

::testing::AssertionResult Pop3ProxyRun::waitForSessionsOver(std::size_t serverSessions) {
    if (!waitUntil([&] { return listener.connectionCount() == 0; })) {
        return ::testing::AssertionFailure() << "the proxy still holds a session";
    }
    // The count covers all sessions since the server was made, not just the latest one.
    if (!server.waitForSessionsEnded(serverSessions)) {
        return ::testing::AssertionFailure() << "the server saw " << server.sessionsEnded()
                                             << " of " << serverSessions << " sessions end";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Pop3ProxyRun::deletionsHadTheirCopies() const {
    const std::vector<std::string> trash = trashTexts(fx);
    // Compares whole texts, so a truncated copy does not count. Messages 1 and 4 differ in their
    // subject, so the copy of one cannot stand in for the other.
    auto copied = [&](int number) {
        return std::find(trash.begin(), trash.end(), text(number)) != trash.end();
    };
    // Numbers are those of the first session, which saw the whole mailbox; a later
    // session numbers what is left.
    int logins = 0;
    for (const std::string& line : server.commands()) {
        if (line.starts_with("USER ") && ++logins > 1) {
            break;
        }
        if (!line.starts_with("DELE ")) {
            continue;
        }
        const int number = std::atoi(line.c_str() + 5);
        // The range is tested first because text() throws for a number outside the mailbox; atoi
        // gives 0 when no digits follow.
        if (number < 1 || number > static_cast<int>(m_texts.size()) || !copied(number)) {
            return ::testing::AssertionFailure()
                   << line
                   << " without a whole copy in the trash; commands:" << joined(server.commands());
        }
    }
    // This second pass goes by uid instead of number, so it also covers deletions made in later
    // sessions.
    const std::vector<FakePop3Server::Message> remaining = server.remaining();
    for (std::size_t i = 0; i < m_texts.size(); ++i) {
        const bool kept = std::any_of(remaining.begin(), remaining.end(), [&](const auto& message) {
            return message.uid == uid(static_cast<int>(i + 1));
        });
        if (!kept && !copied(static_cast<int>(i + 1))) {
            return ::testing::AssertionFailure()
                   << "message " << i + 1 << " is gone from the server without a copy";
        }
    }
    return ::testing::AssertionSuccess();
}

void Pop3ProxyRun::saveLists() {
    if (fx.quarantine.changed()) {
        FlushQuarantine(fx.quarantine, fx.data.dir(), fx.ui);
    }
}

::testing::AssertionResult Pop3ProxyRun::filesLoadWhole() {
    // Whatever a session left unsaved, the program's next save point writes.
    saveLists();
    // A separate list, view and user interface keep the reload from touching the live records or
    // mixing its messages with those in `fx.ui`.
    QuarantineList reloaded;
    QuarantineView view;
    ScriptedUserInterface ui;
    QuarantineContext reloading{reloaded,    view,    fx.blockList, fx.data.dir(), fx.options,
                                fx.accounts, fx.logs, ui,           fx.random};
    // A missing file is accepted, since saveLists writes only after a change. The reloaded list is
    // then empty, and the comparison below passes only if memory holds no live record either.
    if (fx.data.exists("quarantine.dat") && !LoadQuarantine(reloading)) {
        return ::testing::AssertionFailure() << "quarantine.dat does not load";
    }
    if (!ui.messages().empty()) {
        return ::testing::AssertionFailure()
               << "loading quarantine.dat complained: " << ui.messages().front().text;
    }
    if (liveUids(reloaded) != liveUids(fx.quarantine)) {
        return ::testing::AssertionFailure()
               << "quarantine.dat holds" << joined(liveUids(reloaded)) << "\nthe list holds"
               << joined(liveUids(fx.quarantine));
    }
    for (const std::string& copy : trashTexts(fx)) {
        if (std::find(m_texts.begin(), m_texts.end(), copy) == m_texts.end()) {
            return ::testing::AssertionFailure() << "a trash file is no whole message:\n" << copy;
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Pop3ProxyRun::healthyCheckAfterwards(std::size_t serverSessionsSoFar,
                                                                bool challengesOff) {
    // Drops messages shown during the fault, so that the last check below sees only those of this
    // session.
    fx.ui.clear();
    const ClientSession session = fetchAll();
    // With two notes the mailbox has six messages and the client is offered 2, 5 and 6.
    std::vector<int> offered = {2};
    for (int number = 5; number <= messageCount(); ++number) {
        offered.push_back(number);
    }
    std::size_t offeredSize = 0;
    for (int number : offered) {
        offeredSize += text(number).size();
    }
    std::vector<std::string> expected = {
        server.greeting(), "+OK", "+OK maildrop ready",
        "+OK " + std::to_string(offered.size()) + " " + std::to_string(offeredSize)};
    for (int number : offered) {
        // For a retrieval only the status line is recorded, so this checks the announced size and
        // that the answer was read to its end, not its content.
        expected.push_back("+OK " + std::to_string(text(number).size()) + " octets");
    }
    expected.push_back("+OK bye");
    if (session.replies != expected) {
        return ::testing::AssertionFailure()
               << "the next check's client saw" << joined(session.replies);
    }
    // The client's last reply can arrive before the sessions have ended, so the mailbox and
    // quarantine are read only after this wait.
    if (::testing::AssertionResult over = waitForSessionsOver(serverSessionsSoFar + 1); !over) {
        return over;
    }
    std::vector<std::string> uids;
    for (const FakePop3Server::Message& message : server.remaining()) {
        uids.push_back(message.uid);
    }
    std::vector<std::string> kept;
    // Starts at 2 because message 1 is deleted. With six messages this gives uids 2, 3, 5 and 6,
    // without 3 when challenges are off.
    for (int number = 2; number <= messageCount(); ++number) {
        if (number != 4 && (number != 3 || !challengesOff)) {
            kept.push_back(uid(number));
        }
    }
    if (uids != kept) {
        return ::testing::AssertionFailure() << "the server holds" << joined(uids);
    }
    const std::vector<std::string> held =
        challengesOff ? std::vector<std::string>{} : std::vector<std::string>{uid(3)};
    if (liveUids(fx.quarantine) != held) {
        return ::testing::AssertionFailure()
               << "the quarantine holds" << joined(liveUids(fx.quarantine));
    }
    if (!fx.ui.messages().empty()) {
        return ::testing::AssertionFailure()
               << "the next check showed: " << fx.ui.messages().front().text;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace kestrova::test
