/*
 * Checks ComposeChallenge through its visible results: the challenge file in a temporary data
 * directory, the reply address left in the record and the messages shown to the user. The fixture
 * holds the options, accounts, scripted user interface and quarantine record; a test changes some
 * of them, calls compose() with the raw header of a received message and reads the file back. The
 * table tests reuse these objects and one file name for all their rows, so what a row sets stays
 * in force until a later row sets it again.
 */
#include "pop3/challenge_composer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <regex>
#include <string>

#include "core/accounts.h"
#include "core/options.h"
#include "platform/user_interface.h"
#include "platform/version.h"
#include "pop3/quarantine_record.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

// Bare names, as the record stores them. The tests put "quarantine/" in front when they read or
// write the files themselves.
constexpr const char* kChallengeFile = "chl0001_5_6.eml";
constexpr const char* kHeaderFile = "msg0001_5_6.eml";

class ChallengeComposerTest : public ::testing::Test {
  protected:
    ChallengeComposerTest() {
        accounts[0].Name = "Home";
        accounts[0].AccountId = "0001";
        accounts[0].FromName = "Mary Smith";
        accounts[0].FromAddress = "mary@home.example";
        options.challenge.Template = "Please answer.\r\n";
        record.AccountId = "0001";
        record.ChallengeFileName = kChallengeFile;
        // The two ids are used differently: this one appears in the display names of From and
        // Reply-To, while ChallengeMessageId becomes the Message-Id line as it stands, angle
        // brackets included.
        record.ChallengeId = "TMP004217";
        record.ChallengeMessageId = "<1-2-3-4-0001mary@home.example>";
        record.KarantinLifeTime = 30;
        // No test header contains this address, so finding another value after compose() proves
        // that the composer replaced it, or cleared it when nobody can be answered.
        record.ReplyAddress = "before@example.org";
    }

    // Builds the environment anew on each call, so changes a test makes to options or accounts
    // between calls take effect. The result is true only when a file was written; the record can
    // change even when it is false.
    bool compose(std::string_view header) {
        const ChallengeEnvironment environment{data.dir(), options, accounts, &ui};
        return ComposeChallenge(environment, header, 0, record);
    }
    std::string written() const { return data.read(std::string("quarantine/") + kChallengeFile); }
    // The challenge's lines up to its empty line.
    std::string writtenHeader() const {
        // Cutting two characters after the match keeps the line end of the last header line, so a
        // search for a whole line with its "\r\n" can also match that last line. The file must
        // contain an empty line.
        const std::string text = written();
        return text.substr(0, text.find("\r\n\r\n") + 2);
    }
    // What follows the challenge's empty line.
    std::string writtenBody() const {
        const std::string text = written();
        return text.substr(text.find("\r\n\r\n") + 4);
    }

    test::TempDataDir data;
    Options options;
    AccountTable accounts;
    ScriptedUserInterface ui;
    AKarantinMsg record;
};

TEST_F(ChallengeComposerTest, ChoosesTheFieldTheChallengeAnswers) {
    struct Case {
        const char* name;
        const char* header;
        const char* replyAddress;  // "" when nothing may be written
    };
    const std::array<Case, 10> cases = {{
        {"direct: Reply-To first", "From: a@x.org\r\nReply-To: r@x.org\r\nTo: me@home.example\r\n",
         "r@x.org"},
        {"direct: Reply-To equal to To",
         "From: a@x.org\r\nReply-To: <me@home.example>\r\nTo: "
         "Me <me@home.example>\r\n",
         "a@x.org"},
        {"direct: blank Reply-To", "From: a@x.org\r\nReply-To:  \r\nTo: me@home.example\r\n",
         "a@x.org"},
        {"direct: Sender when From is blank too",
         "From: \r\nReply-To: me@home.example\r\nSender: s@x.org\r\nTo: me@home.example\r\n",
         "s@x.org"},
        {"list: From first",
         "List-Id: <l.x.org>\r\nFrom: a@x.org\r\nReply-To: list@x.org\r\n"
         "To: list@x.org\r\n",
         "a@x.org"},
        {"list: From equal to To",
         "LIST-ID: l\r\nFrom: <list@x.org>\r\nReply-To: r@x.org\r\n"
         "To: list@x.org\r\n",
         "r@x.org"},
        {"list: Sender when From and Reply-To are blank",
         "List-Id: l\r\nSender: owner@x.org\r\nTo: list@x.org\r\n", "owner@x.org"},
        {"blank list id is a direct message",
         "List-Id:   \r\nFrom: a@x.org\r\nReply-To: "
         "r@x.org\r\n",
         "r@x.org"},
        {"no sender at all", "To: me@home.example\r\nSubject: hi\r\n", ""},
        {"chosen field without an address",
         "From: undisclosed recipients\r\nTo: "
         "me@home.example\r\n",
         ""},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the file of an earlier row would still be there and the exists() check
        // would fail for a row that must write nothing.
        std::filesystem::remove(data.path(std::string("quarantine/") + kChallengeFile));
        const bool wrote = compose(c.header);
        EXPECT_EQ(record.ReplyAddress, c.replyAddress);
        EXPECT_EQ(wrote, *c.replyAddress != '\0');
        EXPECT_EQ(data.exists(std::string("quarantine/") + kChallengeFile), wrote);
        if (wrote) {
            // The leading line break ties the match to the start of a line, so the end of
            // "Reply-To:" cannot pass for the To line.
            EXPECT_NE(writtenHeader().find("\r\nTo: <" + std::string(c.replyAddress) + ">\r\n"),
                      std::string::npos)
                << writtenHeader();
        }
    }
    // Having nobody to answer is a normal outcome and must not bring up a message.
    EXPECT_TRUE(ui.messages().empty());
}

TEST_F(ChallengeComposerTest, WritesTheWholeChallengeInItsOrder) {
    const std::string header =
        "From: Joe <joe@example.org>\r\n"
        "To: mary@home.example\r\n"
        "Subject: =?UTF-8?B?0J/RgNC40LLQtdGC?= and\r\n"
        "\tmore\r\n"
        "Message-ID: <abc@example.org>\r\n";
    ASSERT_TRUE(compose(header));

    // The match object below keeps iterators into this string, so it has to be a named variable
    // that outlives date.
    const std::string text = written();
    std::smatch date;
    // The date is the one part that changes from run to run. Its form is checked here and the
    // matched text is then put into the expected file, so everything else can be compared byte for
    // byte.
    ASSERT_TRUE(std::regex_search(
        text, date,
        std::regex("\r\nDate: [A-Z][a-z]{2}, \\d{2} [A-Z][a-z]{2} \\d{4} \\d{2}:\\d{2}:\\d{2} "
                   "[+-]\\d{4}\r\n")))
        << text;
    const std::string expected = std::string(
                                     "From: \"Mary Smith TMP004217\" <mary@home.example>\r\n"
                                     "Reply-To: \"TMP004217\" <mary@home.example>\r\n"
                                     "To: <joe@example.org>\r\n"
                                     "Message-Id: <1-2-3-4-0001mary@home.example>") +
                                 date.str() + "X-Mailer: Kestrova " + kVersionText +
                                 "\r\n"
                                 "X-CR-Challenge: Yes\r\n"
                                 "Auto-Submitted: auto-replied\r\n"
                                 "Subject: RE: =?UTF-8?B?0J/RgNC40LLQtdGC?= and\r\n"
                                 "\tmore\r\n"
                                 "In-Reply-To:  <abc@example.org>\r\n"
                                 "References:  <abc@example.org>\r\n"
                                 "MIME-Version: 1.0\r\n"
                                 "Content-Type: text/plain; charset=windows-1251\r\n"
                                 "Content-Transfer-Encoding: 8bit\r\n"
                                 "\r\n"
                                 "Please answer.\r\n"
                                 "\r\n\r\n.\r\n";
    EXPECT_EQ(text, expected);
    EXPECT_EQ(record.ReplyAddress, "joe@example.org");

    struct stat info {};
    // Stops the test on failure, because the mode read next would mean nothing.
    ASSERT_EQ(::stat(data.path(std::string("quarantine/") + kChallengeFile).c_str(), &info), 0);
    // The mask drops the file type bits. Only the owner may read and write the challenge.
    EXPECT_EQ(info.st_mode & 0777, 0600U);
}

TEST_F(ChallengeComposerTest, OptionalHeaderLinesAndDisplayName) {
    struct Case {
        const char* name;
        const char* fromName;
        const char* header;
        const char* present;  // a line that must be there
        const char* absent;   // a text that must not be there
    };
    // The name and the id are joined by one blank, and only when there is a name. For "  Mary  "
    // the leading blanks go and the two trailing ones stay, so with the joining blank there are
    // three before TMP004217. A missing subject still gives "RE:", while a missing or blank
    // Message-ID leaves out the lines that would refer to it.
    const std::array<Case, 4> cases = {{
        {"no subject", "Mary", "From: a@x.org\r\n", "\r\nSubject: RE:\r\n", "In-Reply-To"},
        {"blank Message-ID", "Mary", "From: a@x.org\r\nMessage-ID:   \r\n", "\r\nSubject: RE:\r\n",
         "References"},
        {"empty FromName", "", "From: a@x.org\r\nSubject:x\r\n", "From: \"TMP004217\" <", "\" TMP"},
        {"FromName with blanks", "  Mary  ", "From: a@x.org\r\n", "From: \"Mary   TMP004217\" <",
         "\" Mary"},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        accounts[0].FromName = c.fromName;
        ASSERT_TRUE(compose(c.header));
        EXPECT_NE(writtenHeader().find(c.present), std::string::npos) << writtenHeader();
        EXPECT_EQ(writtenHeader().find(c.absent), std::string::npos) << writtenHeader();
    }
}

TEST_F(ChallengeComposerTest, FillsThePlaceholdersInAnyLetterCase) {
    struct Case {
        const char* name;
        const char* templateText;
        int lifeTime;
        const char* body;
    };
    // Only the complete words between two percent signs are replaced: "%mail%" is unknown and
    // "%days" lacks its closing sign, so both stay as typed. The address is inserted with angle
    // brackets.
    const std::array<Case, 4> cases = {{
        {"lower case", "Write to %email% within %day% days.\r\n", 30,
         "Write to <mary@home.example> within 30 days.\r\n"},
        {"upper and mixed case, repeated", "%EMAIL% %Email% %DAY%/%dAy%\r\n%day%\r\n", 7,
         "<mary@home.example> <mary@home.example> 7/7\r\n7\r\n"},
        {"no placeholders", "Just text %mail% %days\r\n", 30, "Just text %mail% %days\r\n"},
        {"empty template", "", 30, ""},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        options.challenge.Template = c.templateText;
        record.KarantinLifeTime = c.lifeTime;
        ASSERT_TRUE(compose("From: a@x.org\r\n"));
        // The closing lines follow whatever the template gives, so an empty template still makes a
        // valid file whose body is just this ending.
        EXPECT_EQ(writtenBody(), std::string(c.body) + "\r\n\r\n.\r\n");
    }
}

TEST_F(ChallengeComposerTest, IncludesTheStoredHeaderWhenAsked) {
    // The stored header ends with its own empty line, which shows up in the expected bodies before
    // the closing lines. The quotes, ampersand and angle brackets are there to exercise the HTML
    // escaping.
    data.write(std::string("quarantine/") + kHeaderFile,
               "From: \"Joe & Co\" <joe@example.org>\r\nSubject: <b>x</b>\r\n\r\n");
    struct Case {
        const char* name;
        bool include;
        const char* contentType;
        const char* headerFile;
        const char* body;
    };
    // The content type is compared without regard to letter case. For HTML the header is wrapped
    // in a pre element and escaped, so "<b>" becomes "&lt;b&gt;" and is shown rather than
    // interpreted. A stored header that cannot be found is no failure: the challenge is written
    // without that section.
    const std::array<Case, 5> cases = {{
        {"plain text", true, "text/plain", kHeaderFile,
         "Hi\r\n\r\n== Header of your message: ==\r\n"
         "From: \"Joe & Co\" <joe@example.org>\r\nSubject: <b>x</b>\r\n\r\n"
         "\r\n\r\n.\r\n"},
        {"plain text in other letter case", true, "Text/Plain", kHeaderFile,
         "Hi\r\n\r\n== Header of your message: ==\r\n"
         "From: \"Joe & Co\" <joe@example.org>\r\nSubject: <b>x</b>\r\n\r\n"
         "\r\n\r\n.\r\n"},
        {"HTML escapes the header", true, "text/html", kHeaderFile,
         "Hi\r\n\r\n<br><pre>== Header of your message: ==\r\n"
         "From: &quot;Joe &amp; Co&quot; &lt;joe@example.org&gt;\r\n"
         "Subject: &lt;b&gt;x&lt;/b&gt;\r\n\r\n\r\n</pre>\r\n"
         "\r\n\r\n.\r\n"},
        {"switched off", false, "text/plain", kHeaderFile, "Hi\r\n\r\n\r\n.\r\n"},
        {"header file missing", true, "text/plain", "msg0001_9_9.eml", "Hi\r\n\r\n\r\n.\r\n"},
    }};
    options.challenge.Template = "Hi\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        options.challenge.IncludeHeaders = c.include;
        options.challenge.ChallengeContentType = c.contentType;
        record.FileName = c.headerFile;
        ASSERT_TRUE(compose("From: a@x.org\r\n"));
        EXPECT_EQ(writtenBody(), c.body);
        // The type goes out in the spelling of the option, so "Text/Plain" is not normalised.
        EXPECT_NE(writtenHeader().find(std::string("Content-Type: ") + c.contentType +
                                       "; charset=windows-1251\r\n"),
                  std::string::npos);
    }
}

TEST_F(ChallengeComposerTest, ReplacesAnOlderFile) {
    // Much longer than the new challenge, so writing over it without truncating would leave a tail
    // of x characters.
    data.write(std::string("quarantine/") + kChallengeFile, std::string(10000, 'x'));
    ASSERT_TRUE(compose("From: a@x.org\r\n"));
    EXPECT_TRUE(written().starts_with("From: \"Mary Smith TMP004217\""));
    // Looks for 21 in a row, since single x characters may well occur in the challenge itself.
    EXPECT_EQ(written().find('x' + std::string(20, 'x')), std::string::npos);
}

TEST_F(ChallengeComposerTest, AFileThatCannotBeWrittenIsReported) {
    // With the directory gone the file cannot be created, and the composer is expected to fail
    // rather than make the directory again.
    std::filesystem::remove_all(data.path("quarantine"));
    EXPECT_FALSE(compose("From: a@x.org\r\n"));
    // The address is chosen before the writing is tried, so it is kept although the call fails.
    EXPECT_EQ(record.ReplyAddress, "a@x.org");
    const auto messages = ui.messages();
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0].icon, MessageIcon::Error);
    EXPECT_TRUE(messages[0].text.starts_with("Can't write challenge file ")) << messages[0].text;
    EXPECT_NE(messages[0].text.find(kChallengeFile), std::string::npos);
}

TEST_F(ChallengeComposerTest, ARecordWithoutChallengeFileNameGetsNoFile) {
    // Unlike a failed write, a record without a file name is refused silently, yet its reply
    // address is still filled in.
    record.ChallengeFileName.clear();
    EXPECT_FALSE(compose("From: a@x.org\r\n"));
    EXPECT_EQ(record.ReplyAddress, "a@x.org");
    EXPECT_TRUE(ui.messages().empty());
}

}  // namespace
}  // namespace kestrova
