#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "core/password_cipher.h"
#include "platform/day_number.h"
#include "platform/slot_file.h"
#include "pop3/quarantine_record.h"
#include "program_rig.h"

namespace kestrova::security {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string base64(const std::string& text) {
    std::string encoded(4 * ((text.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                       reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    encoded.resize(static_cast<std::size_t>(length));
    return encoded;
}

std::string plainResponse(const std::string& user, const std::string& password) {
    return base64(std::string(1, '\0') + user + std::string(1, '\0') + password);
}

// Every password used below is distinct, so a find names the exchange that leaked.
const std::string kPop3User = "popper";
const std::string kPop3Password = "Pop-Right.4q7Z";
const std::string kPop3Wrong = "Pop-Wrong.8r2X";
const std::string kRelayUser = "relay@home.example";
const std::string kRelayPassword = "Relay-Right.6k1W";
const std::string kRelayWrong = "Relay-Wrong.3m9V";
const std::string kSenderUser = "sender@home.example";
const std::string kSenderPassword = "Sender-Own.5t0Y";

struct Secret {
    std::string what;
    std::string text;
};

// Each password in the forms that cross the wire: plain, Base64 alone (AUTH LOGIN) and
// inside an AUTH PLAIN response.
std::vector<Secret> secretForms(const std::vector<std::pair<std::string, std::string>>& logins) {
    std::vector<Secret> forms;
    for (const auto& [user, password] : logins) {
        forms.push_back({password + " plain", password});
        forms.push_back({password + " in Base64", base64(password)});
        forms.push_back({password + " in an AUTH PLAIN response", plainResponse(user, password)});
    }
    return forms;
}

// A held message whose challenge is waiting, so that a send-now request makes the
// account's challenge sender log in to the real SMTP server with the stored password.
void holdOneMessage(ProgramRig& rig) {
    AKarantinMsg record;
    record.Recno = 1;
    record.AccountId = "0042";
    record.FileName = "msg0042_1_1.eml";
    record.ChallengeFileName = "chl0042_1_1.eml";
    record.UniqueId = "held-1";
    record.ChallengeId = "TMP000001";
    record.ChallengeMessageId = "<1-2-3-4-0042me@home.example>";
    record.KarantinDate = todayDayNumber();
    record.SenderAddress = "joe@example.org";
    record.ReplyAddress = "joe@example.org";
    record.KarantinLifeTime = 30;
    const SlotFile format("unused", kQuarantineSlotSize);
    rig.put("quarantine.dat", format.formatSlot(formatQuarantineSlot(record)));
    rig.put("quarantine/" + record.FileName, "From: joe@example.org\r\nSubject: hi\r\n\r\n");
    // Still on the server, so that the checks below keep it held.
    rig.pop3().addMessage("From: joe@example.org\r\nSubject: hi\r\n\r\nbody\r\n", "held-1");
    rig.put("quarantine/" + record.ChallengeFileName,
            "From: \"TMP000001\" <me@home.example>\r\nTo: <joe@example.org>\r\n"
            "Subject: RE: hi\r\n\r\nPlease answer.\r\n\r\n\r\n.\r\n");
    // Only the send-now request starts a cycle during the test.
    rig.put("ChallengeResponse.ini", "[General]\r\nPauseBetweenTrySendChallenges=3600\r\n");
}

// Standard output and error captured while it lives. A test body that leaves early (a
// failed ASSERT, an exception) would otherwise take with it what it printed, gtest's own
// report of the failure included: that is printed when the capture ends unread.
class CapturedOutput {
  public:
    CapturedOutput() {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
    }
    ~CapturedOutput() {
        if (m_capturing) {
            std::cout << take();
        }
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    std::string take() {
        m_capturing = false;
        return ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    }

  private:
    bool m_capturing = true;
};

// Logins through both relays (right and wrong passwords, USER/PASS, AUTH PLAIN with and
// without an initial response, AUTH LOGIN) and a challenge sent with the account's stored
// password, right or refused, with debug traces on: no password, in any form the wire
// carries, is found in any file the program wrote, in anything it showed or posted to
// the user interface, or in what it printed.
TEST(Credentials, NoPasswordReachesAFileTheUserInterfaceOrTheConsole) {
    struct Case {
        const char* name;
        bool senderPasswordRight;
    };
    for (const Case& c :
         {Case{"challenge sender logs in", true}, Case{"challenge sender is refused", false}}) {
        SCOPED_TRACE(c.name);
        test::FakePop3Server::Options pop3;
        pop3.user = kPop3User;
        pop3.password = kPop3Password;
        test::FakeSmtpServer::Options smtp;
        smtp.user = c.senderPasswordRight ? kSenderUser : kRelayUser;
        smtp.password = c.senderPasswordRight ? kSenderPassword : kRelayPassword;
        smtp.requireAuth = true;
        ProgramRig rig(pop3, smtp);
        rig.general = "SaveDebugInfo=1\r\nEnablePOP3Ext=1\r\n";
        rig.account =
            "EnableCR=1\r\nSMTPAuthFlag=1\r\nSMTPUserName=" + kSenderUser +
            "\r\nSMTPUserPassword=" + EncipherPassword(kSenderPassword, kBuiltInPassPhrase) +
            "\r\n";
        holdOneMessage(rig);

        CapturedOutput captured;
        rig.start();

        // POP3: a refused password, then USER/PASS, then AUTH PLAIN both ways.
        {
            auto client = rig.client(rig.pop3Local());
            ASSERT_TRUE(client);
            EXPECT_EQ(command(*client, "USER " + kPop3User), "+OK");
            EXPECT_THAT(command(*client, "PASS " + kPop3Wrong), StartsWith("-ERR"));
        }
        {
            auto client = rig.client(rig.pop3Local());
            ASSERT_TRUE(client);
            EXPECT_EQ(command(*client, "USER " + kPop3User), "+OK");
            EXPECT_THAT(command(*client, "PASS " + kPop3Password), StartsWith("+OK"));
            EXPECT_THAT(command(*client, "QUIT"), StartsWith("+OK"));
        }
        {
            auto client = rig.client(rig.pop3Local());
            ASSERT_TRUE(client);
            EXPECT_THAT(command(*client, "AUTH PLAIN " + plainResponse(kPop3User, kPop3Wrong)),
                        StartsWith("-ERR"));
            EXPECT_THAT(command(*client, "AUTH PLAIN"), StartsWith("+"));
            EXPECT_THAT(command(*client, plainResponse(kPop3User, kPop3Password)),
                        StartsWith("+OK"));
            EXPECT_THAT(command(*client, "QUIT"), StartsWith("+OK"));
        }

        // SMTP relay: AUTH PLAIN refused, AUTH LOGIN accepted, one message.
        {
            auto client = rig.client(rig.smtpLocal());
            ASSERT_TRUE(client);
            ASSERT_TRUE(client->writeLine("EHLO client.example").ok());
            EXPECT_THAT(smtpReply(*client), HasSubstr("AUTH"));
            const std::string relayUser = c.senderPasswordRight ? kSenderUser : kRelayUser;
            const std::string relayPassword =
                c.senderPasswordRight ? kSenderPassword : kRelayPassword;
            EXPECT_THAT(command(*client, "AUTH PLAIN " + plainResponse(relayUser, kRelayWrong)),
                        StartsWith("535"));
            EXPECT_THAT(command(*client, "AUTH LOGIN"), StartsWith("334"));
            EXPECT_THAT(command(*client, base64(relayUser)), StartsWith("334"));
            EXPECT_THAT(command(*client, base64(relayPassword)), StartsWith("235"));
            EXPECT_THAT(command(*client, "MAIL FROM:<me@home.example>"), StartsWith("250"));
            EXPECT_THAT(command(*client, "RCPT TO:<friend@example.org>"), StartsWith("250"));
            EXPECT_THAT(command(*client, "DATA"), StartsWith("354"));
            ASSERT_TRUE(client->writeLine("Subject: hello").ok());
            ASSERT_TRUE(client->writeLine("").ok());
            ASSERT_TRUE(client->writeLine("body").ok());
            EXPECT_THAT(command(*client, "."), StartsWith("250"));
            EXPECT_THAT(command(*client, "QUIT"), StartsWith("221"));
        }

        // The challenge sender logs in with the stored password (or is refused).
        const std::size_t authsBefore = [&] {
            std::size_t count = 0;
            for (const auto& line : rig.smtp().commands()) {
                count += line.rfind("AUTH", 0) == 0 ? 1 : 0;
            }
            return count;
        }();
        rig.program().sendChallengesNow();
        if (c.senderPasswordRight) {
            EXPECT_TRUE(rig.smtp().waitForMessages(2, 30s));
        } else {
            EXPECT_TRUE(waitUntil([&] {
                std::size_t count = 0;
                for (const auto& line : rig.smtp().commands()) {
                    count += line.rfind("AUTH", 0) == 0 ? 1 : 0;
                }
                return count > authsBefore && rig.smtp().sessionsEnded() >= 2;
            }));
        }
        EXPECT_EQ(rig.stop(), 0);
        const std::string printed = captured.take();
        if (::testing::Test::HasFailure()) {
            std::cout << printed;  // failures reported while the output was captured
        }

        // Not vacuous: the traces did record the logins.
        const std::string incoming = readAll(rig.dir().file("DebugIncomingMail.log"));
        const std::string outgoing = readAll(rig.dir().file("DebugOutgoingMail.log"));
        EXPECT_THAT(incoming, HasSubstr("USER " + kPop3User));
        EXPECT_THAT(incoming, HasSubstr("AUTH PLAIN"));
        EXPECT_THAT(outgoing, HasSubstr("AUTH LOGIN"));

        std::vector<std::pair<std::string, std::string>> places;
        for (const auto& file : filesBelow(rig.sandbox().root())) {
            places.emplace_back("file " + file.string(), readAll(rig.sandbox().root() / file));
        }
        for (const std::string& text : rig.uiTexts()) {
            places.emplace_back("user interface", text);
        }
        places.emplace_back("start-up messages", rig.errors());
        places.emplace_back("standard output and error", printed);
        const auto secrets = secretForms({{kPop3User, kPop3Password},
                                          {kPop3User, kPop3Wrong},
                                          {kSenderUser, kSenderPassword},
                                          {kRelayUser, kRelayPassword},
                                          {kSenderUser, kRelayWrong},
                                          {kRelayUser, kRelayWrong}});
        for (const auto& [place, text] : places) {
            for (const Secret& secret : secrets) {
                EXPECT_EQ(text.find(secret.text), std::string::npos)
                    << secret.what << " found in " << place;
            }
        }
    }
}

}  // namespace
}  // namespace kestrova::security
