/*
 * Tests how the header of an outgoing message is rewritten: keys go into address fields, a mailer
 * line is added, and unknown recipients may be learnt. The first two tests call the field-editing
 * functions directly on a string. The others run ProcessOutgoingHeader over real key and known
 * lists held by a fixture, then compare the header, the lists and the queued log entries. Lists,
 * message and log are shared by all calls within one test, so tables of cases reset what they
 * change or compare only new log entries. The last test probes the list locks from a second
 * thread.
 */
#include "smtp/outgoing_header.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/texts.h"
#include "headers/encoded_word.h"
#include "lists/key_list.h"
#include "lists/known_list.h"
#include "smtp/outgoing_fields.h"
#include "support/incoming_lists_fixture.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;

// The expiry phrase of a temporary key activated on day 46000 (2025-12-09) for 10 days.
const std::string kTempSuffix = " (=?windows-1251?B?YmVmb3Jl?= 19 Dec 2025)";

// The blanks in the expected texts are exact. A key added to an existing name brings a trailing
// blank, so "Me <" becomes "Me KEY111111  <" with two blanks, while "Me<" ends up with one.
TEST(PutKeyIntoAddressFieldTest, PutsTheKeyIntoTheDisplayNameOfTheRightMailbox) {
    struct Case {
        const char* name;
        std::string header;
        const char* field;
        std::string key;
        std::string suffix;
        std::string recipient;
        std::string expected;  // "" : unchanged
    };
    // The name and key are encoded together at run time, so the case does not depend on how
    // EncodeWord writes them.
    const std::string encodedName = EncodeWord("utf-8", "Me KEY111111");
    const std::vector<Case> cases = {
        {"bare address becomes a quoted name with brackets", "From: me@home.example",
         "FROM:", "KEY111111", "", "", "From: \"KEY111111\" <me@home.example>"},
        {"quoted name gets the key inside its quotes", "From: \"Me Myself\" <me@home.example>",
         "FROM:", "KEY111111", "", "", "From: \"Me Myself KEY111111 \" <me@home.example>"},
        {"unquoted name gets the key before the blank and the bracket",
         "From: Me <me@home.example>", "FROM:", "KEY111111", "", "",
         "From: Me KEY111111  <me@home.example>"},
        {"bracket right after the colon: nothing lands before the value", "From:<me@home.example>",
         "FROM:", "KEY111111", "", "", "From: KEY111111 <me@home.example>"},
        {"name glued to the bracket keeps its last letter", "From: Me<me@home.example>",
         "FROM:", "KEY111111", "", "", "From: Me KEY111111 <me@home.example>"},
        {"expiry phrase stays outside the quotes", "From: \"Me\" <me@home.example>",
         "FROM:", "KEY111111", kTempSuffix, "",
         "From: \"Me KEY111111 \"" + kTempSuffix + " <me@home.example>"},
        {"expiry phrase after a bare address's new name", "From: me@home.example", "FROM:",
         "KEY111111", kTempSuffix, "", "From: \"KEY111111\"" + kTempSuffix + " <me@home.example>"},
        {"key already there in another letter case", "From: \"key111111\" <me@home.example>",
         "FROM:", "KEY111111", "", "", ""},
        {"key already there inside an encoded word", "From: " + encodedName + " <me@home.example>",
         "FROM:", "KEY111111", "", "", ""},
        {"key beside the second recipient", "To: a@x.example, \"Bob\" <b@y.example>", "TO:",
         "KEY222222", "", "b@y.example", "To: a@x.example, \"Bob KEY222222 \" <b@y.example>"},
        {"key beside the first, bare recipient", "To: a@x.example, \"Bob\" <b@y.example>", "TO:",
         "KEY222222", "", "A@X.example", "To: \"KEY222222\" <a@x.example>, \"Bob\" <b@y.example>"},
        {"comma inside a quoted name does not split",
         "To: \"Doe, John\" <j@x.example>, k@y.example", "TO:", "KEY333333", "", "k@y.example",
         "To: \"Doe, John\" <j@x.example>, \"KEY333333\" <k@y.example>"},
        {"mailbox on a folded line",
         "To: \"A\" <a@x.example>,\r\n \"B\" <b@y.example>\r\nSubject: s", "TO:", "KEY444444", "",
         "b@y.example",
         "To: \"A\" <a@x.example>,\r\n \"B KEY444444 \" <b@y.example>\r\nSubject: s"},
        {"Reply-To is not To", "Reply-To: r@x.example\r\nTo: t@y.example", "TO:", "KEY555555", "",
         "", "Reply-To: r@x.example\r\nTo: \"KEY555555\" <t@y.example>"},
        {"recipient not in the field", "To: a@x.example", "TO:", "KEY555555", "", "b@y.example",
         ""},
        {"field missing", "Subject: hello", "FROM:", "KEY555555", "", "", ""},
        {"other code with specials is quoted", "To: Bob <b@y.example>", "TO:", "code,1", "", "",
         "To: Bob \"code,1\"  <b@y.example>"},
        {"other code inside a quoted name is escaped", "To: \"Bob\" <b@y.example>", "TO:", "a\"b",
         "", "", "To: \"Bob a\\\"b \" <b@y.example>"},
        {"unclosed quoted name is left alone", "To: \"Bob <b@y.example>", "TO:", "KEY555555", "",
         "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string header = c.header;
        const bool changed = PutKeyIntoAddressField(header, c.field, c.key, c.suffix, c.recipient);
        // An empty expectation stands for the original header, and the return value must be false
        // in exactly those cases. This catches a function that reports a change it did not make,
        // or the reverse.
        const std::string expected = c.expected.empty() ? c.header : c.expected;
        EXPECT_EQ(header, expected);
        EXPECT_EQ(changed, !c.expected.empty());
    }
}

// Both functions edit the header in place and find a field by its name at the start of a line,
// whatever its letter case. They differ when the field is missing: the subject addition is
// dropped, while the mailer gets a new line at the end, unless the header is empty.
TEST(OutgoingFieldsTest, AppendToHeaderFieldAndAddXMailer) {
    struct Case {
        const char* name;
        std::string header;
        bool mailer;  // AddXMailer, else AppendToHeaderField("SUBJECT:", " KEY1 ")
        std::string expected;
    };
    // The addition lands directly after the encoded word, before the plain rest. Its own trailing
    // blank and the one already there make the two blanks before "rest".
    const std::string word = EncodeWord("utf-8", "Hallo");
    const std::vector<Case> cases = {
        {"plain subject", "Subject: hi\r\nTo: a@x.example", false,
         "Subject: hi KEY1 \r\nTo: a@x.example"},
        {"addition follows the encoded word", "Subject: " + word + " rest", false,
         "Subject: " + word + " KEY1  rest"},
        {"no subject, nothing", "To: a@x.example", false, "To: a@x.example"},
        {"mailer appended", "From: a@x.example\r\nTo: b@y.example", true,
         "From: a@x.example\r\nTo: b@y.example\r\nX-Mailer: Kestrova 9"},
        {"mailer inserted before the client's own", "X-MAILER: Client 1\r\nTo: b@y.example", true,
         "X-MAILER: Kestrova 9  Client 1\r\nTo: b@y.example"},
        {"a mailer mentioned in the subject is not the field",
         "Subject: about X-Mailer: lines\r\nTo: b@y.example", true,
         "Subject: about X-Mailer: lines\r\nTo: b@y.example\r\nX-Mailer: Kestrova 9"},
        {"empty header stays empty", "", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string header = c.header;
        if (c.mailer) {
            AddXMailer(header, "Kestrova 9");
        } else {
            AppendToHeaderField(header, "SUBJECT:", " KEY1 ");
        }
        EXPECT_EQ(header, c.expected);
    }
}

// Every list of a mail check, with the outgoing context over them.
class OutgoingHeaderTest : public ::testing::Test {
  protected:
    // The clock is a lambda that reads f.now at each call. The options are changed only after the
    // context is built, here and in the tests, so the context has to see later changes to
    // f.options.
    OutgoingHeaderTest()
        : context(f.keys, f.known, f.logs, f.sentList, f.options, f.modes, f.ui, f.random,
                  [this] { return f.now; }) {
        // With "AUTO" an unknown recipient is learnt without a question; tests that need another
        // mode overwrite this.
        f.options.outgoing.AddToKnown = "AUTO";
    }

    // Processes `header` for `recipients` and answers the changed header.
    std::string process(std::string header, std::vector<std::string> recipients) {
        // The message is a fixture member, so tests can read its Recipients and MessageId
        // afterwards. It is not cleared between calls, and values left by an earlier call are
        // still in it when the next one begins.
        message.EnvelopeSender = "me@home.example";
        message.EnvelopeRecipients = std::move(recipients);
        ProcessOutgoingHeader(context, message, header);
        return header;
    }

    // An empty `myKey` makes a known recipient without a key for the From field; an empty `hisKey`
    // leaves his address as it is.
    void addKnown(const std::string& email, const std::string& myKey,
                  const std::string& hisKey = "", const std::string& hisType = "H",
                  const std::string& where = "TO") {
        // The record takes the type and the place before the two keys, unlike the parameters. All
        // are strings, so a swapped pair would still compile.
        f.known.append({"Friend", email, hisType, where, hisKey, myKey, ""});
    }

    // Permanent and temporary keys get the same dates, so only the type decides whether an expiry
    // phrase appears. Activation on day 46000 plus 10 days gives day 46010, the 19 Dec of
    // kTempSuffix.
    void addKey(const std::string& name, int type) {
        AVPostBox key;
        key.PostBoxName = name;
        key.PostBoxType = type;
        key.DateCreation = 46000;
        key.DateActivation = 46000;
        key.LifeTime = 10;
        f.keys.append(key);
    }

    // Each text starts with the entry's importance, as in "2 NOT added ...". Entries pile up
    // during a test, so loops over cases remember the size beforehand and look only at what
    // follows.
    std::vector<std::string> logTexts() const {
        std::vector<std::string> texts;
        for (const MailLogEntry& entry : f.logs.outgoing().queued()) {
            texts.push_back(std::to_string(entry.importance) + " " + entry.text);
        }
        return texts;
    }

    // Compares the address exactly, letter case included, and returns a copy taken from a
    // snapshot, so no list stays locked while a test examines it.
    std::optional<AFriend> knownOf(const std::string& email) const {
        for (const AFriend& known : f.known.snapshot()) {
            if (known.FriendEMail == email) {
                return known;
            }
        }
        return std::nullopt;
    }

    // Declared before the context, which is built from its members.
    test::IncomingListsFixture f;
    OutgoingContext context;
    OutgoingMessage message;
    // The expected end of each header that had no X-Mailer line of its own.
    const std::string mailer = "\r\nX-Mailer: " + outgoingMailerName();
};

// Only the first of his two joined keys is used: "KEY123456KEY654321" puts KEY123456 into From.
// His key of type "H" goes beside his address even when the record says SUBJECT; a code of type
// "O" follows the record, so code7 lands in To or in the subject.
TEST_F(OutgoingHeaderTest, KnownRecipientGetsMyKeyAndHisKeyAsHisRecordSays) {
    struct Case {
        const char* name;
        std::string myKey;
        std::string hisKey;
        std::string hisType;
        std::string where;
        std::function<void(Options&)> tweak;
        std::string from;
        std::string to;
        std::string subject;
        std::string log;
    };
    const std::string added = "0 Added keys to Field \"From:\" for known addressee: f@x.example";
    const std::string noKey = "2 Known addressee without key. His E-Mail: f@x.example";
    const std::string plainFrom = "From: Me <me@home.example>";
    const std::string plainTo = "To: f@x.example";
    const std::vector<Case> cases = {
        {"temporary first key with its expiry phrase, his key beside him", "KEY123456KEY654321",
         "KEY777777", "H", "SUBJECT", nullptr,
         "From: Me KEY123456" + kTempSuffix + "  <me@home.example>",
         "To: \"KEY777777\" <f@x.example>", "Subject: hi", added},
        {"permanent key has no phrase", "KEY654321", "", "H", "TO", nullptr,
         "From: Me KEY654321  <me@home.example>", plainTo, "Subject: hi", added},
        {"phrase turned off", "KEY123456", "", "H", "TO",
         [](Options& o) { o.outgoing.AddExpDateToTempKeys = false; },
         "From: Me KEY123456  <me@home.example>", plainTo, "Subject: hi", added},
        {"other code into To", "KEY654321", "code7", "O", "TO", nullptr,
         "From: Me KEY654321  <me@home.example>", "To: \"code7\" <f@x.example>", "Subject: hi",
         added},
        {"other code into the subject", "KEY654321", "code7", "O", "SUBJECT", nullptr,
         "From: Me KEY654321  <me@home.example>", plainTo, "Subject: hi code7 ", added},
        {"his key turned off", "KEY654321", "KEY777777", "H", "TO",
         [](Options& o) { o.outgoing.AddHiskey = false; }, "From: Me KEY654321  <me@home.example>",
         plainTo, "Subject: hi", added},
        {"my key turned off", "KEY654321", "", "H", "TO",
         [](Options& o) { o.outgoing.AddMyKey = false; }, plainFrom, plainTo, "Subject: hi", noKey},
        {"known without my key", "", "", "H", "TO", nullptr, plainFrom, plainTo, "Subject: hi",
         noKey},
    };
    addKey("KEY123456", kKeyTemporary);
    addKey("KEY654321", kKeyPermanent);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from default options, so that a tweak such as AddMyKey = false does not
        // carry over. The recipient is in the known list, so losing the fixture's "AUTO" does not
        // matter.
        f.options = Options{};
        const std::size_t logsBefore = logTexts().size();
        if (c.tweak) {
            c.tweak(f.options);
        }
        // Clears the previous case's record, which has the same address.
        f.known.assign({});
        addKnown("f@x.example", c.myKey, c.hisKey, c.hisType, c.where);
        const std::string out =
            process(plainFrom + "\r\n" + plainTo + "\r\nSubject: hi", {"f@x.example"});
        EXPECT_EQ(out, c.from + "\r\n" + c.to + "\r\n" + c.subject + mailer);
        const std::vector<std::string> logs = logTexts();
        EXPECT_EQ(std::vector<std::string>(logs.begin() + logsBefore, logs.end()),
                  std::vector<std::string>{c.log});
        // A known recipient adds neither a record nor a key, even when the record holds no key for
        // him.
        EXPECT_EQ(f.known.size(), 1u);
        EXPECT_EQ(f.keys.size(), 2u);
    }
}

TEST_F(OutgoingHeaderTest, EachRecipientsKeyGoesBesideHisOwnAddress) {
    addKnown("a@x.example", "", "KEY000001");
    addKnown("b@y.example", "", "KEY000002");
    addKnown("c@z.example", "", "KEY000003");
    addKnown("d@w.example", "", "KEY000004");
    const std::string out =
        process("To: \"Ann\" <a@x.example>, b@y.example\r\nCc: Carl <c@z.example>\r\nSubject: s",
                {"b@y.example", "c@z.example", "d@w.example", "a@x.example"});
    // Three forms of mailbox are covered: a quoted name takes the key inside its quotes, a bare
    // address gets a new quoted name, and an unquoted name gets the key before the bracket.
    EXPECT_EQ(out,
              "To: \"Ann KEY000001 \" <a@x.example>, \"KEY000002\" <b@y.example>\r\n"
              "Cc: Carl KEY000003  <c@z.example>\r\nSubject: s" +
                  mailer);
    // The noted recipients keep the order of the envelope, including the one no field mentions.
    EXPECT_EQ(message.Recipients, (std::vector<std::string>{"b@y.example", "c@z.example",
                                                            "d@w.example", "a@x.example"}));
}

// A bare id gains brackets, surrounding blanks are dropped and a folded value is read from its
// next line. The last case also needs the id to be reset: the same message object still holds the
// id of the case before it.
TEST_F(OutgoingHeaderTest, MessageIdIsNotedInAngleBrackets) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Message-ID: abc@home.example", "<abc@home.example>"},
        {"Message-Id:   <abc@home.example>  ", "<abc@home.example>"},
        {"Message-ID:\r\n <abc@home.example>", "<abc@home.example>"},
        {"Subject: none", ""},
    };
    // The recipient is unknown, and "NOT" keeps the cases from adding records and keys.
    f.options.outgoing.AddToKnown = "NOT";
    for (const auto& [line, id] : cases) {
        SCOPED_TRACE(line);
        process("From: me@home.example\r\n" + line, {"x@y.example"});
        EXPECT_EQ(message.MessageId, id);
    }
}

// The first message creates a record and a key; the second must find that record through an
// address in another letter case and reuse its key. A repeated lookup failure would show as a
// second record, a second key or a different From line.
TEST_F(OutgoingHeaderTest, AutoLearnsOnceWithOneKeyAndTheSecondMessageFindsHimKnown) {
    f.options.outgoing.KeyGenerationType = "T";
    f.options.outgoing.LifeTime = 7;
    const std::string header = "From: me@home.example\r\nTo: \"John\" <j@x.example>";
    const std::string first = process(header, {"j@x.example"});
    // The assertion must stop the test on an empty list, because the next line reads element 0.
    ASSERT_EQ(f.keys.size(), 1u);
    const AVPostBox key = f.keys.snapshot()[0];
    EXPECT_TRUE(IsValidKey(key.PostBoxName));
    EXPECT_EQ(key.PostBoxType, kKeyTemporary);
    EXPECT_EQ(key.LifeTime, 7);
    EXPECT_EQ(key.State, kKeyEnabled);
    EXPECT_EQ(key.DateActivation, 46000);
    EXPECT_EQ(key.Description, "Automatically created for j@x.example");
    EXPECT_TRUE(f.keys.changed());
    // The key's name is not known in advance and its life is 7 days, so kTempSuffix does not fit
    // and the phrase is computed from the stored key. Without the check for an empty phrase, the
    // header comparison could pass with no phrase at all.
    const std::string phrase = ExpiryPhrase(f.keys, key.PostBoxName, true, f.options);
    ASSERT_FALSE(phrase.empty());
    EXPECT_EQ(first, "From: \"" + key.PostBoxName + "\"" + phrase +
                         " <me@home.example>\r\nTo: \"John\" <j@x.example>" + mailer);

    const std::optional<AFriend> known = knownOf("j@x.example");
    ASSERT_TRUE(known);
    EXPECT_EQ(known->FriendName, "John");
    EXPECT_EQ(known->HisKeyForMe, "");
    EXPECT_EQ(known->HisKeyType, "H");
    EXPECT_EQ(known->WherePutHisKey, "TO");
    EXPECT_EQ(known->MyKeyForHim, key.PostBoxName);
    EXPECT_EQ(known->FriendComment, "Added automatically");
    EXPECT_TRUE(f.known.changed());
    EXPECT_EQ(logTexts(), std::vector<std::string>{
                              "1 Added unknown addressee. A new key was generated. His E-mail: "
                              "j@x.example"});

    const std::string second = process(header, {"J@X.example"});
    EXPECT_EQ(second, first);
    EXPECT_EQ(f.keys.size(), 1u);
    EXPECT_EQ(f.known.size(), 1u);
    // The log shows the address as the envelope wrote it, not as the record stores it.
    EXPECT_EQ(logTexts().back(),
              "0 Added keys to Field \"From:\" for known addressee: J@X.example");
}

// The display name is split into a name and his key. "John key12" gives "John" and KEY000012, the
// number filled up to six digits; a name that is nothing but a key leaves the address as the name.
// A Cc field serves as well as To, and a recipient found in neither gets "New Addressee".
TEST_F(OutgoingHeaderTest, NewKnownNameLosesHisKeyAndFallsBackToTheAddress) {
    struct Case {
        const char* to;
        const char* name;
        const char* hisKey;
    };
    const std::vector<Case> cases = {
        {"To: \"KEY777777\" <n@x.example>", "n@x.example", "KEY777777"},
        {"To: \"John key12\" <n@x.example>", "John", "KEY000012"},
        {"To: Ann Lee <n@x.example>", "Ann Lee", ""},
        {"To: n@x.example", "n@x.example", ""},
        {"Cc: \"Bo\" <n@x.example>", "Bo", ""},
        {"Subject: only in the envelope", "New Addressee", ""},
    };
    // Without key generation the recipient is still learnt, but MyKeyForHim stays empty and the
    // key list does not grow.
    f.options.outgoing.AutoKeyGeneration = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        // All cases use one address, so it has to be unknown again each time.
        f.known.assign({});
        process(c.to, {"n@x.example"});
        const std::optional<AFriend> known = knownOf("n@x.example");
        ASSERT_TRUE(known);
        EXPECT_EQ(known->FriendName, c.name);
        EXPECT_EQ(known->HisKeyForMe, c.hisKey);
        EXPECT_EQ(known->MyKeyForHim, "");
    }
    EXPECT_EQ(f.keys.size(), 0u);
    EXPECT_EQ(logTexts().back(),
              "2 Added unknown addressee. A new key was NOT generated. His E-mail: n@x.example");
}

// Answer 1 adds the recipient, 2 only puts a key into this message, and 3 does neither. The key
// question follows answers 1 and 2 but not 3. A key chosen with answer 1 must be both in From and
// in the new record.
TEST_F(OutgoingHeaderTest, AskAnswersDecideWhatIsLearntAndWhichKeyIsUsed) {
    struct Case {
        const char* name;
        int answer;
        std::optional<KeyChoiceAnswer> choice;  // no value: the key dialog is not shown
        bool known;
        std::size_t keys;  // keys in the list afterwards (one existing key to begin with)
        bool fromHasNewKey;
        std::string fromKey;  // an existing key expected in From:, or ""
        std::string log;
    };
    const KeyChoiceAnswer none{KeyChoice::NoKey, 0, 1, {}};
    // The second and third values are the type and the life in days of the key to create, which
    // the checks on the new key below expect to find again.
    const KeyChoiceAnswer fresh{KeyChoice::NewKey, kKeyTemporary, 5, {}};
    const KeyChoiceAnswer existing{KeyChoice::ExistingKey, 0, 1, "KEY500500"};
    const std::vector<Case> cases = {
        {"add, no key", 1, none, true, 1, false, "",
         "2 Added unknown addressee. A new key was NOT generated. His E-mail: u@x.example"},
        {"add, new key", 1, fresh, true, 2, true, "",
         "1 Added unknown addressee. A new key was generated. His E-mail: u@x.example"},
        {"add, existing key", 1, existing, true, 1, false, "KEY500500",
         "1 Added unknown addressee. A existing key was selected. His E-mail: u@x.example"},
        {"key only, new key", 2, fresh, false, 2, true, "",
         "1 A new key has been added to the message: "},
        {"key only, existing key", 2, existing, false, 1, false, "KEY500500",
         "1 The existing key has been added to the message: KEY500500"},
        {"key only, no key", 2, none, false, 1, false, "", ""},
        {"pass it", 3, std::nullopt, false, 1, false, "",
         "2 NOT added unknown addressee. His E-Mail: u@x.example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the recorded questions, so the counts below belong to this case alone.
        f.ui.clear();
        f.known.assign({});
        f.keys.assign({});
        // One key exists beforehand, so a size of 2 afterwards means that a new one was created
        // and 1 means that none was.
        addKey("KEY500500", kKeyPermanent);
        f.options.outgoing.AddToKnown = "ASK";
        // Answers are queued before processing, because the questions are asked and answered
        // inside that call.
        f.ui.setNextNewAddresseeAnswers({c.answer});
        if (c.choice) {
            f.ui.setNextKeyChoices({*c.choice});
        }
        const std::size_t logsBefore = logTexts().size();
        const std::string out =
            process("From: me@home.example\r\nTo: u@x.example", {"u@x.example"});
        EXPECT_EQ(f.ui.newAddresseeQuestions(), std::vector<std::string>{"u@x.example"});
        // Also shows that passing the recipient by does not open the key dialog.
        EXPECT_EQ(f.ui.keyChoiceRequests().size(), c.choice ? 1u : 0u);
        EXPECT_EQ(knownOf("u@x.example").has_value(), c.known);
        EXPECT_EQ(f.keys.size(), c.keys);
        const std::string fromLine = out.substr(0, out.find("\r\n"));
        if (c.fromHasNewKey) {
            // New keys are appended, so the last one is the key just created, after KEY500500.
            const AVPostBox key = f.keys.snapshot().back();
            EXPECT_EQ(key.PostBoxType, kKeyTemporary);
            EXPECT_EQ(key.LifeTime, 5);
            EXPECT_NE(fromLine.find("\"" + key.PostBoxName + "\""), std::string::npos) << fromLine;
            if (c.known) {
                EXPECT_EQ(knownOf("u@x.example")->MyKeyForHim, key.PostBoxName);
            }
        } else if (!c.fromKey.empty()) {
            EXPECT_EQ(fromLine, "From: \"" + c.fromKey + "\" <me@home.example>");
            if (c.known) {
                EXPECT_EQ(knownOf("u@x.example")->MyKeyForHim, c.fromKey);
            }
        } else {
            EXPECT_EQ(fromLine, "From: me@home.example");
        }
        const std::vector<std::string> logs = logTexts();
        // Choosing "key only" and then no key changes nothing, and nothing is logged.
        if (c.log.empty()) {
            EXPECT_EQ(logs.size(), logsBefore);
        } else {
            ASSERT_GT(logs.size(), logsBefore);
            // Only the start is compared, because the text for a new key ends with a name the test
            // cannot know beforehand.
            EXPECT_TRUE(logs.back().starts_with(c.log)) << logs.back();
        }
    }
}

// The mailer line is the only change to the header. The message still goes to the log, but no
// question is asked and both lists stay empty.
TEST_F(OutgoingHeaderTest, NotLearnsNothingAndLeavesTheSenderFieldsAlone) {
    f.options.outgoing.AddToKnown = "NOT";
    const std::string out = process("From: me@home.example\r\nTo: u@x.example", {"u@x.example"});
    EXPECT_EQ(out, "From: me@home.example\r\nTo: u@x.example" + mailer);
    EXPECT_EQ(f.known.size(), 0u);
    EXPECT_EQ(f.keys.size(), 0u);
    EXPECT_TRUE(f.ui.newAddresseeQuestions().empty());
    EXPECT_EQ(logTexts(),
              std::vector<std::string>{"2 NOT added unknown addressee. His E-Mail: u@x.example"});
}

// Sleep mode suppresses header changes, not bookkeeping: the unknown recipient is learnt, both
// recipients are logged and the message's recipient list is filled.
TEST_F(OutgoingHeaderTest, SleepLeavesTheHeaderUnchangedButStillLearns) {
    f.modes.SleepMode = true;
    addKnown("k@x.example", "KEY654321", "KEY777777");
    // The header offers a place for each kind of change: a sender for my key, a known recipient
    // with his key, and a mailer line that would otherwise be extended.
    const std::string header =
        "From: me@home.example\r\nTo: k@x.example, n@y.example\r\nSubject: s\r\nX-Mailer: M";
    EXPECT_EQ(process(header, {"k@x.example", "n@y.example"}), header);
    EXPECT_TRUE(knownOf("n@y.example"));
    EXPECT_EQ(f.keys.size(), 1u);
    EXPECT_EQ(logTexts().size(), 2u);
    EXPECT_EQ(message.Recipients, (std::vector<std::string>{"k@x.example", "n@y.example"}));
}

// The bridge is asked while no list is held: another thread can take both lists
// while each question is open.
class ListProbingInterface : public ScriptedUserInterface {
  public:
    ListProbingInterface(KnownList& known, KeyList& keys) : m_known(known), m_keys(keys) {}

    // Probes the lists first, while the caller is still waiting for its answer, and then lets the
    // scripted interface record the question and reply.
    int askNewAddressee(const std::string& address) override {
        newAddresseeFree = listsFree();
        return ScriptedUserInterface::askNewAddressee(address);
    }
    KeyChoiceAnswer askKeyChoice(const KeyChoiceRequest& request) override {
        keyChoiceFree = listsFree();
        return ScriptedUserInterface::askKeyChoice(request);
    }

    // Both flags start as false, so a question that is never asked fails the test just like one
    // asked under a lock.
    bool newAddresseeFree = false;
    bool keyChoiceFree = false;

  private:
    // A held list would block the probe; it is then left to finish once the session
    // lets go, and the answer is false.
    bool listsFree() {
        // The thread shares ownership of the promise, because after a time-out it can still be
        // running when this function has returned.
        auto taken = std::make_shared<std::promise<void>>();
        std::future<void> done = taken->get_future();
        // The probe needs its own thread to see a lock held by the asking one. It is detached
        // because joining it would deadlock: it would wait for a list that the asking thread
        // cannot release before this function returns.
        std::thread([this, taken] {
            // Both locks are held until the lambda ends, so the promise is fulfilled only once
            // both lists could be taken together.
            auto known = m_known.lock();
            auto keys = m_keys.lock();
            taken->set_value();
        }).detach();
        // Free lists make this return at once; the full ten seconds pass only when a list stays
        // held.
        return done.wait_for(10s) == std::future_status::ready;
    }

    KnownList& m_known;
    KeyList& m_keys;
};

// Uses its own context over the same lists, because the fixture's process() is tied to the
// ordinary scripted interface. No answers are queued, so the interface's default answers apply,
// and they must lead to the key question and to a learnt recipient for the checks to hold.
TEST_F(OutgoingHeaderTest, QuestionsAreAskedWithoutHoldingAList) {
    ListProbingInterface ui(f.known, f.keys);
    OutgoingContext asking(f.keys, f.known, f.logs, f.sentList, f.options, f.modes, ui, f.random,
                           [this] { return f.now; });
    f.options.outgoing.AddToKnown = "ASK";
    std::string header = "From: me@home.example\r\nTo: u@x.example";
    message.EnvelopeRecipients = {"u@x.example"};
    ProcessOutgoingHeader(asking, message, header);
    EXPECT_TRUE(ui.newAddresseeFree);
    EXPECT_TRUE(ui.keyChoiceFree);
    EXPECT_TRUE(knownOf("u@x.example"));
}

}  // namespace
}  // namespace kestrova
