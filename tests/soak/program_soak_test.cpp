// The whole program under load for a while: many mail clients at once on every
// account, the mode switched and the lists saved underneath them, then a look at what
// the run left behind (threads, descriptors, memory, the lists, the real mailboxes).

#include <arpa/inet.h>
#include <dirent.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/startup.h"
#include "platform/net_tcp_client.h"
#include "platform/random_source.h"
#include "platform/user_interface.h"
#include "pop3/quarantine_record.h"
#include "pop3/quarantine_store.h"
#include "smtp/program.h"
#include "support/fake_pop3_server.h"
#include "support/fake_smtp_server.h"
#include "support/no_browser_history.h"
#include "support/temp_data_dir.h"
#include "support/wait_until.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::waitUntil;

constexpr int kAccounts = 10;
constexpr int kPop3Clients = 50;
constexpr int kSmtpClients = 20;
// A client loop that shows no progress for this long is taken to hang.
constexpr auto kStallLimit = 10s;

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Between its sessions a client pauses, as a mail client does between checks, for up to
// kPauseFactor times as long as its last session took (at most kLongestPause). Some
// steps of a session are serial by design (every check rewrites the whole sent-messages
// list under its lock, a changed known list is indexed again), so clients that never
// pause would keep more sessions waiting in line than the program can serve on a slow
// machine or under a sanitizer, and a session could then wait its turn for longer than
// the hang limit without anything being wrong. Pausing in proportion keeps about a
// fifth of the clients in a session at any time, on a fast build and a slow one alike.
constexpr int kPauseFactor = 8;
constexpr auto kLongestPause = 5s;

// KESTROVA_SOAK_SECONDS, else the build's default, else a minute.
std::chrono::seconds soakDuration() {
    for (const char* name : {"KESTROVA_SOAK_SECONDS", "KESTROVA_SOAK_DEFAULT_SECONDS"}) {
        const char* text = std::getenv(name);
        const int seconds = text != nullptr ? std::atoi(text) : 0;
        if (seconds > 0) {
            return std::chrono::seconds(seconds);
        }
    }
    return 60s;
}

std::size_t countEntries(const char* directory) {
    std::size_t count = 0;
    if (DIR* dir = ::opendir(directory)) {
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.') {
                ++count;
            }
        }
        ::closedir(dir);
    }
    return count;
}

// Descriptors and threads of this process; the directory reading the descriptors holds
// one of its own, which is left out.
std::size_t openDescriptors() {
    return countEntries("/proc/self/fd") - 1;
}
std::size_t liveThreads() {
    return countEntries("/proc/self/task");
}

// The allocator gives back the free pages it keeps for reuse first: with a thread per
// connection it opens up to eight arenas per core, and on a machine of many cores the
// pages they merely cache would outweigh anything the program holds on to.
std::size_t residentBytes() {
    malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0;
    std::size_t resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

Clock::duration pause(Clock::duration lastSession, std::mt19937& random) {
    const Clock::duration longest =
        std::min<Clock::duration>(lastSession * kPauseFactor, kLongestPause);
    return Clock::duration(static_cast<Clock::rep>(random() % (longest.count() + 1)));
}

// Loopback ports below the range the system draws outgoing ports from, free when
// drawn and each drawn once. The proxy's ports are stopped and started again all
// through the run while thousands of connections come and go; a port from that range
// would sooner or later be taken by one of them as its own end, and the listener could
// not start again.
class ListeningPorts {
  public:
    int next() {
        int ephemeralStart = 32768;
        std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> ephemeralStart;
        const int lowest = 10000;
        for (;;) {
            const int port =
                lowest +
                static_cast<int>(m_random() % static_cast<unsigned>(ephemeralStart - lowest));
            if (!m_taken.contains(port) && bindable(port)) {
                m_taken.insert(port);
                return port;
            }
        }
    }

  private:
    static bool bindable(int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return bound;
    }

    std::mt19937 m_random{std::random_device{}()};
    std::set<int> m_taken;
};

// Where a loop is and when it last moved; read by the watchdog.
struct Progress {
    explicit Progress(std::string loopName) : name(std::move(loopName)) { touch("starting"); }

    void touch(const char* step) {
        where.store(step);
        last.store(Clock::now().time_since_epoch().count());
    }
    Clock::duration idle() const {
        return Clock::now().time_since_epoch() - Clock::duration(last.load());
    }

    const std::string name;
    std::atomic<const char*> where{""};
    std::atomic<Clock::rep> last{0};
    std::atomic<long> completed{0};    // whole sessions, or mode rounds
    std::atomic<long> interrupted{0};  // refused or cut off (the mode stopped the servers)
    std::atomic<bool> finished{false};
};

// Fails the run (and ends the process, since a hung thread cannot be joined) when a
// watched loop stands still longer than kStallLimit, naming it and where it stands.
class Watchdog {
  public:
    explicit Watchdog(const std::vector<std::unique_ptr<Progress>>& loops)
        : m_loops(loops), m_thread([this] { run(); }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

  private:
    void run() {
        std::unique_lock lock(m_mutex);
        while (!m_wake.wait_for(lock, 500ms, [this] { return m_stop; })) {
            for (const auto& loop : m_loops) {
                if (loop->finished.load() || loop->idle() < kStallLimit) {
                    continue;
                }
                std::ostringstream report;
                report << "soak: " << loop->name << " made no progress for "
                       << std::chrono::duration_cast<std::chrono::seconds>(loop->idle()).count()
                       << " s at \"" << loop->where.load() << "\"\n";
                for (const auto& other : m_loops) {
                    report << "  " << other->name << ": " << other->where.load()
                           << (other->finished.load() ? " (finished)" : "") << "\n";
                }
                std::fputs(report.str().c_str(), stderr);
                std::fflush(stderr);
                ADD_FAILURE() << report.str();
                std::abort();
            }
        }
    }

    const std::vector<std::unique_ptr<Progress>>& m_loops;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

// The person at the screen: counts what is shown and answers every review of doubtful
// messages at once from a thread of its own, marking every other message spam.
class SoakUserInterface : public UserInterface {
  public:
    SoakUserInterface() : m_reviewer([this] { answerReviews(); }) {}
    ~SoakUserInterface() override {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_reviewer.join();
    }
    SoakUserInterface(const SoakUserInterface&) = delete;
    SoakUserInterface& operator=(const SoakUserInterface&) = delete;

    void showMessage(MessageIcon /*icon*/, const std::string& text,
                     const std::string& /*caption*/) override {
        std::lock_guard lock(m_mutex);
        if (m_shown.size() < 20) {
            m_shown.push_back(text);
        }
        ++m_shownCount;
    }
    bool askQuestion(const std::string& /*text*/, const std::string& /*caption*/,
                     QuestionButtons /*buttons*/) override {
        return false;
    }
    bool openReview(std::shared_ptr<ReviewExchange> review) override {
        {
            std::lock_guard lock(m_mutex);
            m_pending.push_back(std::move(review));
            ++m_reviews;
        }
        m_wake.notify_all();
        return true;
    }

    std::size_t shownCount() const {
        std::lock_guard lock(m_mutex);
        return m_shownCount;
    }
    std::vector<std::string> shown() const {
        std::lock_guard lock(m_mutex);
        return m_shown;
    }
    std::size_t reviews() const {
        std::lock_guard lock(m_mutex);
        return m_reviews;
    }

  private:
    void answerReviews() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || !m_pending.empty(); });
            if (m_pending.empty()) {
                return;
            }
            std::shared_ptr<ReviewExchange> review = std::move(m_pending.front());
            m_pending.pop_front();
            lock.unlock();
            bool spam = true;
            for (ReviewRow& row : review->possibleSpam) {
                row.SpamFlag = spam;
                spam = !spam;
            }
            review->mayClose = true;
            review->answer = ReviewAnswer::Process;
            lock.lock();
        }
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<ReviewExchange>> m_pending;
    std::vector<std::string> m_shown;
    std::size_t m_shownCount = 0;
    std::size_t m_reviews = 0;
    bool m_stop = false;
    std::thread m_reviewer;
};

// What kind of message the soak put into a mailbox, by what the check must make of it.
enum class Kind {
    Known,     // from a known addressee: always handed to the client
    Yourself,  // from the account's own address: deleted at the server
    Stranger,  // unknown sender: held with a challenge, asked about in "Ask me"
};

constexpr std::array kKinds = {Kind::Known, Kind::Yourself, Kind::Stranger};

// How many messages of each kind an account's mailbox is kept at.
int targetOf(Kind kind) {
    switch (kind) {
        case Kind::Known:
            return 4;
        case Kind::Yourself:
            return 2;
        case Kind::Stranger:
            return 3;
    }
    return 0;
}

// One proxy account's real servers and what the soak knows about its mailbox.
struct SoakAccount {
    SoakAccount(int accountIndex, ListeningPorts& ports)
        : index(accountIndex),
          pop3([] {
              test::FakePop3Server::Options options;
              options.recordCommands = false;
              options.pipelining = true;
              return options;
          }()),
          smtp([] {
              test::FakeSmtpServer::Options options;
              options.record = false;
              return options;
          }()),
          pop3Local(ports.next()),
          smtpLocal(ports.next()) {}

    std::string ownAddress() const { return "me" + std::to_string(index) + "@home.example"; }
    std::string accountId() const { return "10" + std::to_string(10 + index); }

    // Tops the mailbox up to its target of every kind.
    void refill() {
        std::lock_guard lock(mutex);
        std::map<Kind, int> present;
        for (const auto& message : pop3.remaining()) {
            auto found = kinds.find(message.uid);
            if (found != kinds.end()) {
                ++present[found->second];
            }
        }
        for (Kind kind : kKinds) {
            for (int n = present[kind]; n < targetOf(kind); ++n) {
                add(kind);
            }
        }
    }

    void add(Kind kind) {
        const std::string serial = std::to_string(++added);
        const std::string uid = "a" + std::to_string(index) + "-" + serial;
        std::string from;
        switch (kind) {
            case Kind::Known:
                from = "Friend <friend@friends.example>";
                break;
            case Kind::Yourself:
                from = ownAddress();
                break;
            case Kind::Stranger:
                from = "stranger" + serial + "@strangers.example";
                break;
        }
        kinds[uid] = kind;
        pop3.addMessage("From: " + from + "\r\nTo: " + ownAddress() + "\r\nSubject: soak " +
                            serial + "\r\nMessage-ID: <" + uid + "@soak.example>\r\n\r\nbody " +
                            serial + "\r\n",
                        uid);
    }

    void clientDeleted(const std::string& uid) {
        std::lock_guard lock(mutex);
        deletedByClients.insert(uid);
    }

    const int index;
    test::FakePop3Server pop3;
    test::FakeSmtpServer smtp;
    int pop3Local = 0;
    int smtpLocal = 0;

    std::mutex mutex;
    long added = 0;
    std::map<std::string, Kind> kinds;  // by unique id, every message ever added
    // Messages a client asked to delete (answered "+OK"): gone for a reason of its own.
    std::set<std::string> deletedByClients;
};

std::string accountSection(const SoakAccount& account) {
    std::ostringstream text;
    text << "[ACCOUNT" << account.index << "]\r\nNAME=Soak" << account.index
         << "\r\nPOP3LocalPort=" << account.pop3Local
         << "\r\nPOP3ServerAddress=127.0.0.1\r\nPOP3ServerPort=" << account.pop3.port()
         << "\r\nPOP3ServerTimeout=1\r\nSMTPLocalPort=" << account.smtpLocal
         << "\r\nSMTPServerAddress=127.0.0.1\r\nSMTPServerPort=" << account.smtp.port()
         << "\r\nSMTPServerTimeout=1\r\nAccountId=" << account.accountId()
         << "\r\nFromAddress=" << account.ownAddress() << "\r\nEnableCR=1\r\n";
    return text.str();
}

// A mail client's connection through the proxy; every step touches the loop's progress.
class Client {
  public:
    Client(Progress& progress, int port) : m_progress(progress) {
        m_progress.touch("connecting");
        ConnectionSettings settings;
        settings.timeout = 30s;
        ConnectResult result = connectTcp("127.0.0.1", port, settings, 5s);
        m_connection = std::move(result.connection);
    }

    bool connected() const { return m_connection != nullptr; }

    bool line(std::string& text, const char* step) {
        m_progress.touch(step);
        const bool read = m_connection->readLine(text).ok();
        m_progress.touch(step);
        return read;
    }
    bool send(const std::string& text, const char* step) {
        m_progress.touch(step);
        return m_connection->writeLine(text).ok();
    }
    // Sends a command and reads the first line of its answer.
    bool command(const std::string& text, std::string& reply, const char* step) {
        return send(text, step) && line(reply, step);
    }
    // The lines of a multi-line answer after its first, dot-stuffing undone.
    bool body(std::vector<std::string>& lines, const char* step) {
        std::string text;
        while (line(text, step)) {
            if (text == ".") {
                return true;
            }
            lines.push_back(text.starts_with('.') ? text.substr(1) : text);
        }
        return false;
    }
    // A whole SMTP reply; its code.
    int smtpReply(const char* step) {
        std::string text;
        for (;;) {
            if (!line(text, step) || text.size() < 3) {
                return 0;
            }
            if (text.size() < 4 || text[3] != '-') {
                return std::atoi(text.substr(0, 3).c_str());
            }
        }
    }

  private:
    Progress& m_progress;
    std::unique_ptr<SocketConnection> m_connection;
};

// One POP3 session: log in, look at the mailbox, read some messages and delete some of
// them, quit. False when the session did not get to its end.
bool pop3Session(SoakAccount& account, Progress& progress, std::mt19937& random) {
    Client client(progress, account.pop3Local);
    if (!client.connected()) {
        return false;
    }
    std::string reply;
    if (!client.line(reply, "POP3 greeting") || !reply.starts_with("+OK") ||
        !client.command("USER user", reply, "USER") || !reply.starts_with("+OK") ||
        !client.command("PASS secret", reply, "PASS (the check)") || !reply.starts_with("+OK") ||
        !client.command("STAT", reply, "STAT") || !reply.starts_with("+OK") ||
        !client.command("UIDL", reply, "UIDL") || !reply.starts_with("+OK")) {
        return false;
    }
    std::vector<std::string> listing;
    if (!client.body(listing, "UIDL listing")) {
        return false;
    }
    std::shuffle(listing.begin(), listing.end(), random);
    const std::size_t reads = std::min<std::size_t>(listing.size(), 2);
    for (std::size_t i = 0; i < reads; ++i) {
        std::istringstream item(listing[i]);
        std::string number;
        std::string uid;
        item >> number >> uid;
        std::vector<std::string> message;
        if (!client.command("RETR " + number, reply, "RETR") || !reply.starts_with("+OK") ||
            !client.body(message, "RETR text")) {
            return false;
        }
        if (random() % 2 == 0) {
            if (!client.command("DELE " + number, reply, "DELE")) {
                return false;
            }
            if (reply.starts_with("+OK")) {
                account.clientDeleted(uid);
            }
        }
    }
    return client.command("QUIT", reply, "QUIT") && reply.starts_with("+OK");
}

// A check with nothing else going on: log in and quit.
bool quietCheck(SoakAccount& account, Progress& progress) {
    Client client(progress, account.pop3Local);
    std::string reply;
    return client.connected() && client.line(reply, "POP3 greeting") &&
           client.command("USER user", reply, "USER") &&
           client.command("PASS secret", reply, "PASS") && reply.starts_with("+OK") &&
           client.command("QUIT", reply, "QUIT") && reply.starts_with("+OK");
}

// One SMTP session: a message from the account's owner to an addressee never seen before.
bool smtpSession(SoakAccount& account, Progress& progress, const std::string& addressee) {
    Client client(progress, account.smtpLocal);
    if (!client.connected()) {
        return false;
    }
    const std::string from = account.ownAddress();
    if (client.smtpReply("SMTP greeting") != 220 || !client.send("EHLO soak.example", "EHLO") ||
        client.smtpReply("EHLO") != 250 || !client.send("MAIL FROM:<" + from + ">", "MAIL") ||
        client.smtpReply("MAIL") != 250 || !client.send("RCPT TO:<" + addressee + ">", "RCPT") ||
        client.smtpReply("RCPT") != 250 || !client.send("DATA", "DATA") ||
        client.smtpReply("DATA") != 354) {
        return false;
    }
    for (const std::string& text :
         {"From: Me <" + from + ">", "To: <" + addressee + ">", "Subject: soak to " + addressee,
          std::string(), std::string("hello"), std::string(".")}) {
        if (!client.send(text, "message")) {
            return false;
        }
    }
    return client.smtpReply("end of data") == 250 && client.send("QUIT", "QUIT") &&
           client.smtpReply("QUIT") == 221;
}

// The user's side of the quarantine page: a held message let through or deleted, as a
// person would mark it between checks.
void markHeldMessages(Program& program, std::mt19937& random) {
    QuarantineList& quarantine = program.quarantine();
    const auto guard = quarantine.lock();
    std::vector<AKarantinMsg*> held;
    for (AKarantinMsg& record : quarantine.records()) {
        if (record.isLive() && isHeldForChallenge(record.MsgState)) {
            held.push_back(&record);
        }
    }
    if (!held.empty()) {
        SetQuarantineState(quarantine, *held[random() % held.size()],
                           random() % 2 == 0 ? quarantine_state::kWillBeDelivered
                                             : quarantine_state::kWillBeDeleted);
    }
}

// Counts of what a program holds in its lists, to compare a reloaded copy with.
struct ListSizes {
    std::size_t keys = 0;
    std::size_t known = 0;
    std::size_t welcomeRules = 0;
    std::size_t blockEntries = 0;
    std::size_t quarantine = 0;  // live records
    std::size_t sent = 0;
    std::size_t candidates = 0;

    bool operator==(const ListSizes&) const = default;
};

ListSizes listSizes(Program& program) {
    ListSizes sizes;
    sizes.keys = program.keys().size();
    sizes.known = program.known().size();
    sizes.welcomeRules = program.welcomeRules().size();
    sizes.blockEntries = program.blockList().snapshot().size();
    for (const AKarantinMsg& record : program.quarantine().snapshot()) {
        sizes.quarantine += record.isLive() ? 1 : 0;
    }
    sizes.sent = program.sentList().snapshot().size();
    sizes.candidates = program.candidates().snapshot().size();
    return sizes;
}

std::ostream& operator<<(std::ostream& out, const ListSizes& s) {
    return out << "keys " << s.keys << ", known " << s.known << ", rules " << s.welcomeRules
               << ", block " << s.blockEntries << ", quarantine " << s.quarantine << ", sent "
               << s.sent << ", candidates " << s.candidates;
}

TEST(ProgramSoakTest, ManyClientsOnEveryAccountWhileTheModeChangesAndTheListsAreSaved) {
    const auto duration = soakDuration();
    test::TempDataDir dir;
    std::vector<std::unique_ptr<SoakAccount>> accounts;
    std::string accountsIni;
    ListeningPorts ports;
    for (int i = 0; i < kAccounts; ++i) {
        accounts.push_back(std::make_unique<SoakAccount>(i, ports));
        accounts.back()->refill();
        accountsIni += accountSection(*accounts.back());
    }
    dir.write("Accounts.ini", accountsIni);
    dir.write("Kestrova.ini", "[General]\r\nFirstRun=0\r\nListenAtStartUp=0\r\n");
    // Without safe delete a deletion goes to the server at once, where the soak sees it.
    dir.write("MailOptions.ini",
              "[Incoming Mail]\r\nEnableSafeDelete=0\r\nEnableMailFromYourself=0\r\n");

    std::vector<std::unique_ptr<Progress>> loops;
    for (int i = 0; i < kPop3Clients; ++i) {
        loops.push_back(std::make_unique<Progress>("POP3 client " + std::to_string(i) +
                                                   " (account " + std::to_string(i % kAccounts) +
                                                   ")"));
    }
    for (int i = 0; i < kSmtpClients; ++i) {
        loops.push_back(std::make_unique<Progress>("SMTP client " + std::to_string(i) +
                                                   " (account " + std::to_string(i % kAccounts) +
                                                   ")"));
    }
    loops.push_back(std::make_unique<Progress>("mode switcher"));
    loops.push_back(std::make_unique<Progress>("test body"));
    Progress& switcherProgress = *loops[kPop3Clients + kSmtpClients];
    Progress& mainProgress = *loops.back();
    Watchdog watchdog(loops);

    SoakUserInterface ui;
    std::ostringstream err;
    HeadlessStartupHooks hooks{err};
    mainProgress.touch("starting the program");
    const std::size_t descriptorsBefore = openDescriptors();
    const std::size_t threadsBefore = liveThreads();

    auto program = std::make_unique<Program>(dir.dir(), ui, systemRandom(), hooks,
                                             std::make_unique<test::NoBrowserHistory>());
    ASSERT_EQ(program->startUp(), Program::StartResult::Running);
    ASSERT_EQ(program->modes().current(), Mode::OnDuty);
    AFriend friendOfAll;
    friendOfAll.FriendName = "Friend";
    friendOfAll.FriendEMail = "friend@friends.example";
    friendOfAll.HisKeyType = "H";
    friendOfAll.WherePutHisKey = "TO";
    program->known().append(friendOfAll);

    const auto start = Clock::now();
    const auto end = start + duration;
    std::atomic<bool> stopClients{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kPop3Clients; ++i) {
        threads.emplace_back([&, i] {
            SoakAccount& account = *accounts[static_cast<std::size_t>(i % kAccounts)];
            Progress& progress = *loops[static_cast<std::size_t>(i)];
            std::mt19937 random(static_cast<unsigned>(i));
            while (!stopClients.load()) {
                const auto began = Clock::now();
                if (pop3Session(account, progress, random)) {
                    ++progress.completed;
                } else {
                    ++progress.interrupted;
                    progress.touch("pause after an interrupted session");
                    std::this_thread::sleep_for(50ms);
                }
                const auto took = Clock::now() - began;
                progress.touch("refilling the mailbox");
                account.refill();
                progress.touch("pause between sessions");
                std::this_thread::sleep_for(pause(took, random));
            }
            progress.finished = true;
        });
    }
    for (int i = 0; i < kSmtpClients; ++i) {
        threads.emplace_back([&, i] {
            SoakAccount& account = *accounts[static_cast<std::size_t>(i % kAccounts)];
            Progress& progress = *loops[static_cast<std::size_t>(kPop3Clients + i)];
            std::mt19937 random(static_cast<unsigned>(kPop3Clients + i));
            for (long n = 0; !stopClients.load(); ++n) {
                const auto began = Clock::now();
                const std::string addressee =
                    "new" + std::to_string(i) + "-" + std::to_string(n) + "@new.example";
                if (smtpSession(account, progress, addressee)) {
                    ++progress.completed;
                } else {
                    ++progress.interrupted;
                    progress.touch("pause after an interrupted session");
                    std::this_thread::sleep_for(50ms);
                }
                progress.touch("pause between sessions");
                std::this_thread::sleep_for(pause(Clock::now() - began, random));
            }
            progress.finished = true;
        });
    }
    // The user-interface thread: modes, save points, "send challenges now" and the
    // user's marks in the quarantine, over and over.
    std::thread switcher([&] {
        std::mt19937 random(12345);
        const std::array modes = {Mode::OnDuty, Mode::AskMe, Mode::Sleep, Mode::OnDuty, Mode::Stop};
        std::size_t next = 0;
        while (!stopClients.load()) {
            const Mode mode = modes[next++ % modes.size()];
            switcherProgress.touch("setting the mode");
            EXPECT_TRUE(program->setMode(mode)) << modeName(mode);
            // In "Ask me" nearly every check with a new stranger in its mailbox waits in
            // line for the one review at a time, and a review lasts at least the half
            // second the session polls it in; the mode is kept short and the user lets
            // held messages go slowly, so that the line stays well within the hang limit.
            const auto dwell = Clock::now() + (mode == Mode::Stop    ? 300ms
                                               : mode == Mode::AskMe ? 500ms
                                                                     : 1500ms);
            for (int step = 0; Clock::now() < dwell && !stopClients.load(); ++step) {
                switcherProgress.touch("saving the lists");
                program->saveChangedLists();
                switcherProgress.touch("sending challenges now");
                program->sendChallengesNow();
                switcherProgress.touch("marking held messages");
                if (step % 10 == 0) {
                    markHeldMessages(*program, random);
                }
                switcherProgress.touch("between save points");
                std::this_thread::sleep_for(100ms);
            }
            ++switcherProgress.completed;
        }
        switcherProgress.touch("back on duty");
        EXPECT_TRUE(program->setMode(Mode::OnDuty));
        switcherProgress.finished = true;
    });

    // Memory is compared from the end of a warm-up on: the lists, the header cache and
    // the allocator's arenas have reached their working size by then.
    const auto warmUp = start + std::max<Clock::duration>(duration / 4, 3s);
    while (Clock::now() < warmUp) {
        mainProgress.touch("warming up");
        std::this_thread::sleep_for(200ms);
    }
    const std::size_t residentAfterWarmUp = residentBytes();
    std::size_t peakDescriptors = 0;
    std::size_t peakThreads = 0;
    while (Clock::now() < end) {
        mainProgress.touch("soaking");
        peakDescriptors = std::max(peakDescriptors, openDescriptors());
        peakThreads = std::max(peakThreads, liveThreads());
        std::this_thread::sleep_for(200ms);
    }
    mainProgress.touch("waiting for the clients");
    stopClients = true;
    for (std::thread& thread : threads) {
        thread.join();
    }
    switcher.join();
    const std::size_t residentAtEnd = residentBytes();
    // Two sessions of one mailbox at once may decide a message each its own way (held by
    // one, deleted after a review by the other); the next check drops the record of a
    // message that is gone. One such check per account settles the quarantine before it
    // is compared with the mailboxes.
    for (auto& account : accounts) {
        EXPECT_TRUE(quietCheck(*account, mainProgress)) << "account " << account->index;
    }
    mainProgress.touch("shutting down");
    EXPECT_EQ(program->shutDown(), 0);
    const ListSizes sizesAtEnd = listSizes(*program);
    const std::vector<AKarantinMsg> quarantineAtEnd = program->quarantine().snapshot();
    mainProgress.touch("destroying the program");
    program.reset();

    // Figures of the run.
    long interrupted = 0;
    for (const auto& loop : loops) {
        interrupted += loop->interrupted.load();
    }
    std::ostringstream figures;
    figures << "soak: " << duration.count() << " s; sessions completed by account:";
    for (int a = 0; a < kAccounts; ++a) {
        long pop3 = 0;
        long smtp = 0;
        for (int i = a; i < kPop3Clients; i += kAccounts) {
            pop3 += loops[static_cast<std::size_t>(i)]->completed.load();
        }
        for (int i = a; i < kSmtpClients; i += kAccounts) {
            smtp += loops[static_cast<std::size_t>(kPop3Clients + i)]->completed.load();
        }
        figures << " " << a << ":" << pop3 << "/" << smtp;
        EXPECT_GT(pop3, 0) << "no POP3 session of account " << a << " got to its end";
        EXPECT_GT(smtp, 0) << "no SMTP session of account " << a << " got to its end";
    }
    figures << " (POP3/SMTP); interrupted " << interrupted << "; mode rounds "
            << switcherProgress.completed.load() << "; reviews " << ui.reviews()
            << "; messages shown " << ui.shownCount() << "\nsoak: resident "
            << residentAfterWarmUp / 1024 / 1024 << " MiB after the warm-up, "
            << residentAtEnd / 1024 / 1024 << " MiB at the end; descriptors " << descriptorsBefore
            << " before, peak " << peakDescriptors << "; threads " << threadsBefore
            << " before, peak " << peakThreads << "\nsoak: lists " << sizesAtEnd << "\n";
    for (const std::string& text : ui.shown()) {
        figures << "soak: shown: " << text << "\n";
    }
    std::fputs(figures.str().c_str(), stderr);

    // Everything the run opened or started is gone again once the fake servers have
    // seen their last sessions end.
    mainProgress.touch("waiting for descriptors and threads to settle");
    waitUntil(
        [&] { return openDescriptors() == descriptorsBefore && liveThreads() == threadsBefore; },
        10s);
    EXPECT_EQ(openDescriptors(), descriptorsBefore);
    EXPECT_EQ(liveThreads(), threadsBefore);
    // While it ran: per client its own thread, the proxy's thread for its connection and
    // the fake server's for the one upstream (four descriptors: both ends twice), per
    // account a listener pair and a challenge sender, and some slack for the program's
    // files and sessions just ending. Session threads that linger after their client has
    // gone (queued at a save point, say) show as many more.
    const std::size_t clients = kPop3Clients + kSmtpClients;
    EXPECT_LE(peakThreads, threadsBefore + 3 * clients + 5 * kAccounts + 32);
    EXPECT_LE(peakDescriptors, descriptorsBefore + 4 * clients + 5 * kAccounts + 32);
    // Sanitizers keep freed memory in quarantine and shadow every byte, so they get
    // more room.
    const std::size_t allowance = residentAfterWarmUp / 2 + (kSanitized ? 256u : 64u) * 1024 * 1024;
    EXPECT_LE(residentAtEnd, residentAfterWarmUp + allowance)
        << "resident memory grew from " << residentAfterWarmUp << " to " << residentAtEnd;

    // Nothing vanished from a real mailbox that no decision of the program deleted: a
    // message from a known addressee is gone only when a client deleted it, and every
    // message still held in the quarantine is still at the server.
    std::map<std::string, SoakAccount*> byId;
    for (auto& account : accounts) {
        byId[account->accountId()] = account.get();
    }
    for (auto& account : accounts) {
        std::set<std::string> present;
        for (const auto& message : account->pop3.remaining()) {
            present.insert(message.uid);
        }
        std::lock_guard lock(account->mutex);
        for (const auto& [uid, kind] : account->kinds) {
            if (kind == Kind::Known && !present.contains(uid)) {
                EXPECT_TRUE(account->deletedByClients.contains(uid))
                    << "account " << account->index << ": " << uid
                    << " from a known addressee was deleted at the server";
            }
        }
        for (const AKarantinMsg& record : quarantineAtEnd) {
            if (!record.isLive() || !isHeldForChallenge(record.MsgState) ||
                byId[record.AccountId] != account.get()) {
                continue;
            }
            EXPECT_TRUE(present.contains(record.UniqueId) ||
                        account->deletedByClients.contains(record.UniqueId))
                << "account " << account->index << ": " << record.UniqueId << " (state "
                << record.MsgState << ") is held but gone from the server";
        }
    }

    // The lists written at the end load whole.
    mainProgress.touch("loading the lists again");
    dir.write("Kestrova.ini", "[General]\r\nFirstRun=0\r\nListenAtStartUp=3\r\n");
    const std::size_t shownBefore = ui.shownCount();
    Program reloaded(dir.dir(), ui, systemRandom(), hooks,
                     std::make_unique<test::NoBrowserHistory>());
    ASSERT_EQ(reloaded.startUp(), Program::StartResult::Running);
    EXPECT_EQ(listSizes(reloaded), sizesAtEnd);
    EXPECT_EQ(ui.shownCount(), shownBefore) << ui.shown().back();
    EXPECT_EQ(reloaded.shutDown(), 0);
    mainProgress.finished = true;
}

}  // namespace
}  // namespace kestrova
