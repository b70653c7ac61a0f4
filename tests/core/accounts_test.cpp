/*
 * Checks how Accounts.ini is read into the ten-slot account table and written back, along with the
 * rules for account ids, slot resets and challenges. The fixture holds a temporary data folder, a
 * user interface that records messages, a scripted random source and the table. A typical test
 * writes the file, calls load(), then compares the table, the messages and the file as it is
 * afterwards. Section numbers and slot numbers are separate things: loading packs accounts from
 * slot 0, and saving writes each slot under its own number.
 */
#include "core/accounts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <deque>
#include <string>
#include <vector>

#include "core/texts.h"
#include "platform/ini_file.h"
#include "platform/random_source.h"
#include "platform/user_interface.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

// Hands out the given numbers in turn, then 1234 forever.
class FixedRandom : public RandomSource {
  public:
    // With no list given, every call draws 1234, so tests that don't care about ids need no setup.
    explicit FixedRandom(std::deque<std::uint32_t> values = {}) : m_values(std::move(values)) {}
    std::uint32_t below(std::uint32_t bound) override {
        std::uint32_t value = 1234;
        if (!m_values.empty()) {
            // A used number is removed, so the list must follow the exact order in which the code
            // under test draws.
            value = m_values.front();
            m_values.pop_front();
        }
        return value % bound;
    }

  private:
    std::deque<std::uint32_t> m_values;
};

// The keys every account must have, as a section body.
std::string requiredKeys(const std::string& name) {
    // Address, user and AccountId are left out on purpose: loading accepts an account without
    // them. Tests append further keys to this body, which is why it ends in a line break.
    return "NAME=" + name +
           "\r\nSMTPLocalPort=2525\r\nSMTPServerPort=25\r\nSMTPServerTimeout=3\r\n"
           "POP3LocalPort=1110\r\nPOP3ServerPort=110\r\nPOP3ServerTimeout=2\r\n";
}

// The lines of one section in a file's text, blank lines left out.
std::string sectionText(const std::string& text, const std::string& name) {
    // The section must exist, as substr throws when find gives npos.
    std::string rest = text.substr(text.find("[" + name + "]"));
    // Cuts before the next section's header and keeps the line break that ends the last key, hence
    // the + 2. Ask for a section that has another one after it, as ACCOUNT0 and ACCOUNT5 do.
    rest = rest.substr(0, rest.find("\r\n[") + 2);
    while (rest.ends_with("\r\n\r\n")) {
        rest.resize(rest.size() - 2);
    }
    return rest;
}

std::string section(int n, const std::string& body) {
    return "[ACCOUNT" + std::to_string(n) + "]\r\n" + body;
}

class AccountsTest : public ::testing::Test {
  protected:
    // Returns what LoadAccounts returns. True doesn't mean that each account was good, so tests
    // also look at ui.messages().
    bool load() { return LoadAccounts(table, data.dir(), ui, random); }

    // Parses the file anew on each call, so it shows what is on disk and not what the table holds.
    IniFile savedFile() const {
        IniFile ini;
        ini.parse(data.read("Accounts.ini"));
        return ini;
    }

    // Gives one entry per slot, free slots included as empty strings, so that the position of an
    // account can be checked too.
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& account : table) {
            result.push_back(account.Name);
        }
        return result;
    }

    test::TempDataDir data;
    ScriptedUserInterface ui;
    FixedRandom random;
    AccountTable table;
};

TEST_F(AccountsTest, SectionsArePackedFromSlotZero) {
    data.write("Accounts.ini", "# Don't edit this file manually\r\n" +
                                   section(1, requiredKeys("first") + "AccountId=0001\r\n") +
                                   section(3, requiredKeys("second") + "AccountId=0003\r\n") +
                                   section(4, "NAME=\r\nSMTPLocalPort=1\r\n"));
    // Sections 1 and 3 land in slots 0 and 1; the missing numbers leave no gap. Section 4 has an
    // empty name and is passed over without a message, although its other required keys are
    // missing.
    ASSERT_TRUE(load());
    EXPECT_TRUE(ui.messages().empty());
    EXPECT_EQ(names(),
              (std::vector<std::string>{"first", "second", "", "", "", "", "", "", "", ""}));
    EXPECT_EQ(table[1].AccountId, "0003");
}

TEST_F(AccountsTest, ReadsEveryKey) {
    data.write("Accounts.ini",
               section(0,
                       "NAME=Work\r\nSMTPLocalPort=2525\r\nSMTPServerPort=587\r\n"
                       "SMTPServerAddress=smtp.example.org\r\nSMTPServerTimeout=4\r\n"
                       "SMTPAuthFlag=1\r\nSMTPUserName=me\r\nSMTPUserPassword=QOy6WUFPFnQ=\r\n"
                       "POP3LocalPort=1110\r\nPOP3ServerPort=995\r\n"
                       "POP3ServerAddress=pop.example.org\r\nPOP3ServerTimeout=5\r\n"
                       "FromName=Me Myself\r\nFromAddress=me@example.org\r\nAccountId=0815\r\n"
                       "EnableCR=1\r\nMaxSendCount=7\r\nSendPause=3\r\nQuarantineMaxSize=50\r\n"
                       "POP3Security=tls\r\nSMTPSecurity=STARTTLS\r\nPOP3VerifyCert=0\r\n"));
    ASSERT_TRUE(load());
    // The expected record is built by hand and compared whole, so a key read into the wrong field
    // shows up.
    TypeAccountRecord expected;
    expected.Name = "Work";
    expected.SMTPLocalPort = 2525;
    expected.SMTPServerPort = 587;
    expected.SMTPServerAddress = "smtp.example.org";
    expected.SMTPServerTimeout = 4;
    expected.SMTPAuthFlag = true;
    expected.SMTPUserName = "me";
    // The table holds the password just as the file stores it; loading doesn't transform it.
    expected.SMTPUserPassword = "QOy6WUFPFnQ=";
    expected.POP3LocalPort = 1110;
    expected.POP3ServerPort = 995;
    expected.POP3ServerAddress = "pop.example.org";
    expected.POP3ServerTimeout = 5;
    expected.FromName = "Me Myself";
    expected.FromAddress = "me@example.org";
    expected.AccountId = "0815";
    expected.EnableCR = true;
    expected.MaxSendCount = 7;
    expected.SendPause = 3;
    expected.QuarantineMaxSize = 50;
    expected.POP3Security = UpstreamSecurity::Tls;
    // The file has "STARTTLS" in capitals and "tls" in small letters: letter case doesn't matter
    // here.
    expected.SMTPSecurity = UpstreamSecurity::StartTls;
    expected.POP3VerifyCert = false;
    // This key is missing from the file above, so the value is the default: certificates are
    // checked unless the file says 0.
    expected.SMTPVerifyCert = true;
    EXPECT_EQ(table[0], expected);
}

TEST_F(AccountsTest, OptionalKeysTakeTheirLoadDefaults) {
    data.write("Accounts.ini", section(0, requiredKeys("a") + "AccountId=0001\r\n"));
    ASSERT_TRUE(load());
    const auto& a = table[0];
    // These are the defaults for keys missing from a file. A reset slot gets others: 5 for
    // MaxSendCount and 1 for SendPause.
    EXPECT_EQ(a.MaxSendCount, 999);
    EXPECT_EQ(a.SendPause, 2);
    EXPECT_EQ(a.QuarantineMaxSize, 100);
    EXPECT_FALSE(a.SMTPAuthFlag);
    EXPECT_FALSE(a.EnableCR);
    EXPECT_EQ(a.POP3Security, UpstreamSecurity::None);
    EXPECT_EQ(a.SMTPSecurity, UpstreamSecurity::None);
    EXPECT_TRUE(a.POP3VerifyCert);
    EXPECT_TRUE(a.SMTPVerifyCert);
}

TEST_F(AccountsTest, ABadAccountIsReportedAndTheNextStillLoads) {
    struct Case {
        const char* name;
        std::string badBody;  // keys of the bad account "bad"
        std::string caption;
    };
    const std::string base = requiredKeys("bad");
    // Removes one whole line from the body. The erased length runs from the key to the end of its
    // line break, which is 2 characters long, so no blank line stays behind.
    auto without = [&base](const std::string& key) {
        std::string body = base;
        auto at = body.find(key + "=");
        body.erase(at, body.find("\r\n", at) + 2 - at);
        return body;
    };
    // A missing number and an empty one give the same caption, because both are read as ''. Where
    // a key gets a bad value, the good line is taken out first so that the key isn't there twice.
    const std::array cases = {
        Case{"POP3ServerPort missing", without("POP3ServerPort"),
             "'' is not a valid integer value"},
        Case{"SMTPLocalPort missing", without("SMTPLocalPort"), "'' is not a valid integer value"},
        Case{"timeout not a number", without("SMTPServerTimeout") + "SMTPServerTimeout=five\r\n",
             "'five' is not a valid integer value"},
        Case{"port empty", without("POP3LocalPort") + "POP3LocalPort=\r\n",
             "'' is not a valid integer value"},
        Case{"unknown security", base + "SMTPSecurity=ssl\r\n",
             "'ssl' is not a valid connection security (none, starttls or tls)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        data.write("Accounts.ini", section(0, requiredKeys("good") + "AccountId=0001\r\n") +
                                       section(1, c.badBody + "AccountId=0002\r\n") +
                                       section(2, requiredKeys("next") + "AccountId=0003\r\n"));
        // The cases share the user interface, and the count of one message below holds only if the
        // earlier ones are gone.
        ui.clear();
        // One bad account doesn't make the load fail; it is reported, and the accounts after it
        // are still read.
        ASSERT_TRUE(load());
        ASSERT_EQ(ui.messages().size(), 1u);
        EXPECT_EQ(ui.messages()[0].text, "Error reading information about account:bad");
        EXPECT_EQ(ui.messages()[0].caption, c.caption);
        EXPECT_EQ(ui.messages()[0].icon, MessageIcon::Error);
        // The bad account's slot stays free; the fill index still moves on.
        EXPECT_EQ(table[0].Name, "good");
        // Nothing of the bad account's name may stay in the slot. This differs from a missing
        // section, which uses up no slot.
        EXPECT_EQ(table[1].Name, "");
        EXPECT_EQ(table[2].Name, "next");
        EXPECT_EQ(table[2].AccountId, "0003");
    }
}

TEST_F(AccountsTest, ChallengeResponseNeedsWhatASenderNeeds) {
    struct Case {
        const char* name;
        std::string keys;
        bool enabled;
    };
    // The server port comes from requiredKeys as 25, so these three keys complete what a sender
    // needs when there is no authentication.
    const std::string sender =
        "EnableCR=1\r\nFromAddress=me@example.org\r\nSMTPServerAddress=smtp.example.org\r\n";
    const std::array cases = {
        Case{"everything there", sender, true},
        Case{"no from address", "EnableCR=1\r\nSMTPServerAddress=smtp.example.org\r\n", false},
        Case{"no server", "EnableCR=1\r\nFromAddress=me@example.org\r\n", false},
        Case{"auth without user", sender + "SMTPAuthFlag=1\r\n", false},
        Case{"auth with user", sender + "SMTPAuthFlag=1\r\nSMTPUserName=me\r\n", true},
        Case{"stored off", "EnableCR=0\r\nFromAddress=me@example.org\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        data.write("Accounts.ini", section(0, requiredKeys("a") + c.keys + "AccountId=0001\r\n"));
        ASSERT_TRUE(load());
        // EnableCR=1 in the file is a wish: the loaded flag is on only if the account could also
        // send a challenge.
        EXPECT_EQ(table[0].EnableCR, c.enabled);
        // Forced off in memory only: the file keeps what it held.
        EXPECT_EQ(savedFile().readString("ACCOUNT0", "EnableCR", "0"),
                  c.keys.find("EnableCR=1") != std::string::npos ? "1" : "0");
    }
}

TEST(CanChallengeTest, RequiresAddressServerPortAndUserWhenAuthenticating) {
    struct Case {
        const char* name;
        const char* from;
        const char* server;
        int port;
        bool auth;
        const char* user;
        bool can;
    };
    // Each refused case lacks one thing that "complete" or "auth with user" has. The user name
    // counts only when authentication is on, and 1 is the lowest port accepted.
    const std::array cases = {
        Case{"complete", "a@b", "smtp", 25, false, "", true},
        Case{"no address", "", "smtp", 25, false, "", false},
        Case{"no server", "a@b", "", 25, false, "", false},
        Case{"port zero", "a@b", "smtp", 0, false, "", false},
        Case{"port one", "a@b", "smtp", 1, false, "", true},
        Case{"auth without user", "a@b", "smtp", 25, true, "", false},
        Case{"auth with user", "a@b", "smtp", 25, true, "u", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AccountTable table;
        // Slot 3 has no name and the other slots stay empty, so the answer has to come from the
        // sender fields of the slot asked for.
        table[3].FromAddress = c.from;
        table[3].SMTPServerAddress = c.server;
        table[3].SMTPServerPort = c.port;
        table[3].SMTPAuthFlag = c.auth;
        table[3].SMTPUserName = c.user;
        EXPECT_EQ(CanChallenge(table, 3), c.can);
    }
}

TEST_F(AccountsTest, AMissingAccountIdIsGeneratedAndWrittenToItsSection) {
    data.write("Accounts.ini", "# Don't edit this file manually\r\n" +
                                   section(2, requiredKeys("a") + "AccountId=0042\r\n") +
                                   section(5, requiredKeys("b") + "AccountId=\r\n") +
                                   section(7, requiredKeys("c")));
    // After ten reset ids: 42 is taken by "a", so "b" draws again; 9998 is the largest.
    std::deque<std::uint32_t> draws(10, 1);
    // "a" brings its id along and draws nothing. "b" draws 42, then 7; "c" draws 9998. If the
    // number of slots reset at the start changed, the ten leading draws would have to change with
    // it, or these values would go to the wrong accounts.
    for (std::uint32_t value : {42u, 7u, 9998u}) {
        draws.push_back(value);
    }
    random = FixedRandom(draws);
    ASSERT_TRUE(load());
    EXPECT_EQ(table[0].AccountId, "0042");
    EXPECT_EQ(table[1].AccountId, "0007");
    EXPECT_EQ(table[2].AccountId, "9998");
    IniFile saved = savedFile();
    // The ids go to sections 5 and 7, where the accounts were read, and not to 1 and 2, the slots
    // they now have. Written by slot number, they would end up in sections that don't belong to
    // them.
    EXPECT_EQ(saved.readString("ACCOUNT5", "AccountId", ""), "0007");
    EXPECT_EQ(saved.readString("ACCOUNT7", "AccountId", ""), "9998");
    EXPECT_FALSE(saved.hasSection("ACCOUNT1"));
    // rfind with position 0 looks at the start alone, so this checks that the comment line is
    // still the first thing in the file.
    EXPECT_EQ(data.read("Accounts.ini").rfind("# Don't edit this file manually\r\n", 0), 0u);
    struct stat info {};
    ASSERT_EQ(::stat(data.path("Accounts.ini").c_str(), &info), 0);
    // The mask leaves just the permission bits. The file can hold passwords, so its owner alone
    // may read and write it, also after a rewrite.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(AccountIdTest, IsFourDigitsAndAvoidsIdsOfOtherAccounts) {
    AccountTable table;
    table[0].Name = "a";
    table[0].AccountId = "0005";
    table[1].AccountId = "0006";  // a free slot's id does not count
    table[4].Name = "self";
    table[4].AccountId = "0007";  // nor does the slot's own
    FixedRandom random({5, 5, 6});
    // The two draws of 5 are refused because slot 0 is a named account with "0005"; the third draw
    // gives 6.
    EXPECT_EQ(newAccountId(table, 4, random), "0006");
    FixedRandom own({7});
    EXPECT_EQ(newAccountId(table, 4, own), "0007");
    FixedRandom largest({9998});
    // The draw has to come through whole, so the bound must be above 9998: with a bound of 9998
    // the modulo would give 0 and the id "0000".
    EXPECT_EQ(newAccountId(table, 4, largest), "9998");
}

TEST(AccountSlotTest, ResetGivesTheSlotDefaultsButKeepsTheQuarantineSize) {
    AccountTable table;
    table[2].Name = "x";
    table[2].POP3ServerTimeout = 1;
    table[2].SendNowRequest = true;
    table[2].QuarantineMaxSize = 77;
    FixedRandom random({31});
    // The fields set above differ from the defaults, so a reset that skipped one of them would be
    // noticed.
    resetAccountSlot(table, 2, random);
    const auto& slot = table[2];
    EXPECT_EQ(slot.Name, "");
    EXPECT_EQ(slot.SMTPServerTimeout, 5);
    EXPECT_EQ(slot.POP3ServerTimeout, 300);
    EXPECT_EQ(slot.MaxSendCount, 5);
    EXPECT_EQ(slot.SendPause, 1);
    EXPECT_FALSE(slot.EnableCR);
    EXPECT_FALSE(slot.SendNowRequest);
    EXPECT_EQ(slot.AccountId, "0031");
    // The quarantine size is the one field checked here that outlives a reset, so a reset is not
    // the same as assigning a new record.
    EXPECT_EQ(slot.QuarantineMaxSize, 77);
    // The slots are 0 to 9; index 10 must throw before it touches memory past the table.
    EXPECT_THROW(resetAccountSlot(table, 10, random), std::out_of_range);
}

TEST_F(AccountsTest, SavingWritesAllTenSlotsInKeyOrder) {
    data.write("Accounts.ini", "# Don't edit this file manually\r\n" +
                                   section(0, requiredKeys("a") + "AccountId=0001\r\n") +
                                   section(4, requiredKeys("b") + "AccountId=0002\r\n") +
                                   section(9, requiredKeys("c") + "AccountId=0003\r\n"));
    // Loading moves the accounts from sections 0, 4 and 9 to slots 0, 1 and 2, so the save has to
    // rewrite the sections under new numbers.
    ASSERT_TRUE(load());
    ASSERT_TRUE(SaveAccounts(table, data.dir(), ui));
    EXPECT_TRUE(ui.messages().empty());

    IniFile saved = savedFile();
    int named = 0;
    for (int i = 0; i < kAccountSlotCount; ++i) {
        SCOPED_TRACE(i);
        std::string s = "ACCOUNT" + std::to_string(i);
        ASSERT_TRUE(saved.hasKey(s, "NAME"));
        // Counts the sections with a name. More than 3 would mean that an account is still in its
        // old section as well as in its new one.
        named += saved.readString(s, "NAME", "").empty() ? 0 : 1;
    }
    EXPECT_EQ(named, 3);
    EXPECT_EQ(saved.readString("ACCOUNT1", "NAME", "?"), "b");
    EXPECT_EQ(saved.readString("ACCOUNT2", "NAME", "?"), "c");
    // The "?" tells a missing key from an empty one. Section 9 held "c" before, and its name must
    // now be there but empty.
    EXPECT_EQ(saved.readString("ACCOUNT9", "NAME", "?"), "");

    std::string text = data.read("Accounts.ini");
    // This section was in the file, so its keys keep their old places, AccountId in eighth place
    // included, and the keys it lacked follow behind.
    EXPECT_EQ(sectionText(text, "ACCOUNT0"),
              "[ACCOUNT0]\r\nNAME=a\r\nSMTPLocalPort=2525\r\nSMTPServerPort=25\r\n"
              "SMTPServerTimeout=3\r\nPOP3LocalPort=1110\r\nPOP3ServerPort=110\r\n"
              "POP3ServerTimeout=2\r\nAccountId=0001\r\nSMTPServerAddress=\r\nSMTPAuthFlag=0\r\n"
              "SMTPUserName=\r\nSMTPUserPassword=\r\nPOP3ServerAddress=\r\nFromName=\r\n"
              "FromAddress=\r\nEnableCR=0\r\nMaxSendCount=999\r\nSendPause=2\r\n"
              "QuarantineMaxSize=100\r\nPOP3Security=none\r\nPOP3VerifyCert=1\r\n"
              "SMTPSecurity=none\r\nSMTPVerifyCert=1\r\n");
    std::string fresh = sectionText(text, "ACCOUNT5");
    // Section 5 was not in the file, so it shows the order in which a save adds the keys. The
    // values are those of a free slot, such as 300 for the POP3 time-out. The comparison stops
    // before the AccountId line.
    EXPECT_EQ(fresh.substr(0, fresh.find("AccountId=")),
              "[ACCOUNT5]\r\nNAME=\r\nSMTPLocalPort=0\r\nSMTPServerPort=0\r\n"
              "SMTPServerAddress=\r\nSMTPServerTimeout=5\r\nSMTPAuthFlag=0\r\nSMTPUserName=\r\n"
              "SMTPUserPassword=\r\nPOP3LocalPort=0\r\nPOP3ServerPort=0\r\nPOP3ServerAddress=\r\n"
              "POP3ServerTimeout=300\r\nFromName=\r\nFromAddress=\r\n");

    struct stat info {};
    ASSERT_EQ(::stat(data.path("Accounts.ini").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(AccountsTest, SavedAccountsLoadBackTheSame) {
    for (int i : {0, 1, 2}) {
        auto& a = table[i];
        a.Name = "account " + std::to_string(i);
        a.POP3LocalPort = 1110 + i;
        a.SMTPLocalPort = 2525 + i;
        a.POP3ServerAddress = "pop.example.org";
        a.SMTPServerAddress = "smtp.example.org";
        a.SMTPServerPort = 25;
        a.FromAddress = "me@example.org";
        // Account 1 has the address, server and port a challenge needs; without them the load
        // would turn the flag off and the comparison would fail.
        a.EnableCR = i == 1;
        a.AccountId = "000" + std::to_string(i);
        a.SMTPSecurity = i == 2 ? UpstreamSecurity::Tls : UpstreamSecurity::StartTls;
        // The security and certificate settings vary between the accounts, so a value that was not
        // saved can't go unnoticed behind its default.
        a.SMTPVerifyCert = i != 0;
    }
    data.write("Accounts.ini", "# Don't edit this file manually\r\n");
    ASSERT_TRUE(SaveAccounts(table, data.dir(), ui));
    // A second table makes sure that the values compared come from the file and are not left over
    // from before the save.
    AccountTable loaded;
    ASSERT_TRUE(LoadAccounts(loaded, data.dir(), ui, random));
    // Free slots are not compared, as a load resets them and draws their ids anew.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(loaded[i], table[i]);
    }
    EXPECT_TRUE(ui.messages().empty());
}

TEST_F(AccountsTest, AnUnreadableFileEndsTheLoad) {
    // A directory in the file's place exists but cannot be read as a file (even by root).
    data.write("Accounts.ini/inside", section(0, requiredKeys("a")));
    // A bad account still lets the load return true; a file that can't be read at all makes it
    // false, with a single message and an empty table.
    EXPECT_FALSE(load());
    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(ui.messages()[0].text, "Error reading file 'Accounts.ini'");
    EXPECT_EQ(names(), std::vector<std::string>(10, ""));
}

TEST_F(AccountsTest, ASaveThatFailsIsReported) {
    // A directory where the save puts its temporary file makes the save fail.
    data.write("Accounts.ini.tmp/inside", "x");
    EXPECT_FALSE(SaveAccounts(table, data.dir(), ui));
    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(ui.messages()[0].text, "Can't save options to file Accounts.ini");
}

TEST_F(AccountsTest, BinaryAndTruncatedFilesNeverCrash) {
    // The first text is given with its length, because it starts with a NUL byte and would
    // otherwise be empty. The others are a file cut off in the middle of a key, a line of 70000
    // characters before a good account, and broken section headers.
    const std::array<std::string, 4> contents = {
        std::string("\0\x01\x02[ACCOUNT0]\0NAME=\xff\xfe\r\nSMTPLocalPort=\x80", 33),
        section(0, "NAME=cut\r\nSMTPLocalPort=25\r\nSMTPServerPo"),
        section(0, std::string(70000, 'x')) + "\r\n" + section(1, requiredKeys("ok")),
        "[ACCOUNT0\r\nNAME=a\r\n[ACCOUNT1]]\r\n=\r\nNAME==\r\n",
    };
    for (const auto& content : contents) {
        // The trace is cut to 40 characters to keep the long text out of the test's output.
        SCOPED_TRACE(content.substr(0, 40));
        data.write("Accounts.ini", content);
        ui.clear();
        EXPECT_TRUE(load());
        for (const auto& message : ui.messages()) {
            // How many messages appear is left open; what matters is that damage is reported per
            // account and doesn't end the load.
            EXPECT_EQ(message.text.rfind("Error reading information about account:", 0), 0u);
        }
    }
}

}  // namespace
}  // namespace kestrova
