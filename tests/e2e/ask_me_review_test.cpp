/*
 * Drives the review of suspected spam from end to end and checks what each answer does to the
 * mail. The fixture puts three messages into a Dovecot mailbox, writes the program's ini files and
 * starts the program. A test first sets the scripted answer with answerWith(), then calls check(),
 * during which the review opens and the script marks its rows. The outcome is read in four places:
 * what mpop received, what is left on the server, what quarantine.dat holds and what the interface
 * recorded.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/startup.h"
#include "e2e/pop3_client.h"
#include "platform/browser_history.h"
#include "platform/random_source.h"
#include "platform/review_exchange.h"
#include "platform/user_interface.h"
#include "pop3/quarantine_record.h"
#include "pop3/quarantine_store.h"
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

constexpr const char* kAccountId = "0077";

template <typename Predicate>
bool waitUntil(Predicate predicate, std::chrono::seconds limit = 20s) {
    // A steady clock, so that a change of the system time neither shortens nor stretches the wait.
    // The predicate is asked before the limit is looked at, so it runs at least once.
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

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using test::NoBrowserHistory;

std::vector<AKarantinMsg> quarantineFile(const fs::path& file) {
    const std::string text = readFile(file);
    std::vector<AKarantinMsg> records;
    // Reads whole slots only; a shorter rest at the end of the file, as a write in progress could
    // leave, is passed over. Slots are numbered from 1, so the one at offset kQuarantineSlotSize
    // is number 2.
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

std::string messageFrom(const std::string& sender, const std::string& subject) {
    return "From: " + sender + "\nTo: me@home.example\nSubject: " + subject + "\nMessage-Id: <" +
           subject + "@unknown.example>\n\nAbout " + subject + ".\n";
}

// Three messages of unknown senders in a real Dovecot mailbox, fetched with mpop
// through a Kestrova program in "Ask me" mode whose review the test answers.
class AskMeReviewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // GTEST_SKIP() leaves SetUp() and the test body is not run, but TearDown() still is; hence
        // its test for m_program.
        for (const std::string& reason : {DovecotServer::unavailableReason(),
                                          test::pop3ClientUnavailableReason(Pop3Client::Mpop)}) {
            if (!reason.empty()) {
                GTEST_SKIP() << reason;
            }
        }
        m_mail = {messageFrom("spammer@junk.example", "spam"),
                  messageFrom("maybe@unknown.example", "keep"),
                  messageFrom("friend@people.example", "welcome")};
        // Dovecot has to run before Accounts.ini is written, since the file names the port it
        // listens on.
        m_server = std::make_unique<DovecotServer>(m_mail);
        ASSERT_EQ(m_server->start(), "");
        m_clientFolder = m_server->folder() / "client";
        fs::create_directories(m_clientFolder);

        m_pop3Port = freeLoopbackPort();
        std::ostringstream accounts;
        accounts << "[ACCOUNT0]\r\nNAME=Home\r\nSMTPLocalPort=" << freeLoopbackPort()
                 << "\r\nSMTPServerPort=" << freeLoopbackPort()
                 << "\r\nSMTPServerAddress=127.0.0.1\r\nSMTPServerTimeout=1\r\nPOP3LocalPort="
                 << m_pop3Port << "\r\nPOP3ServerPort=" << m_server->pop3Port()
                 << "\r\nPOP3ServerAddress=127.0.0.1\r\nPOP3ServerTimeout=1\r\nAccountId="
                 << kAccountId << "\r\nFromAddress=me@home.example\r\nEnableCR=0\r\n";
        m_dir.write("Accounts.ini", accounts.str());
        // Started in "Ask me".
        m_dir.write("Kestrova.ini", "[General]\r\nFirstRun=0\r\nListenAtStartUp=1\r\n");
        // Spam is deleted at the server at once, so the test sees it go.
        m_dir.write("MailOptions.ini", "[Incoming Mail]\r\nEnableSafeDelete=0\r\n");
        m_program = std::make_unique<Program>(m_dir.dir(), m_ui, systemRandom(), m_hooks,
                                              std::make_unique<NoBrowserHistory>());
        ASSERT_EQ(m_program->startUp(), Program::StartResult::Running);
    }

    void TearDown() override {
        if (m_program) {
            EXPECT_EQ(m_program->shutDown(), 0);
        }
    }

    Pop3ClientResult check() {
        Pop3ClientRequest request;
        request.port = m_pop3Port;
        request.user = m_server->user();
        request.password = m_server->password();
        // mpop leaves the mail on the server, so a message missing there afterwards was deleted by
        // the program.
        request.keep = true;
        return test::fetchMail(Pop3Client::Mpop, request, m_clientFolder);
    }

    // Sets the answer after `mark` changed the possible-spam rows, found by sender.
    void answerWith(ReviewAnswer answer,
                    std::function<void(ReviewRow& row, const std::string& from)> mark) {
        // The script runs later, while check() is fetching, so the lambda holds copies of the
        // answer and the marking function. The rows are changed in place, before the answer is
        // set.
        m_ui.setReviewScript([answer, mark](ReviewExchange& review) {
            for (ReviewRow& row : review.possibleSpam) {
                mark(row, row.FromField);
            }
            review.answer = answer;
        });
    }

    std::vector<AKarantinMsg> savedRecords() const {
        return quarantineFile(m_dir.path(std::string(kQuarantineFileName)));
    }

    // m_program is declared last and so destroyed first, while the directory, interface and hooks
    // it was built with still exist; m_err must come before m_hooks, which is constructed from it.
    test::TempDataDir m_dir;
    std::unique_ptr<DovecotServer> m_server;
    std::vector<std::string> m_mail;
    fs::path m_clientFolder;
    int m_pop3Port = 0;
    ScriptedUserInterface m_ui;
    std::ostringstream m_err;
    HeadlessStartupHooks m_hooks{m_err};
    std::unique_ptr<Program> m_program;
};

TEST_F(AskMeReviewTest, ProcessDeletesSpamKeepsStoredAndDeliversTheRest) {
    answerWith(ReviewAnswer::Process, [](ReviewRow& row, const std::string& from) {
        if (from == "maybe@unknown.example") {
            row.SpamFlag = false;
            row.StoreFlag = true;
        } else if (from == "friend@people.example") {
            row.SpamFlag = false;
        }
    });

    const Pop3ClientResult result = check();

    ASSERT_TRUE(result.ok()) << "mpop exit " << result.exitCode << ": " << result.output;
    EXPECT_EQ(result.messages, std::vector<std::string>{m_mail[2]});
    EXPECT_EQ(m_server->messages(), (std::vector<std::string>{m_mail[1], m_mail[2]}));
    const auto reviews = m_ui.reviewsOpened();
    ASSERT_EQ(reviews.size(), 1u);
    EXPECT_EQ(reviews[0].accountName, "Home");
    EXPECT_EQ(reviews[0].possibleSpam.size(), 3u);
    EXPECT_TRUE(reviews[0].secondPage.empty());
    // The record may reach the file after mpop has finished, so the file is read again until it
    // shows up.
    ASSERT_TRUE(waitUntil([&] { return savedRecords().size() == 1; }))
        << savedRecords().size() << " records in quarantine.dat";
    const AKarantinMsg stored = savedRecords().front();
    EXPECT_EQ(stored.MsgState, quarantine_state::kStoredByUser);
    EXPECT_EQ(stored.AccountId, kAccountId);
    EXPECT_EQ(stored.SenderAddress, "maybe@unknown.example");

    // At the next check the stored message stays hidden; the delivered one, whose sender
    // is still unknown, is put before the user again.
    const Pop3ClientResult again = check();
    ASSERT_TRUE(again.ok()) << again.output;
    EXPECT_EQ(again.messages, std::vector<std::string>{m_mail[2]});
    const auto later = m_ui.reviewsOpened();
    // The script set at the start is still in place and answers this second review too.
    // reviewsOpened() still lists the first review, hence 2, and the new one is at index 1.
    ASSERT_EQ(later.size(), 2u);
    ASSERT_EQ(later[1].possibleSpam.size(), 1u);
    EXPECT_EQ(later[1].possibleSpam[0].FromField, "friend@people.example");
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(m_ui.messages().empty()) << m_ui.messages().front().text;
}

// StoreFlag is set on every row, yet all three messages arrive, the server keeps them and no
// record is written: the answer decides, not the marks.
TEST_F(AskMeReviewTest, SkipAllDeliversEverythingAndDeletesNothing) {
    answerWith(ReviewAnswer::SkipAll, [](ReviewRow& row, const std::string&) {
        row.StoreFlag = true;  // overruled by "Skip All"
    });

    const Pop3ClientResult result = check();

    ASSERT_TRUE(result.ok()) << "mpop exit " << result.exitCode << ": " << result.output;
    EXPECT_EQ(result.messages, m_mail);
    EXPECT_EQ(m_server->messages(), m_mail);
    EXPECT_EQ(m_ui.reviewsOpened().size(), 1u);
    EXPECT_TRUE(savedRecords().empty());
    EXPECT_TRUE(m_ui.messages().empty()) << m_ui.messages().front().text;
}

}  // namespace
}  // namespace kestrova
