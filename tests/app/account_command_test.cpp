/*
 * Runs complete account command lines against a temporary data directory and checks the exit
 * status, both output streams and the Accounts.ini left on disk. The add helper builds a valid
 * command and passes it to run, which supplies the fakes and collects the outcome. Commands within
 * one test share the directory, the faked ports and terminal, and the random sequence, so a later
 * command sees what earlier ones stored. Status 0 stands for success, 1 for a change that was
 * refused or failed, and 2 for wrong usage.
 */
#include "app/account_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "core/account_editing.h"
#include "core/password_cipher.h"
#include "core/texts.h"
#include "platform/ini_file.h"
#include "platform/random_source.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

// A repeatable sequence in place of real randomness: with a bound of 100 it yields 11, 48, 85, 22.
// The bound is a divisor and must not be zero. The fixture keeps one instance, so the sequence
// continues from one command to the next.
class CountingRandom : public RandomSource {
  public:
    std::uint32_t below(std::uint32_t bound) override { return (m_next++ * 37 + 11) % bound; }

  private:
    std::uint32_t m_next = 0;
};

// Runs account commands the way main() does, on a fresh data directory, with fakes for
// the terminal and for the ports other programs hold.
class AccountCommandTest : public ::testing::Test {
  protected:
    struct Outcome {
        int status;
        std::string out;
        std::string err;
    };

    // Arguments start at the subcommand, without the program name or the word account. The streams
    // are new for each call, so an outcome holds the text of one command, while the files and the
    // fakes carry over.
    Outcome run(std::vector<std::string> arguments) {
        std::ostringstream out;
        std::ostringstream err;
        // The callbacks read the fixture's members when they are called, so a test can change the
        // terminal's answer or the busy ports between two runs. Each prompt is recorded before it
        // is answered, which also shows prompts that got no answer.
        AccountCommandIo io{out, err,
                            [this](const std::string& prompt) {
                                m_prompts.push_back(prompt);
                                return m_terminalAnswer;
                            },
                            [this](int port) { return m_listening.count(port) > 0; }, m_random};
        int status = runAccountCommand(arguments, m_data.dir(), io);
        return {status, out.str(), err.str()};
    }

    // An add that passes, on the given local ports, with extra arguments.
    Outcome add(const std::string& name, int pop3Port, int smtpPort,
                std::vector<std::string> extra = {}) {
        // Both local ports are given, so these adds don't depend on the search for free ports.
        std::vector<std::string> arguments = {"add",
                                              name,
                                              "--pop3-server",
                                              "pop.example.com",
                                              "--smtp-server",
                                              "smtp.example.com",
                                              "--pop3-local-port",
                                              std::to_string(pop3Port),
                                              "--smtp-local-port",
                                              std::to_string(smtpPort)};
        // The extra arguments come last, after the name and the required options.
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return run(arguments);
    }

    // Reads the file afresh from disk. A failed load is recorded as a test failure but doesn't
    // stop the test; the caller then reads from whatever the ini object holds.
    IniFile accountsIni() const {
        IniFile ini;
        EXPECT_TRUE(ini.load(m_data.path("Accounts.ini")));
        return ini;
    }

    test::TempDataDir m_data;
    CountingRandom m_random;
    // Local ports that count as held by another program; empty means that every port is free.
    std::set<int> m_listening;
    // What the user types at the prompt; nullopt, the initial value, stands for a missing
    // terminal.
    std::optional<std::string> m_terminalAnswer;
    std::vector<std::string> m_prompts;
};

// Follows two accounts through adding, listing and removing, so the later expectations depend on
// the slots and ports taken before.
TEST_F(AccountCommandTest, AddListRemoveRoundTrip) {
    auto list = run({"list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, "No proxy accounts.\n");
    // Even a plain list on a fresh directory leaves the settings file behind.
    EXPECT_TRUE(m_data.exists("Kestrova.ini"));

    // Mixes the two ways to give a value, separated by a space and joined by an equals sign. The
    // POP3 server carries its port, while the SMTP server has none and is listed below with 25.
    auto first = run({"add",
                      "Work",
                      "--pop3-server",
                      "pop.example.com:995",
                      "--pop3-security",
                      "tls",
                      "--smtp-server=smtp.example.com",
                      "--smtp-security",
                      "starttls",
                      "--smtp-user",
                      "me",
                      "--from-name",
                      "Me Myself",
                      "--from-address",
                      "me@example.com",
                      "--challenge-response",
                      "on",
                      "--timeout",
                      "3",
                      "--no-verify-cert"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out,
              "Account \"Work\" added in slot 0 (POP3 local port 6110, SMTP local port 6025); "
              "changes take effect at the next start.\n");
    // Makes the port search skip a step: 6110 belongs to Work and 6120 is busy, so Home gets 6130
    // for POP3. For SMTP 6025 belongs to Work and 6035 is free.
    m_listening = {6120};
    auto second = run(
        {"add", "  Home  ", "--pop3-server", "[::1]", "--smtp-server", "mail.example.net:2525"});
    // The name's outer blanks are dropped, as the list below shows. The colons inside the brackets
    // of [::1] belong to the address and don't start a port, so the default 110 applies.
    ASSERT_EQ(second.status, 0) << second.err;

    list = run({"list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out,
              "0 Work: POP3 local 6110 -> pop.example.com:995 (tls, no certificate check); "
              "SMTP local 6025 -> smtp.example.com:25 (starttls, no certificate check), user me; "
              "challenge/response on\n"
              "1 Home: POP3 local 6130 -> [::1]:110 (none); SMTP local 6035 -> "
              "mail.example.net:2525 (none), no authentication; challenge/response off\n");

    IniFile ini = accountsIni();
    EXPECT_EQ(ini.readString("ACCOUNT0", "FromName", ""), "Me Myself");
    // One --timeout value fills the time-outs of both servers.
    EXPECT_EQ(ini.readInt("ACCOUNT0", "POP3ServerTimeout", 0), 3);
    EXPECT_EQ(ini.readInt("ACCOUNT0", "SMTPServerTimeout", 0), 3);
    // No option sets the id; the command assigns four characters by itself.
    EXPECT_EQ(ini.readString("ACCOUNT0", "AccountId", "").size(), 4u);
    // Home was added without options for these values, so they show the defaults that are written.
    EXPECT_EQ(ini.readInt("ACCOUNT1", "MaxSendCount", 0), 999);
    EXPECT_EQ(ini.readInt("ACCOUNT1", "QuarantineMaxSize", 0), 100);
    struct stat status {};
    ASSERT_EQ(::stat(m_data.path("Accounts.ini").c_str(), &status), 0);
    // The mask drops the file type bits from st_mode. Read and write for the owner alone is
    // required because the file can hold passwords.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    auto removed = run({"remove", "Work"});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(removed.out,
              "Account \"Work\" removed from slot 0; changes take effect at the next start.\n");
    list = run({"list"});
    EXPECT_EQ(list.out.find("Work"), std::string::npos);
    // Home moves up from slot 1 to slot 0 but keeps its local port. Searching backwards from
    // position 0 matches just at the start of the text, so the entry has to come first.
    EXPECT_EQ(list.out.rfind("0 Home: POP3 local 6130", 0), 0u) << list.out;

    // The freed local ports are offered again.
    auto third = run({"add", "Third", "--pop3-server", "p", "--smtp-server", "s"});
    // Removing Work released 6110 and 6025, the first candidates of each search. The busy 6120
    // doesn't matter, since the search succeeds before reaching it.
    EXPECT_EQ(third.status, 0) << third.err;
    EXPECT_NE(third.out.find("POP3 local port 6110, SMTP local port 6025"), std::string::npos)
        << third.out;
}

TEST_F(AccountCommandTest, PasswordFromAFileIsStoredEncipheredAndNeverListed) {
    const std::string password = "s3cret pass";
    // The password is the first line without its outer blanks and line end. The space inside
    // "s3cret pass" has to survive, and the second line must not become part of it.
    m_data.write("temp/password.txt", "  " + password + "  \r\nsecond line\n");
    auto added = add(
        "Work", 6110, 6025,
        {"--smtp-user", "me", "--smtp-password-file", m_data.path("temp/password.txt").string()});
    ASSERT_EQ(added.status, 0) << added.err;

    std::string stored = accountsIni().readString("ACCOUNT0", "SMTPUserPassword", "");
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(stored.find("s3cret"), std::string::npos);
    // No pass phrase was configured in this directory, so the built-in one has to recover the
    // text.
    EXPECT_EQ(DecipherPassword(stored, kBuiltInPassPhrase), password);
    // Searches the raw file too, in case the password was written under another key.
    EXPECT_EQ(m_data.read("Accounts.ini").find("s3cret"), std::string::npos);

    auto list = run({"list"});
    EXPECT_EQ(list.out.find("s3cret"), std::string::npos) << list.out;
    // The enciphered form is kept out of the list as well, because anyone holding the pass phrase
    // can turn it back.
    EXPECT_EQ(list.out.find(stored), std::string::npos) << list.out;
    EXPECT_EQ(added.out.find("s3cret"), std::string::npos);
    EXPECT_EQ(added.err.find("s3cret"), std::string::npos);
}

TEST_F(AccountCommandTest, PasswordUsesTheConfiguredPassPhrase) {
    // Has to be in place before the add, which takes the pass phrase from this file when it
    // enciphers.
    m_data.write("Kestrova.ini", "[Security]\r\nPasswordPassPhrase=Q12345zz\r\n");
    m_data.write("temp/password.txt", "abc\n");
    auto added = add(
        "Work", 6110, 6025,
        {"--smtp-user", "me", "--smtp-password-file", m_data.path("temp/password.txt").string()});
    ASSERT_EQ(added.status, 0) << added.err;
    std::string stored = accountsIni().readString("ACCOUNT0", "SMTPUserPassword", "");
    EXPECT_EQ(DecipherPassword(stored, "Q12345zz"), "abc");
    // Proves that the configured phrase took part: without this check, a cipher that ignores its
    // phrase would pass.
    EXPECT_NE(DecipherPassword(stored, kBuiltInPassPhrase), "abc");
}

// The cases share one directory, so each needs its own name and ports, which are derived from n.
TEST_F(AccountCommandTest, PasswordFromThePrompt) {
    struct Case {
        const char* name;
        std::optional<std::string> answer;
        int status;
        std::string stored;  // deciphered
    };
    // An empty answer is a valid empty password, whereas no answer at all makes the add fail.
    const std::array cases = {
        Case{"typed", std::string(" typed secret "), 0, "typed secret"},
        Case{"empty stays empty", std::string(""), 0, ""},
        Case{"no terminal", std::nullopt, 1, ""},
    };
    // Counts the accounts stored so far, which is also the slot of the next one. The first two
    // cases fill slots 0 and 1; the last tries "Account 2" on ports 6112 and 6027 and stores
    // nothing.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_terminalAnswer = c.answer;
        m_prompts.clear();
        std::string name = "Account " + std::to_string(n);
        auto added = add(name, 6110 + n, 6025 + n, {"--smtp-user", "me", "--smtp-password-prompt"});
        EXPECT_EQ(added.status, c.status) << added.err;
        // Comparing the whole list checks the wording and also that the question was asked exactly
        // once.
        EXPECT_EQ(m_prompts, std::vector<std::string>{"SMTP password for " + name + ": "});
        if (c.status == 0) {
            std::string section = "ACCOUNT" + std::to_string(n);
            // The default "x" tells a missing key from an empty value: a missing key would give
            // non-empty text and fail the empty case.
            std::string stored = accountsIni().readString(section, "SMTPUserPassword", "x");
            // An empty password is stored as empty text, not as an enciphered empty string.
            EXPECT_EQ(stored.empty(), c.stored.empty());
            EXPECT_EQ(DecipherPassword(stored, kBuiltInPassPhrase), c.stored);
            ++n;
        }
    }
}

// Each case breaks one rule while the rest of its command is valid, so the message can be tied to
// that rule.
TEST_F(AccountCommandTest, RefusedChangesPrintTheMessageAndLeaveTheFile) {
    ASSERT_EQ(add("Work", 6110, 6025).status, 0);
    const std::string before = m_data.read("Accounts.ini");
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string message;
    };
    // The SMTP port 7025, and 7110 where a case uses it, collide with nothing of Work's. The extra
    // options come last and replace earlier ones: "--smtp-server s:0" takes effect over the "s"
    // given before.
    auto addArgs = [](std::string name, std::string pop3Local, std::vector<std::string> extra) {
        std::vector<std::string> arguments = {"add",
                                              std::move(name),
                                              "--pop3-server",
                                              "p",
                                              "--smtp-server",
                                              "s",
                                              "--pop3-local-port",
                                              std::move(pop3Local),
                                              "--smtp-local-port",
                                              "7025"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    };
    const std::string portSuffix(texts::msg::kPortRangeSuffix);
    // The numbers 0 and 65536 lie just outside the valid range, and text that is no number gets
    // the same message. Port 6025 is Work's SMTP port but is asked for as a POP3 port, so
    // collisions are checked across both kinds. Removing "work" fails because names are compared
    // with their case.
    const std::array cases = {
        Case{"empty name", addArgs("", "7110", {}), std::string(texts::msg::kAccountNameRequired)},
        Case{"blank name", addArgs("   ", "7110", {}),
             std::string(texts::msg::kAccountNameRequired)},
        Case{"duplicate", addArgs("Work", "7110", {}),
             std::string(texts::msg::kThisNameAlreadyExists)},
        Case{"port 0", addArgs("New", "0", {}), "POP3 local port" + portSuffix},
        Case{"port 65536", addArgs("New", "65536", {}), "POP3 local port" + portSuffix},
        Case{"port abc", addArgs("New", "abc", {}), "POP3 local port" + portSuffix},
        Case{"server port", addArgs("New", "7110", {"--smtp-server", "s:0"}),
             "SMTP server port" + portSuffix},
        Case{"empty server port", addArgs("New", "7110", {"--pop3-server", "p:"}),
             "POP3 server port" + portSuffix},
        Case{"timeout", addArgs("New", "7110", {"--timeout", "0"}),
             "Server time-out" + std::string(texts::msg::kTimeoutRangeSuffix)},
        Case{"local port of another account", addArgs("New", "6025", {}),
             "Local port 6025 is already used by account Work"},
        Case{"From Address", addArgs("New", "7110", {"--from-address", "nobody"}),
             std::string(texts::msg::kBadFormatOfFromAddress)},
        Case{"challenges without a From Address",
             addArgs("New", "7110", {"--challenge-response", "on"}),
             std::string(texts::msg::kFillOutgoingMailFieldsToEnableChallenges)},
        Case{"empty user", addArgs("New", "7110", {"--smtp-user", " "}), "SMTP user name required"},
        Case{"unreadable password file",
             addArgs("New", "7110", {"--smtp-user", "me", "--smtp-password-file", "/nonexistent"}),
             "kestrova: cannot read the password file /nonexistent"},
        Case{"remove unknown", {"remove", "work"}, "There is no account named work"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = run(c.arguments);
        EXPECT_EQ(outcome.status, 1);
        // Compares the complete text, so a second message or a missing line end would fail.
        EXPECT_EQ(outcome.err, c.message + "\n");
        EXPECT_EQ(outcome.out, "");
        // Besides being the promise under test, the unchanged file gives the next case the same
        // starting point.
        EXPECT_EQ(m_data.read("Accounts.ini"), before);
    }
}

TEST_F(AccountCommandTest, EleventhAccountIsRefused) {
    // Fills the slots with distinct names and ports, 7000 and 8000 upwards. The add that follows
    // uses 7010 and 8010, which are unused, so the lack of a slot is the one reason left to refuse
    // it.
    for (int i = 0; i < kAccountSlotCount; ++i) {
        ASSERT_EQ(add("A" + std::to_string(i), 7000 + i, 8000 + i).status, 0);
    }
    const std::string before = m_data.read("Accounts.ini");
    auto eleventh = add("A10", 7010, 8010);
    EXPECT_EQ(eleventh.status, 1);
    EXPECT_EQ(eleventh.err, std::string(texts::msg::kNoMoreSlotsForAccounts) + "\n");
    EXPECT_EQ(m_data.read("Accounts.ini"), before);
}

TEST_F(AccountCommandTest, NoFreeLocalPortIsRefused) {
    // Occupies each SMTP candidate, 6025 to 6095 in steps of 10, and leaves the POP3 candidates
    // free, so the message has to name the SMTP side and its option.
    for (int port = kFirstSmtpLocalPort; port <= kLastSmtpLocalPort; port += kLocalPortStep) {
        m_listening.insert(port);
    }
    auto added = run({"add", "New", "--pop3-server", "p", "--smtp-server", "s"});
    EXPECT_EQ(added.status, 1);
    EXPECT_EQ(added.err,
              "No free SMTP local port among 6025, 6035, ..., 6095; give one with "
              "--smtp-local-port\n");
}

TEST_F(AccountCommandTest, AnAccountThatFailedToLoadIsNotDropped) {
    // The first section lacks most of its keys and can't be loaded, while the second is complete.
    // Rewriting the file from the loaded accounts alone would lose the first one, which is why
    // changes are refused.
    const std::string broken =
        "[ACCOUNT0]\r\nNAME=Broken\r\nSMTPLocalPort=6025\r\n"
        "[ACCOUNT1]\r\nNAME=Good\r\nSMTPLocalPort=6035\r\nSMTPServerPort=25\r\n"
        "SMTPServerTimeout=1\r\nPOP3LocalPort=6120\r\nPOP3ServerPort=110\r\n"
        "POP3ServerTimeout=1\r\nAccountId=0001\r\n";
    m_data.write("Accounts.ini", broken);
    // A valid account on unused ports, so the refusal comes from the broken section.
    auto added = add("New", 7110, 7025);
    EXPECT_EQ(added.status, 1);
    EXPECT_NE(added.err.find("Error reading information about account:Broken"), std::string::npos)
        << added.err;
    EXPECT_NE(added.err.find("nothing was changed"), std::string::npos) << added.err;
    // Even removing the intact account is refused, since that too would rewrite the file.
    EXPECT_EQ(run({"remove", "Good"}).status, 1);
    EXPECT_EQ(m_data.read("Accounts.ini"), broken);

    // Listing writes nothing to the accounts file and therefore still works.
    auto list = run({"list"});
    EXPECT_EQ(list.status, 0);
    // The broken account keeps its slot free; the good one comes after it.
    EXPECT_EQ(list.out.rfind("1 Good:", 0), 0u) << list.out;
}

TEST_F(AccountCommandTest, UsageErrors) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string errorPart;
    };
    // A password can't be given directly as an option value; --smtp-password is unknown, which
    // leaves the file and the prompt. Those two exclude each other and both need --smtp-user. The
    // challenge switch takes the words on and off, not 1.
    const std::array cases = {
        Case{"nothing", {}, "list, add or remove"},
        Case{"unknown command", {"rename", "a", "b"}, "rename"},
        Case{"list with argument", {"list", "x"}, "x"},
        Case{"add without name", {"add", "--pop3-server", "p", "--smtp-server", "s"}, "name"},
        Case{"add two names", {"add", "a", "b", "--pop3-server", "p", "--smtp-server", "s"}, "b"},
        Case{"add without servers", {"add", "a", "--pop3-server", "p"}, "--smtp-server"},
        Case{"option without value",
             {"add", "a", "--smtp-server", "s", "--pop3-server"},
             "--pop3-server needs a value"},
        Case{"unknown option", {"add", "a", "--smtp-password", "x"}, "--smtp-password"},
        Case{"bad security",
             {"add", "a", "--pop3-server", "p", "--smtp-server", "s", "--smtp-security", "ssl"},
             "ssl"},
        Case{"bad challenge switch",
             {"add", "a", "--pop3-server", "p", "--smtp-server", "s", "--challenge-response", "1"},
             "on or off"},
        Case{"password without user",
             {"add", "a", "--pop3-server", "p", "--smtp-server", "s", "--smtp-password-prompt"},
             "--smtp-user"},
        Case{"two password sources",
             {"add", "a", "--pop3-server", "p", "--smtp-server", "s", "--smtp-user", "u",
              "--smtp-password-prompt", "--smtp-password-file", "f"},
             "not both"},
        Case{"flag with value",
             {"add", "a", "--pop3-server", "p", "--smtp-server", "s", "--no-verify-cert=1"},
             "takes no value"},
        Case{"remove without name", {"remove"}, "name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = run(c.arguments);
        EXPECT_EQ(outcome.status, 2);
        // Looks for the telling part alone, so the rest of the wording can change without touching
        // the table.
        EXPECT_NE(outcome.err.find(c.errorPart), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find("Usage:"), std::string::npos);
        // The cases share one directory, so a file created by an earlier one would show up here
        // too.
        EXPECT_FALSE(m_data.exists("Accounts.ini"));
    }
    // Help is answered although the name and the servers are missing, and it goes to the normal
    // output with status 0.
    auto help = run({"add", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("changes take effect at the next start"), std::string::npos);
}

TEST_F(AccountCommandTest, NamesAfterDoubleDashAndTheProgramLine) {
    // Without the double dash the name is read as an option, which is wrong usage and not a
    // refused name.
    auto added = add("--odd", 6110, 6025, {});
    EXPECT_EQ(added.status, 2);
    // Everything after "--" is taken as a plain word. No local ports are given here, so the search
    // for free ones runs as well.
    std::vector<std::string> arguments = {"add", "--pop3-server", "p", "--smtp-server", "s",
                                          "--",  "--odd"};
    EXPECT_EQ(run(arguments).status, 0);

    // The word account ends the program's own options: --data-dir before it is parsed, while
    // --help after it is passed on and doesn't turn the action into Help.
    std::vector<std::string_view> line = {"--data-dir", "/tmp/k", "account", "add", "--help"};
    auto parsed = parseCommandLine(line);
    EXPECT_EQ(parsed.action, CommandLine::Action::Account);
    EXPECT_EQ(parsed.dataDir, std::filesystem::path("/tmp/k"));
    EXPECT_EQ(parsed.accountArguments, (std::vector<std::string>{"add", "--help"}));
}

}  // namespace
}  // namespace kestrova
