/*
 * Checks the list of regular expressions that recognises failed-delivery reports, from its data
 * file to the match result. The fixture writes text to a temporary data directory, loads it
 * through a scripted user interface and then asks the list for a match, so parsing, error messages
 * and matching are tested along one path. Entries are identified by their position in the file,
 * counting blank and broken lines. Sample texts further down hold the shipped phrases to both
 * sides: permanent failures must match, while ordinary mail and temporary failures must not.
 */
#include "pop3/delivery_error_signatures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/texts.h"
#include "platform/user_interface.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

// Finds the file relative to this source file, so the result doesn't depend on the working
// directory. Binary mode keeps the line ends as stored, which the byte-for-byte comparison needs.
// If the file can't be opened, the check is recorded as failed and an empty string comes back.
std::string readShippedDataFile() {
    const std::filesystem::path file = std::filesystem::path(__FILE__).parent_path() / ".." / ".." /
                                       "data" / "DeliveryErrorTemplates.dat";
    std::ifstream in(file, std::ios::binary);
    EXPECT_TRUE(in) << file;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// GoogleTest builds a new fixture for each test, so the signature list and the recorded messages
// start afresh and one test's load can't influence another.
class DeliveryErrorSignaturesTest : public ::testing::Test {
  protected:
    // Loads `content` written as the data directory's DeliveryErrorTemplates.dat.
    bool load(std::string_view content) {
        // The text goes through a real file, so line splitting and the loader's return value are
        // covered as well as the expressions.
        m_dir.write(std::string(kDeliveryErrorTemplatesFileName), content);
        return m_signatures.LoadDeliveryErrorSignatures(
            m_dir.path(std::string(kDeliveryErrorTemplatesFileName)), m_ui);
    }

    test::TempDataDir m_dir;
    ScriptedUserInterface m_ui;
    DeliveryErrorSignatures m_signatures;
};

TEST(DeliveryErrorTemplatesTest, EmbeddedTextEqualsTheDataFile) {
    const std::string dataFile = readShippedDataFile();
    // The program carries a copy of the data file in its code. Whoever edits one must edit the
    // other, down to the line ends, or this comparison fails.
    EXPECT_EQ(dataFile, std::string(DefaultDeliveryErrorTemplates()));
    // Must stop the test here, because back() on an empty string is undefined.
    ASSERT_FALSE(dataFile.empty());
    EXPECT_EQ(dataFile.back(), '\n');
}

TEST_F(DeliveryErrorSignaturesTest, ShippedSignaturesAllCompile) {
    ASSERT_TRUE(load(DefaultDeliveryErrorTemplates()));
    EXPECT_TRUE(m_ui.messages().empty());
    const auto signatures = m_signatures.snapshot();
    // Without a lower bound the loop below would also pass on an empty list.
    EXPECT_GT(signatures.size(), 20u);
    for (const auto& signature : signatures) {
        EXPECT_TRUE(signature.valid) << signature.text;
        EXPECT_FALSE(signature.text.empty());
    }
}

TEST_F(DeliveryErrorSignaturesTest, BadLinesAreReportedAndKeptButNeverMatch) {
    // Mixes LF and CR LF and puts spaces around the first phrase, which must be trimmed. The five
    // lines give entries 0 to 4, with the blank one at 2; the final LF doesn't start a sixth
    // entry.
    ASSERT_TRUE(load("  no such user \r\n(unclosed\n\n[z-a]\r\nmailbox full\n"));
    const auto messages = m_ui.messages();
    // Two messages for three invalid entries: the blank line is marked invalid without being
    // reported. The check is an ASSERT because the next lines index the vector.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, std::string(texts::msg::kBadDeliverySignature) + "(unclosed");
    EXPECT_EQ(messages[1].text, std::string(texts::msg::kBadDeliverySignature) + "[z-a]");
    for (const auto& message : messages) {
        EXPECT_EQ(message.icon, MessageIcon::Error);
        EXPECT_EQ(message.caption, "Error");
    }

    const auto signatures = m_signatures.snapshot();
    // Guards the indexing in the loop, which runs over the five expected pairs.
    ASSERT_EQ(signatures.size(), 5u);
    const std::vector<std::pair<std::string, bool>> expected{{"no such user", true},
                                                             {"(unclosed", false},
                                                             {"", false},
                                                             {"[z-a]", false},
                                                             {"mailbox full", true}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(signatures[i].text, expected[i].first);
        EXPECT_EQ(signatures[i].valid, expected[i].second);
    }
    // The blank line must not match everything, and the bad ones are stepped over.
    EXPECT_FALSE(m_signatures.matchesAny("an ordinary text"));
    // The result is 4 and not 1, as the unusable entries keep their places in the numbering. The
    // capital M also has to match the lower-case phrase.
    EXPECT_EQ(m_signatures.firstMatch("550 Mailbox full"), std::optional<std::size_t>(4));
}

TEST_F(DeliveryErrorSignaturesTest, MissingFileIsReportedWithItsFullPathAndEmptiesTheList) {
    // Starts from a list with one usable entry, so that the empty list at the end can only come
    // from the failed load.
    ASSERT_TRUE(load("user unknown\n"));
    ASSERT_EQ(m_signatures.snapshot().size(), 1u);

    const std::filesystem::path missing = m_dir.path("nothing-here.dat");
    // Calls the loader directly, because load() would create the file first.
    EXPECT_FALSE(m_signatures.LoadDeliveryErrorSignatures(missing, m_ui));
    const auto messages = m_ui.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text,
              std::string(texts::msg::kCantLoadDeliverySignatures) + missing.string());
    EXPECT_TRUE(missing.is_absolute());
    EXPECT_TRUE(m_signatures.snapshot().empty());
    // This text would have matched the entry from the first load, so no old signature may survive
    // a failed one.
    EXPECT_FALSE(m_signatures.matchesAny("550 User unknown"));
}

TEST_F(DeliveryErrorSignaturesTest, MatchingIgnoresCaseAndDotStopsAtLineEnds) {
    // Gives entry 0 for the caret, 1 for the dot and 2 for the status code. The backslashes are
    // doubled for C++; the file holds \b and \. with one each.
    ASSERT_TRUE(load("^bounce\\b\nreason: .*unknown\nstatus 5\\.1\\.1\n"));
    struct Case {
        const char* name;
        const char* text;
        std::optional<std::size_t> expected;
    };
    // In the caret case "bounce" starts the second line, but a line start within the text doesn't
    // count, so nothing matches. The last text satisfies all three expressions and must give 0,
    // the lowest index.
    const std::vector<Case> cases{
        {"other letter case", "STATUS 5.1.1", 2},
        {"dot within one line", "Reason: recipient Unknown", 1},
        {"dot never crosses LF", "reason: recipient\nunknown", std::nullopt},
        {"dot never crosses CR", "reason: recipient\runknown", std::nullopt},
        {"caret only at the start of the text", "the mail\r\nbounce here", std::nullopt},
        {"first signature in file order wins", "bounce reason: unknown status 5.1.1", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m_signatures.firstMatch(c.text), c.expected);
    }
}

TEST_F(DeliveryErrorSignaturesTest, MatchLimitCountsAsNoMatchForThatSignatureOnly) {
    // The nested repetition can split a run of letters in a huge number of ways. It is still a
    // valid expression, so loading reports nothing.
    ASSERT_TRUE(load("(a+)+$\nmailbox full\n"));
    EXPECT_TRUE(m_ui.messages().empty());
    // The final "!" keeps $ from matching after the 5000 letters, which drives the engine into
    // trying the splits until its limit ends the search.
    const std::string hostile = std::string(5000, 'a') + "!";
    EXPECT_FALSE(m_signatures.matchesAny(hostile));
    // The first signature gives up on this text as well, yet the search goes on to entry 1.
    // Treating the limit as the end of the whole search would lose this match.
    EXPECT_EQ(m_signatures.firstMatch(hostile + " mailbox full"), std::optional<std::size_t>(1));
}

// Bodies as real servers write them, shortened.
constexpr std::string_view kPostfixBounce = R"(This is the mail system at host mx.example.net.

I'm sorry to have to inform you that your message could not
be delivered to one or more recipients. It's attached below.

<nobody@example.org>: host mx.example.org[192.0.2.7] said: 550 5.1.1
    <nobody@example.org>: Recipient address rejected: User unknown in local
    recipient table (in reply to RCPT TO command)
)";

// The raw literals have plain LF line ends, whereas the samples built from quoted pieces spell out
// CR LF, so the shipped phrases meet both forms.
constexpr std::string_view kPostfixLocalBounce =
    R"(This is the mail system at host mail.example.net.

<ghost@example.net>: unknown user: "ghost"
)";

// Permanent form of the name service error. kDomainLookupRetry has nearly the same wording but
// ends in "try again" and must not match, so a phrase for this report has to tell the two apart.
constexpr std::string_view kPostfixNoDomain = R"(This is the mail system at host mail.example.net.

<ann@no-such-domain.example>: Host or domain name not found. Name service error
    for name=no-such-domain.example type=A: Host not found
)";

constexpr std::string_view kEximBounce =
    R"(This message was created automatically by mail delivery software.

A message that you sent could not be delivered to one or more of its
recipients. This is a permanent error. The following address(es) failed:

  bob@example.com
    Unrouteable address
)";

constexpr std::string_view kEximRemoteBounce =
    R"(This message was created automatically by mail delivery software.

  carol@example.com
    host mx.example.com [192.0.2.9]
    SMTP error from remote mail server after RCPT TO:<carol@example.com>:
    550 No Such User Here
)";

// Adjacent pieces are joined by the compiler: "User " and "unknown)" form one line of the text, so
// a phrase with both words can match despite the break in the source.
constexpr std::string_view kSendmailBounce =
    "The original message was received at Sat, 12 Dec "
    "2026 10:11:12 +0100\r\n"
    "from localhost [127.0.0.1]\r\n\r\n"
    "   ----- The following addresses had permanent "
    "fatal errors -----\r\n"
    "<dave@example.com>\r\n"
    "    (reason: 550 5.1.1 <dave@example.com>... User "
    "unknown)\r\n";

constexpr std::string_view kExchangeBounce =
    R"(Delivery has failed to these recipients or groups:

erin@contoso.example
The email address you entered couldn't be found. Please check the recipient's email address and try to resend the message.

Remote Server returned '550 5.1.10 RESOLVER.ADR.RecipientNotFound; Recipient not found by SMTP address lookup'
)";

constexpr std::string_view kGmailBounce = R"(** Address not found **

Your message wasn't delivered to frank@example.com because the address couldn't be found, or is unable to receive mail.

The response from the remote server was:
550 5.1.1 The email account that you tried to reach does not exist. Please try double-checking the recipient's email address for typos or unnecessary spaces.
)";

// A reply of several lines repeats the code with a hyphen until the last one. The sentence is
// broken by CR LF, which a dot doesn't cross, so a phrase has to fit within one line.
constexpr std::string_view kGmailSmtpReply =
    "550-5.1.1 The email account that you tried to reach does not exist. Please try\r\n"
    "550-5.1.1 double-checking the recipient's email address for typos or\r\n"
    "550 5.1.1 https://support.google.com/mail/?p=NoSuchUser a1si2.3 - gsmtp\r\n";

constexpr std::string_view kQmailBounce = R"(Hi. This is the qmail-send program at mail.example.com.
I'm afraid I wasn't able to deliver your message to the following addresses.
This is a permanent error; I've given up. Sorry it didn't work out.

<grace@example.com>:
Sorry, no mailbox here by that name. (#5.1.1)
)";

// Has no explanatory sentence, just the fields of a status report, so it must be recognised by
// these alone.
constexpr std::string_view kDsnReport = R"(Reporting-MTA: dns; mx.example.net

Final-Recipient: rfc822; henry@example.org
Action: failed
Status: 5.1.1
)";

TEST_F(DeliveryErrorSignaturesTest, ShippedSignaturesRecogniseRealReports) {
    ASSERT_TRUE(load(DefaultDeliveryErrorTemplates()));
    const std::vector<std::pair<const char*, std::string_view>> reports{
        {"Postfix remote refusal", kPostfixBounce},
        {"Postfix local user", kPostfixLocalBounce},
        {"Postfix unknown domain", kPostfixNoDomain},
        {"Exim unrouteable", kEximBounce},
        {"Exim remote refusal", kEximRemoteBounce},
        {"Sendmail", kSendmailBounce},
        {"Exchange", kExchangeBounce},
        {"Gmail report", kGmailBounce},
        {"Gmail SMTP reply", kGmailSmtpReply},
        {"qmail", kQmailBounce},
        {"delivery status notification", kDsnReport},
    };
    for (const auto& [name, text] : reports) {
        SCOPED_TRACE(name);
        // Asks whether anything matches and not which entry does, so shipped phrases can be
        // reordered or reworded as long as the reports are still recognised.
        EXPECT_TRUE(m_signatures.matchesAny(text));
    }
}

// Uses words that also occur in failure reports, such as "address", "did not" and "Mailbox", to
// catch phrases that are too short or too general.
constexpr std::string_view kOrdinaryMessage = R"(Hi Ann,

the user group meets on Thursday; the address of the room did not change.
Bring the recipes you promised. Mailbox at the door for letters.

Bob
)";

constexpr std::string_view kVacationReply = R"(I am out of the office until 4 January
with no access to my mailbox. For urgent matters write to my colleague.
)";

// Opens with the same line as a permanent report, but the code 451 4.3.0 says that the server will
// try again. The opening line alone must therefore not count as a failure.
constexpr std::string_view kTemporaryFailure = R"(This is the mail system at host mail.example.net.

####################################################################
# THIS IS A WARNING ONLY.  YOU DO NOT NEED TO RESEND YOUR MESSAGE. #
####################################################################

<ivy@example.com>: host mx.example.com[192.0.2.3] said: 451 4.3.0
    Temporary lookup failure, try again later (in reply to RCPT TO command)
)";

// Shares "Recipient address rejected" with kPostfixBounce, where the message is refused for good.
// A phrase made of these words alone would break this case.
constexpr std::string_view kGreylisted = R"(<jack@example.com>: host mx.example.com[192.0.2.4] said:
    450 4.2.0 <jack@example.com>: Recipient address rejected: Greylisted, see
    http://postgrey.example/ (in reply to RCPT TO command)
)";

constexpr std::string_view kDomainLookupRetry =
    R"(<kim@example.com>: Host or domain name not found. Name service error
    for name=example.com type=MX: Host not found, try again
)";

TEST_F(DeliveryErrorSignaturesTest, ShippedSignaturesLeaveOtherTextsAlone) {
    ASSERT_TRUE(load(DefaultDeliveryErrorTemplates()));
    const std::vector<std::pair<const char*, std::string_view>> texts{
        {"ordinary message", kOrdinaryMessage},
        {"vacation reply", kVacationReply},
        {"temporary failure", kTemporaryFailure},
        {"greylisting", kGreylisted},
        {"name service to be retried", kDomainLookupRetry},
    };
    // Taken so that a failure can print the expression that matched, and not just its index.
    const auto signatures = m_signatures.snapshot();
    for (const auto& [name, text] : texts) {
        SCOPED_TRACE(name);
        const auto match = m_signatures.firstMatch(text);
        // The streamed text is evaluated when the check fails, and then the match has a value, so
        // the fallback index 0 merely keeps the expression well formed.
        EXPECT_FALSE(match.has_value()) << signatures[match.value_or(0)].text;
    }
}

TEST(InstallDefaultDeliveryErrorTemplatesTest, WritesOnlyAMissingFile) {
    test::TempDataDir dir;
    const std::string name(kDeliveryErrorTemplatesFileName);
    ASSERT_TRUE(InstallDefaultDeliveryErrorTemplates(dir.dir()));
    EXPECT_EQ(dir.read(name), std::string(DefaultDeliveryErrorTemplates()));

    // Stands for a user's own edited list. The second call must also return true, since a file
    // already in place counts as success, and must leave this content untouched.
    dir.write(name, "my own phrase\n");
    ASSERT_TRUE(InstallDefaultDeliveryErrorTemplates(dir.dir()));
    EXPECT_EQ(dir.read(name), "my own phrase\n");
}

}  // namespace
}  // namespace kestrova
