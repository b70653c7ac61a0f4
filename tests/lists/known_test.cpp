/*
 * Checks how the list of known addressees passes between memory and Known.dat, and how a From
 * value is matched against it. The file tests put Known.dat in a temporary directory, load or save
 * a KnownList there and compare its snapshot and the messages gathered by a scripted user
 * interface. The sender tests need no file: they fill a list directly and give IsKnownSender raw
 * header text. The last test compares its answers with a plain walk over the same list.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "headers/header_field.h"
#include "lists/key_syntax.h"
#include "lists/known_file.h"
#include "lists/known_list.h"
#include "platform/file_io.h"
#include "platform/user_interface.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

AFriend makeKnown(std::string email, std::string name = "Name") {
    AFriend known;
    known.FriendName = std::move(name);
    known.FriendEMail = std::move(email);
    known.HisKeyType = "O";
    known.WherePutHisKey = "TO";
    return known;
}

std::vector<std::string> messageTexts(const ScriptedUserInterface& ui) {
    std::vector<std::string> texts;
    for (const auto& message : ui.messages()) {
        texts.push_back(message.text);
    }
    return texts;
}

class KnownFileTest : public ::testing::Test {
  protected:
    test::TempDataDir data;
    ScriptedUserInterface ui;
};

TEST_F(KnownFileTest, LinesAreCheckedFieldByField) {
    struct Case {
        const char* name;
        std::string line;
        bool kept;
        AFriend expected;
    };
    const std::string keyChain = "KEY000001KEY000002";
    // A line holds seven fields parted by tabs: name, e-mail, key type, place, key, chain,
    // comment. The seventh must be there even when empty, so the line with six is refused, while
    // tabs after it belong to the comment. The key abc passes for type O but not for H. Overlong
    // fields are shortened, not refused: 60 characters of name become 50, 40 of key become 30.
    const Case cases[] = {
        {"complete line",
         "Ann\tann@x.org\tH\tSUBJECT\tKEY123456\t" + keyChain + "\tmy comment",
         true,
         {"Ann", "ann@x.org", "H", "SUBJECT", "KEY123456", keyChain, "my comment"}},
        {"empty name takes the e-mail",
         "\tbob@x.org\tO\tTO\t\t\t",
         true,
         {"bob@x.org", "bob@x.org", "O", "TO", "", "", ""}},
        {"empty name and e-mail", "\t\tO\tTO\t\t\t", true, {"Noname", "", "O", "TO", "", "", ""}},
        {"other key of three letters",
         "C\tc@x\tO\tTO\tabc\t\t",
         true,
         {"C", "c@x", "O", "TO", "abc", "", ""}},
        {"own key of three letters", "C\tc@x\tH\tTO\tabc\t\t", false, {}},
        {"own key written short", "C\tc@x\tH\tTO\tkey12\t\t", false, {}},
        {"key type from the first character",
         "C\tc@x\tOther\tTO\t\t\t",
         true,
         {"C", "c@x", "O", "TO", "", "", ""}},
        {"bad key type", "C\tc@x\tX\tTO\t\t\t", false, {}},
        {"bad place", "C\tc@x\tO\tFROM\t\t\t", false, {}},
        {"place in lower case", "C\tc@x\tO\tto\t\t\t", false, {}},
        {"chain of ten characters", "C\tc@x\tO\tTO\t\tKEY0000011\t", false, {}},
        {"six fields", "C\tc@x\tO\tTO\t\tKEY000001", false, {}},
        {"comment with tabs is the rest",
         "C\tc@x\tO\tTO\t\t\ta\tb",
         true,
         {"C", "c@x", "O", "TO", "", "", "a\tb"}},
        {"long fields are cut",
         std::string(60, 'n') + "\t" + std::string(55, 'e') + "\tO\tTO\t" + std::string(40, 'k') +
             "\t\t" + std::string(120, 'c'),
         true,
         {std::string(50, 'n'), std::string(50, 'e'), "O", "TO", std::string(30, 'k'), "",
          std::string(100, 'c')}},
        {"name cut by characters",
         std::string(60, 'x') + "Ж\tж@x\tO\tTO\t\t\t",
         true,
         {std::string(50, 'x'), "ж@x", "O", "TO", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the message from a refused line would still be there when the next good
        // line expects none.
        ui.clear();
        data.write("Known.dat", "1.0.0.1\r\n" + c.line + "\r\n");
        KnownList list;
        LoadKnown(list, data.dir(), ui);
        if (c.kept) {
            ASSERT_EQ(list.size(), 1u);
            EXPECT_EQ(list.snapshot()[0], c.expected);
            EXPECT_TRUE(ui.messages().empty());
        } else {
            EXPECT_EQ(list.size(), 0u);
            EXPECT_EQ(messageTexts(ui),
                      std::vector<std::string>{"Bad format of \"Known addressees\" file.\r\nLine "
                                               "will be skipped. Error in line № 2"});
        }
    }
}

TEST_F(KnownFileTest, BadLineNumbersCountTheVersionLine) {
    data.write(
        "Known.dat",
        "v\r\nA\ta@x\tO\tTO\t\t\t\r\nbad\r\nB\tb@x\tO\tTO\t\t\t\r\n\r\nC\tc@x\tH\tTO\tx\t\t\r\n");
    KnownList list;
    LoadKnown(list, data.dir(), ui);
    EXPECT_EQ(list.size(), 2u);
    const std::string prefix =
        "Bad format of \"Known addressees\" file.\r\nLine will be skipped. Error in line № ";
    EXPECT_EQ(messageTexts(ui),
              (std::vector<std::string>{prefix + "3", prefix + "5", prefix + "6"}));
}

TEST_F(KnownFileTest, SavedListReadsBackEqual) {
    KnownList list;
    // These records already have the form that loading leaves, or the comparison below would fail:
    // an empty name, for one, would come back as the e-mail or as Noname.
    list.assign({{"Ann", "ann@x.org", "H", "SUBJECT", "KEY123456", "KEY000001KEY000002", "c"},
                 {"Борис", "boris@x.ru", "O", "TO", "code", "", ""},
                 {"Noname", "", "O", "TO", "", "", "comment"}});
    list.setChanged(true);
    ASSERT_TRUE(SaveKnown(list, data.dir(), ui));
    EXPECT_FALSE(list.changed());
    EXPECT_NE(data.read("Known.dat")
                  .find("\r\nAnn\tann@x.org\tH\tSUBJECT\tKEY123456\t"
                        "KEY000001KEY000002\tc\r\n"),
              std::string::npos);
    KnownList loaded;
    LoadKnown(loaded, data.dir(), ui);
    EXPECT_EQ(loaded.snapshot(), list.snapshot());
    EXPECT_TRUE(ui.messages().empty());
}

TEST_F(KnownFileTest, FailedSaveKeepsTheOldFile) {
    KnownList list;
    list.append(makeKnown("a@x"));
    ASSERT_TRUE(SaveKnown(list, data.dir(), ui));
    const std::string before = data.read("Known.dat");
    // Makes the list differ from the file; with equal content, a file that had been rewritten
    // would look untouched.
    list.append(makeKnown("b@x"));
    FileFaultHooks hooks;
    // Fails the write for whatever path it is asked about, so the test doesn't depend on which
    // file SaveKnown writes first.
    hooks.failWrite = [](const std::filesystem::path&) { return true; };
    EXPECT_FALSE(SaveKnown(list, data.dir(), ui, &hooks));
    EXPECT_TRUE(list.changed());
    EXPECT_EQ(data.read("Known.dat"), before);
    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(ui.messages()[0].text.rfind("Error during save file: Known.dat\r\n", 0), 0u);
}

TEST_F(KnownFileTest, UnreadableFileIsReported) {
    // A directory under this name exists but can't be read as a file, with no need to change
    // permissions.
    std::filesystem::create_directory(data.path("Known.dat"));
    KnownList list;
    LoadKnown(list, data.dir(), ui);
    EXPECT_EQ(messageTexts(ui), std::vector<std::string>{
                                    "Can't read data about known addressees from file: Known.dat"});
}

TEST(IsKnownSender, SubstringOfTheRawFromValue) {
    KnownList list;
    list.assign({makeKnown(" friend@example.com "), makeKnown(""), makeKnown("Boss@Work.ORG")});
    struct Case {
        const char* name;
        const char* header;
        bool known;
    };
    const Case cases[] = {
        {"plain address", "From: friend@example.com\r\n", true},
        {"capitals, display name and brackets",
         "Subject: x\r\nFROM: \"My Friend\" <FRIEND@EXAMPLE.COM>\r\n", true},
        {"longer local part", "From: bestfriend@example.com\r\n", true},
        {"longer domain", "From: friend@example.com.evil.net\r\n", true},
        {"known in mixed case", "From: boss@work.org\r\n", true},
        {"other address", "From: stranger@example.com\r\n", false},
        {"no from field", "To: friend@example.com\r\n", false},
        {"empty from value", "From:\r\nTo: friend@example.com\r\n", false},
        {"encoded words are not decoded", "From: =?utf-8?B?ZnJpZW5kQGV4YW1wbGUuY29t?=\r\n", false},
        {"folded from value", "From: \"Friend\"\r\n <friend@example.com>\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsKnownSender(list, c.header), c.known);
    }
}

TEST(IsKnownSender, SeesKnownsAddedAfterAnEarlierLookup) {
    KnownList list;
    const char* header = "From: new@x.org\r\n";
    // Asked before the list changes, so that anything prepared for lookups from the empty list has
    // to be renewed after append, and again after modify.
    EXPECT_FALSE(IsKnownSender(list, header));
    list.append(makeKnown("new@x.org"));
    EXPECT_TRUE(IsKnownSender(list, header));
    list.modify([](std::vector<AFriend>& friends) { friends.clear(); });
    EXPECT_FALSE(IsKnownSender(list, header));
}

// The documented walk: each known in turn, its trimmed upper-cased e-mail looked for in
// the upper-cased raw value.
bool referenceIsKnown(const std::vector<AFriend>& friends, std::string_view header) {
    const std::string value = GetHeaderField(header, "FROM:").value;
    if (value.empty()) {
        return false;
    }
    const std::string upper = UpperAscii(value);
    for (const AFriend& known : friends) {
        const std::string email = UpperAscii(TrimBlanks(known.FriendEMail));
        // find returns 0 for an empty string, so without the first check a blank e-mail would
        // match whatever the value holds.
        if (!email.empty() && upper.find(email) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(IsKnownSender, IndexGivesTheAnswersOfTheWalk) {
    // The fixed seed gives the same sequence in every run, so a failing header can be reproduced.
    std::mt19937 generator(4242);
    // So few characters make chance matches likely. The last two bytes form one Cyrillic letter in
    // UTF-8 but are drawn singly, so broken sequences turn up too.
    const std::string alphabet = "abAB@.- \t\xD0\xB6";
    auto randomText = [&](std::size_t maxLength) {
        std::string text;
        const std::size_t length = generator() % (maxLength + 1);
        for (std::size_t i = 0; i < length; ++i) {
            text += alphabet[generator() % alphabet.size()];
        }
        return text;
    };
    for (int round = 0; round < 400; ++round) {
        std::vector<AFriend> friends;
        const int count = static_cast<int>(generator() % 8);
        for (int k = 0; k < count; ++k) {
            friends.push_back(makeKnown(randomText(6)));
        }
        KnownList list;
        list.assign(friends);
        for (int probe = 0; probe < 5; ++probe) {
            const std::string header = "From:" + randomText(20) + "\r\n";
            SCOPED_TRACE(header);
            EXPECT_EQ(IsKnownSender(list, header), referenceIsKnown(friends, header));
        }
    }
}

}  // namespace
}  // namespace kestrova
