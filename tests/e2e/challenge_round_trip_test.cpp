/*
 * Follows one unknown sender's mail through quarantine, challenge and answer, with real servers on
 * both sides of the program. The fixture starts Dovecot and smtp-sink, writes their ports into the
 * program's ini files and then starts the program; check() fetches through it with mpop. The test
 * walks one path in order: a first check that holds the mail, a challenge sent on request and
 * caught by the sink, an answer put into the mailbox, and a second check that releases the held
 * mail. Between the steps it polls the saved files, which may lag behind the fetch.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/startup.h"
#include "e2e/pop3_client.h"
#include "lists/known_file.h"
#include "lists/known_list.h"
#include "platform/browser_history.h"
#include "platform/random_source.h"
#include "platform/user_interface.h"
#include "platform/version.h"
#include "pop3/candidates_store.h"
#include "pop3/quarantine_record.h"
#include "pop3/quarantine_store.h"
#include "pop3/sent_list.h"
#include "smtp/program.h"
#include "support/dovecot_fixture.h"
#include "support/free_port.h"
#include "support/no_browser_history.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DovecotServer;
using test::Pop3Client;
using test::Pop3ClientRequest;
using test::Pop3ClientResult;

constexpr const char* kSinkProgram = "/usr/sbin/smtp-sink";
constexpr const char* kAccountId = "0042";
constexpr const char* kOwnAddress = "me@home.example";
constexpr const char* kSender = "stranger@unknown.example";
// Goes into QuarantineLifeTime and is expected back in each record. The filled template spells the
// 12 out, so both have to change together.
constexpr int kQuarantineDays = 12;

// Asks the predicate, then the clock, then sleeps 20 ms, so the predicate runs at least once and a
// slow one may overrun the limit. False means that the time ran out.
template <typename Predicate>
bool waitUntil(Predicate predicate, std::chrono::seconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

using kestrova::test::freeLoopbackPort;

// Tells whether a server listens on the port by connecting and hanging up at once, with no mail
// sent. If socket() fails, connect() on -1 fails too and the answer is false.
bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool connected =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string withoutCarriageReturns(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// The search goes on one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa". For a whole log phrase this gives one hit per time it was written.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Splits at LF and drops one CR before it. Empty lines are kept, as the end of a header is found
// by them: "A\r\n\r\nB" gives "A", "" and "B".
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

// Postfix's smtp-sink on 127.0.0.1, without AUTH, writing every mail transaction it
// receives to a file of its own in dumpFolder(). The sink (and the `timeout` guard that
// ends it should this process die first) is killed with its process group at the end.
class SmtpSink {
  public:
    static std::string unavailableReason() {
        return ::access(kSinkProgram, X_OK) == 0
                   ? ""
                   : std::string(kSinkProgram) + " is not installed (postfix)";
    }

    SmtpSink() {
        // mkdtemp() writes the final name over the six X's, so the pattern must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/kestrova-sink-XXXXXX";
        m_folder = ::mkdtemp(pattern);
        m_dump = m_folder / "dump";
        fs::create_directories(m_dump);
        // The sink writes as an unprivileged user when it is started as root.
        ::chmod(m_folder.c_str(), 0755);
        ::chmod(m_dump.c_str(), 0777);
    }
    ~SmtpSink() {
        // m_pid is still -1 if start() did not get as far as the fork or the fork failed, and then
        // there is nothing to kill. The minus sign in kill() addresses the whole group, sink and
        // guard; waitpid() then collects the child. This comes before the folder is removed, so
        // that the sink no longer writes into it.
        if (m_pid > 0) {
            ::kill(-m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }
    SmtpSink(const SmtpSink&) = delete;
    SmtpSink& operator=(const SmtpSink&) = delete;

    // "" when the sink accepts connections, else what went wrong.
    std::string start() {
        m_port = freeLoopbackPort();
        // The guard ends the sink after 120 seconds at the latest. The dump name is a strftime()
        // pattern that the sink expands for each mail, giving names that start with the time from
        // year to second.
        std::vector<std::string> argv = {
            "timeout",    "-s", "KILL", "120",
            kSinkProgram, "-a", "-d",   (m_dump / "%Y%m%d%H%M%S.").string()};
        // smtp-sink requires a user to switch to when it is run by root.
        if (::geteuid() == 0) {
            argv.insert(argv.end(), {"-u", "nobody"});
        }
        argv.insert(argv.end(), {"127.0.0.1:" + std::to_string(m_port), "10"});
        const std::string log = (m_folder / "sink.log").string();
        m_pid = ::fork();
        // In the child. It becomes leader of its own process group, which the destructor relies on
        // when it kills the group, sends its output to sink.log and turns into the guard.
        // _exit(127) is reached only if that last step fails, and ends the child without running
        // the test program's own clean-up.
        if (m_pid == 0) {
            ::setpgid(0, 0);
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int in = ::open("/dev/null", O_RDONLY);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(out, 2);
            // execvp() wants writable pointers with a null pointer at the end. They point into
            // argv's strings, which stay unchanged from here on.
            std::vector<char*> args;
            for (std::string& arg : argv) {
                args.push_back(arg.data());
            }
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        if (m_pid < 0) {
            return "cannot fork for the sink";
        }
        // A started process is not yet a listening one, so the port is tried until it answers. On
        // a timeout the sink's own output is returned as part of the reason.
        if (!waitUntil([&] { return accepts(m_port); }, 10s)) {
            return "smtp-sink does not answer: " + readFile(m_folder / "sink.log");
        }
        return "";
    }

    int port() const { return m_port; }

    // The dumped transactions in the order they were received.
    std::vector<std::string> transactions() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(m_dump)) {
            files.push_back(entry.path());
        }
        // directory_iterator gives no order of its own. The names begin with the time, so sorting
        // by name sorts by time, to the second.
        std::sort(files.begin(), files.end());
        std::vector<std::string> texts;
        for (const fs::path& file : files) {
            texts.push_back(readFile(file));
        }
        return texts;
    }

  private:
    fs::path m_folder;
    fs::path m_dump;
    int m_port = 0;
    pid_t m_pid = -1;
};

// A dumped transaction: the sink's own lines (envelope, a three-line Received:) and the
// message as the client sent it.
struct SinkTransaction {
    std::string mailArgs;
    std::vector<std::string> recipients;
    std::string message;
};

SinkTransaction parseTransaction(const std::string& dump) {
    SinkTransaction transaction;
    std::istringstream in(dump);
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("X-Mail-Args: ")) {
            transaction.mailArgs = line.substr(13);
        } else if (line.starts_with("X-Rcpt-Args: ")) {
            transaction.recipients.push_back(line.substr(13));
        } else if (line.starts_with("Received: ")) {
            // The loop has read the first of the three Received: lines; these two calls pass over
            // the others, so the next character belongs to the message.
            std::getline(in, line);
            std::getline(in, line);
            break;
        }
    }
    transaction.message.assign(std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>());
    return transaction;
}

using test::NoBrowserHistory;

// The live records of quarantine.dat as the file holds them.
std::vector<AKarantinMsg> quarantineFile(const fs::path& file) {
    const std::string text = readFile(file);
    std::vector<AKarantinMsg> records;
    for (std::size_t at = 0; at + kQuarantineSlotSize <= text.size(); at += kQuarantineSlotSize) {
        const auto record =
            parseQuarantineSlot(std::string_view(text).substr(at, kQuarantineSlotSize),
                                static_cast<std::int32_t>(at / kQuarantineSlotSize + 1));
        if (record && record->isLive()) {
            records.push_back(*record);
        }
    }
    return records;
}

struct RoundTripCase {
    const char* name;
    int heldMessages;  // messages of the sender held before the challenge
    bool includeHeaders;
    // Follows from heldMessages and AfterResponseIfMany=2 in the ini file: two held messages reach
    // that number, one does not.
    bool senderBecomesKnown;
};

// Messages of one unknown sender as the Maildir holds them; the first has a body that a
// relay could spoil (a lone dot, a dot-stuffed line, 8-bit text).
std::vector<std::string> senderMessages(int count) {
    std::vector<std::string> messages = {
        std::string("From: Stranger <") + kSender + ">\nTo: " + kOwnAddress +
            "\nSubject: an offer\nMessage-Id: <1@unknown.example>\n\nFirst offer.\n.\n"
            "..dotted\nЦена договорная.\n",
        std::string("From: ") + kSender + "\nTo: " + kOwnAddress +
            "\nSubject: second offer\nMessage-Id: <2@unknown.example>\n\nSecond offer.\n"};
    // Cuts the list down to the wanted count, 1 or 2 in the cases below. The first message stays
    // in both, and expectedChallenge() is built around its subject and id. A count above 2 would
    // add empty messages.
    messages.resize(static_cast<std::size_t>(count));
    return messages;
}

constexpr const char* kTemplate =
    "Hello,\r\nyour message to %EMAIL% waits %Day% days for your reply.\r\n"
    "Write to %email% again after %DAY% days.\r\n";
// The loaded template: every line of the file ended by CR LF, then one more CR LF.
const std::string kFilledTemplate = std::string("Hello,\r\nyour message to <") + kOwnAddress +
                                    "> waits 12 days for your reply.\r\nWrite to <" + kOwnAddress +
                                    "> again after 12 days.\r\n\r\n";

// A real Dovecot mailbox and a real smtp-sink behind a Kestrova program in this process
// ("On Duty", challenge/response on for its one account), checked with mpop.
class ChallengeRoundTripTest : public ::testing::TestWithParam<RoundTripCase> {
  protected:
    void SetUp() override {
        for (const std::string& reason :
             {DovecotServer::unavailableReason(),
              test::pop3ClientUnavailableReason(Pop3Client::Mpop), SmtpSink::unavailableReason()}) {
            if (!reason.empty()) {
                GTEST_SKIP() << reason;
            }
        }
        const RoundTripCase& round = GetParam();
        m_held = senderMessages(round.heldMessages);
        m_server = std::make_unique<DovecotServer>(m_held);
        ASSERT_EQ(m_server->start(), "");
        m_clientFolder = m_server->folder() / "client";
        fs::create_directories(m_clientFolder);
        // Both servers must be up before Accounts.ini is written, because it names their ports;
        // the program is started after the last ini file is in place.
        ASSERT_EQ(m_sink.start(), "");

        m_pop3Port = freeLoopbackPort();
        std::ostringstream accounts;
        accounts << "[ACCOUNT0]\r\nNAME=Home\r\nSMTPLocalPort=" << freeLoopbackPort()
                 << "\r\nSMTPServerPort=" << m_sink.port()
                 << "\r\nSMTPServerAddress=127.0.0.1\r\nSMTPServerTimeout=1\r\nPOP3LocalPort="
                 << m_pop3Port << "\r\nPOP3ServerPort=" << m_server->pop3Port()
                 << "\r\nPOP3ServerAddress=127.0.0.1\r\nPOP3ServerTimeout=1\r\nAccountId="
                 << kAccountId << "\r\nFromName=Guard\r\nFromAddress=" << kOwnAddress
                 << "\r\nEnableCR=1\r\n";
        m_dir.write("Accounts.ini", accounts.str());
        m_dir.write("Kestrova.ini", "[General]\r\nFirstRun=0\r\nListenAtStartUp=0\r\n");
        // An hour's wait before a cycle: only the send-now request sends during the test.
        m_dir.write("ChallengeResponse.ini",
                    "[General]\r\nPauseBetweenTrySendChallenges=3600\r\nAfterResponseIfMany=2"
                    "\r\nQuarantineLifeTime=" +
                        std::to_string(kQuarantineDays) +
                        "\r\nChallengeContentType=text/plain\r\nChallengeCharset=utf-8"
                        "\r\nIncludeHeaders=" +
                        (round.includeHeaders ? "1" : "0") + "\r\n");
        m_dir.write("ChallengeTemplate.txt", kTemplate);
        m_dir.write("MailOptions.ini", "[Incoming Mail]\r\nDeleteOthers=S\r\n");

        m_program = std::make_unique<Program>(m_dir.dir(), m_ui, systemRandom(), m_hooks,
                                              std::make_unique<NoBrowserHistory>());
        ASSERT_EQ(m_program->startUp(), Program::StartResult::Running);
    }

    void TearDown() override {
        // Null when SetUp() skipped or failed before it got to the program; TearDown() runs all
        // the same.
        if (m_program) {
            EXPECT_EQ(m_program->shutDown(), 0);
        }
    }

    std::vector<std::string> check() {
        Pop3ClientRequest request;
        request.port = m_pop3Port;
        request.user = m_server->user();
        request.password = m_server->password();
        request.keep = true;
        Pop3ClientResult result = test::fetchMail(Pop3Client::Mpop, request, m_clientFolder);
        EXPECT_TRUE(result.ok()) << "mpop exit " << result.exitCode << ": " << result.output
                                 << "\nDovecot's log:\n"
                                 << m_server->logTail();
        return result.messages;
    }

    std::vector<AKarantinMsg> savedRecords() const {
        return quarantineFile(m_dir.path(std::string(kQuarantineFileName)));
    }

    // The challenge the program must have composed for `record` (whose stored header the
    // included header comes from), without its Date: and Auto-Submitted: lines.
    std::string expectedChallenge(const AKarantinMsg& record) const {
        // Fits the first held message only, because its subject and Message-Id are written out
        // here. The two blanks after In-Reply-To: and References: are part of the expected text.
        // The ids that differ from run to run are taken from the record.
        std::string text = std::string("From: \"Guard ") + record.ChallengeId + "\" <" +
                           kOwnAddress + ">\r\nReply-To: \"" + record.ChallengeId + "\" <" +
                           kOwnAddress + ">\r\nTo: <" + kSender +
                           ">\r\nMessage-Id: " + record.ChallengeMessageId +
                           "\r\nX-Mailer: Kestrova " + std::string(kVersionText) +
                           "\r\nX-CR-Challenge: Yes\r\nSubject: RE: an offer\r\n"
                           "In-Reply-To:  <1@unknown.example>\r\n"
                           "References:  <1@unknown.example>\r\nMIME-Version: 1.0\r\n"
                           "Content-Type: text/plain; charset=utf-8\r\n"
                           "Content-Transfer-Encoding: 8bit\r\n\r\n" +
                           kFilledTemplate;
        if (GetParam().includeHeaders) {
            text += "\r\n== Header of your message: ==\r\n";
            for (const std::string& line :
                 linesOf(readFile(m_dir.dir().quarantine() / record.FileName))) {
                text += line + "\r\n";
            }
        }
        return text + "\r\n\r\n.\r\n";
    }

    std::vector<ACandidate> savedCandidates() {
        // A store of its own reads the file, so the test sees what was saved and not what the
        // program holds in memory. It is given the program's options, so m_program must still
        // exist.
        CandidatesStore store(m_dir.path("Candidates.dat"), m_program->options(), m_readerUi);
        store.LoadCandidates(nullptr);
        std::vector<ACandidate> live;
        for (const ACandidate& candidate : store.snapshot()) {
            if (candidate.live()) {
                live.push_back(candidate);
            }
        }
        return live;
    }

    std::vector<AFriend> savedKnown() {
        KnownList known;
        LoadKnown(known, m_dir.dir(), m_readerUi);
        return known.snapshot();
    }

    // Members are destroyed from the bottom up: the program goes first, then the servers it talks
    // to and last the directory with its files.
    test::TempDataDir m_dir;
    SmtpSink m_sink;
    std::unique_ptr<DovecotServer> m_server;
    std::vector<std::string> m_held;
    fs::path m_clientFolder;
    int m_pop3Port = 0;
    ScriptedUserInterface m_ui;
    // Reads the saved files apart from the program, so that a half-written file seen
    // while waiting is no error of the program's.
    ScriptedUserInterface m_readerUi;
    std::ostringstream m_err;
    HeadlessStartupHooks m_hooks{m_err};
    std::unique_ptr<Program> m_program;
};

// Unknown sender's mail is held and challenged through the real SMTP server; the
// sender's reply to the challenge releases every held message to the client.
TEST_P(ChallengeRoundTripTest, AnsweredChallengeReleasesTheHeldMail) {
    const RoundTripCase& round = GetParam();

    // 1. The check hides the held mail; the first message waits for its challenge, the
    // later ones wait behind it.
    EXPECT_TRUE(check().empty());
    EXPECT_EQ(m_server->messages(), m_held);
    ASSERT_TRUE(waitUntil([&] { return savedRecords().size() == m_held.size(); }))
        << savedRecords().size() << " records in quarantine.dat";
    std::vector<AKarantinMsg> records = savedRecords();
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE("held message " + std::to_string(i + 1));
        EXPECT_EQ(records[i].MsgState, i == 0 ? '0' : '5');
        EXPECT_EQ(records[i].AccountId, kAccountId);
        EXPECT_EQ(records[i].SenderAddress, kSender);
        EXPECT_EQ(records[i].KarantinLifeTime, kQuarantineDays);
        EXPECT_TRUE(std::regex_match(records[i].ChallengeId, std::regex("TMP[0-9]{6}")))
            << records[i].ChallengeId;
    }
    // A copy from before the sending. Once the challenge is out, the saved record has an empty
    // ChallengeFileName and the file is gone, so the name and the text must be taken now for the
    // later comparisons.
    const AKarantinMsg held = records.front();
    ASSERT_FALSE(held.ChallengeFileName.empty());
    const fs::path challengeFile = m_dir.dir().quarantine() / held.ChallengeFileName;
    const std::string composed = readFile(challengeFile);

    // The composed challenge: the documented lines in their order, a date of this
    // moment and the mark that keeps automatic responders from answering.
    std::vector<std::string> lines = linesOf(composed);
    // Only lines before the first empty one are counted. An included header of the held message
    // follows further down and must not add to the counts.
    const auto headerEnd = std::find(lines.begin(), lines.end(), "");
    const std::regex dateLine(
        "Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{1,2} "
        "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} "
        "[0-9]{2}:[0-9]{2}:[0-9]{2} [+-][0-9]{4}");
    EXPECT_EQ(
        std::count_if(lines.begin(), headerEnd,
                      [&](const std::string& line) { return std::regex_match(line, dateLine); }),
        1)
        << composed;
    EXPECT_EQ(std::count(lines.begin(), headerEnd, "Auto-Submitted: auto-replied"), 1) << composed;
    std::string withoutAdded;
    std::istringstream composedLines(composed);
    bool inHeader = true;
    // Rebuilds the text without the two header lines that expectedChallenge() leaves out.
    // getline() takes the LF and leaves the CR, so adding "\n" restores each line as it was.
    // inHeader turns false at the first empty line and stays so, which keeps a Date: line of an
    // included header in the text.
    for (std::string line; std::getline(composedLines, line);) {
        const std::string bare = line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
        inHeader = inHeader && !bare.empty();
        if (!(inHeader && (bare.starts_with("Date: ") || bare.starts_with("Auto-Submitted: ")))) {
            withoutAdded += line + "\n";
        }
    }
    EXPECT_EQ(withoutAdded, expectedChallenge(held));

    // 2. Sent on request through the sink, exactly as composed, to the sender.
    m_program->sendChallengesNow();
    // An empty list is ruled out first, because the file may be read while it is being rewritten
    // and front() needs an element. State '1' marks the challenge as sent.
    ASSERT_TRUE(waitUntil([&] {
        const auto saved = savedRecords();
        return !saved.empty() && saved.front().MsgState == '1';
    })) << "the challenge was not recorded as sent";
    // The sink's dump holds the message as sent, with LF line ends, and an empty line.
    const std::string sentMessage =
        withoutCarriageReturns(composed.substr(0, composed.size() - 3)) + "\n";
    // Three bytes were cut from the composed text, the closing ".\r\n", which ends the mail on the
    // wire and is not part of it. The result of this wait is not tested: if the dump stays
    // incomplete, the checks below fail and show the difference.
    waitUntil([&] {
        const std::vector<std::string> dumps = m_sink.transactions();
        return !dumps.empty() && parseTransaction(dumps.back()).message == sentMessage;
    });
    const std::vector<std::string> dumps = m_sink.transactions();
    ASSERT_EQ(dumps.size(), 1u);
    const SinkTransaction sent = parseTransaction(dumps.front());
    EXPECT_EQ(sent.mailArgs, std::string("<") + kOwnAddress + ">");
    EXPECT_EQ(sent.recipients, std::vector<std::string>{std::string("<") + kSender + ">"});
    EXPECT_EQ(sent.message, sentMessage);

    // Sending shows in the first record: ChallengeSent is set, the file name is emptied and the
    // file is gone. The records behind it keep '5'.
    records = savedRecords();
    EXPECT_EQ(records.front().ChallengeSent, '1');
    EXPECT_TRUE(records.front().ChallengeFileName.empty());
    EXPECT_FALSE(fs::exists(challengeFile));
    for (std::size_t i = 1; i < records.size(); ++i) {
        EXPECT_EQ(records[i].MsgState, '5');
    }
    ASSERT_TRUE(waitUntil([&] {
        SentList list(m_dir.path(std::string(kSentListFileName)), m_program->options(), m_readerUi);
        list.LoadSentList();
        return list.FindSentMessage(held.ChallengeMessageId).found;
    }));
    SentList sentList(m_dir.path(std::string(kSentListFileName)), m_program->options(), m_readerUi);
    sentList.LoadSentList();
    const SentMessageMatch match = sentList.FindSentMessage(held.ChallengeMessageId);
    EXPECT_TRUE(match.isChallenge);
    EXPECT_EQ(match.address, kSender);

    // 3. The sender answers the challenge; the next check deletes the answer at the
    // server and hands over every held message as it is.
    m_server->addMessage(std::string("From: Stranger <") + kSender + ">\nTo: " + kOwnAddress +
                         "\nSubject: Re: RE: an offer\nIn-Reply-To: " + held.ChallengeMessageId +
                         "\nMessage-Id: <answer@unknown.example>\n\nYes, I wrote it.\n");
    // The answer went into the mailbox with its In-Reply-To: set to the challenge's Message-Id. It
    // is neither handed over nor left on the server: both lists must equal m_held exactly, in
    // order.
    EXPECT_EQ(check(), m_held);
    EXPECT_EQ(m_server->messages(), m_held);
    // Released records stay '3' until the next check finds their messages again; the
    // sender became known at once (and only once) when several messages were held, else
    // a candidate once per released message.
    auto knownSender = [&] {
        // Gathers each entry with the sender's address, not just the first, so that a sender added
        // twice shows as size 2.
        std::vector<AFriend> found;
        for (const AFriend& known : savedKnown()) {
            if (known.FriendEMail == kSender) {
                found.push_back(known);
            }
        }
        return found;
    };
    // The incoming log is flushed after the session's lists were saved.
    const std::string answerLine =
        std::string("Deleted answer to our challenge. \"From:\" ") + kSender;
    const std::string releaseLine =
        std::string("Message is pulled from quarantine and It will be get. \"From:\" ") + kSender;
    // Asks for one release line per held message, no fewer and no more: two messages need the line
    // twice. An extra line lets the wait run out and fails the test.
    ASSERT_TRUE(waitUntil([&] {
        const std::string log = readFile(m_dir.path("IncomingMail.log"));
        return log.find(answerLine) != std::string::npos &&
               occurrences(log, releaseLine) == m_held.size();
    })) << readFile(m_dir.path("IncomingMail.log"));
    // The size is compared first, as all_of() is true for an empty list and would accept a file
    // that shows no records yet.
    ASSERT_TRUE(waitUntil([&] {
        const auto saved = savedRecords();
        return saved.size() == m_held.size() &&
               std::all_of(saved.begin(), saved.end(),
                           [](const AKarantinMsg& record) { return record.MsgState == '3'; });
    })) << "quarantine.dat does not hold the released records";
    for (const AKarantinMsg& record : savedRecords()) {
        EXPECT_TRUE(record.ChallengeFileName.empty()) << record.ChallengeFileName;
    }
    // The log lines waited for above come after the lists were saved, so both lists can be read
    // once, without polling.
    const std::vector<ACandidate> candidates = savedCandidates();
    const std::vector<AFriend> known = knownSender();
    if (round.senderBecomesKnown) {
        ASSERT_EQ(known.size(), 1u);
        EXPECT_EQ(known.front().HisKeyType, "H");
        EXPECT_EQ(known.front().WherePutHisKey, "TO");
        EXPECT_EQ(known.front().FriendComment, "Added from Quarantine");
        EXPECT_NE(known.front().FriendName.find(kSender), std::string::npos);
        // A known sender is no candidate.
        EXPECT_TRUE(candidates.empty()) << candidates.size() << " candidates";
    } else {
        EXPECT_TRUE(known.empty());
        EXPECT_EQ(candidates.size(), m_held.size());
    }
    for (const ACandidate& candidate : candidates) {
        EXPECT_NE(candidate.FromText.find(kSender), std::string::npos) << candidate.FromText;
        EXPECT_EQ(candidate.CandAcountId, kAccountId);
    }
    EXPECT_TRUE(m_ui.messages().empty()) << m_ui.messages().front().text;
}

const RoundTripCase kRoundTrips[] = {
    {"OneHeldMessage", 1, false, false},
    {"TwoHeldMessagesWithHeaderIncluded", 2, true, true},
};

// The case's name becomes the end of the test's name, as in
// Senders/ChallengeRoundTripTest.AnsweredChallengeReleasesTheHeldMail/OneHeldMessage. GoogleTest
// accepts only letters, digits and underscores there, and each name must be unique.
INSTANTIATE_TEST_SUITE_P(Senders, ChallengeRoundTripTest, ::testing::ValuesIn(kRoundTrips),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace kestrova
