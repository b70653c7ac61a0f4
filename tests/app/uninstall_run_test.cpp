// The program's uninstall run, started as its own process on a fake home folder.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "core/accounts.h"
#include "platform/random_source.h"
#include "platform/thunderbird_prefs.h"
#include "platform/thunderbird_store.h"
#include "platform/user_interface.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

// Starts the built program as a child process with its own HOME and checks what the uninstall run
// prints, returns and leaves in the mail client's files. runProgram forks, sends the child's
// standard output through a pipe and brings it back with the exit code, or -1 when there was no
// normal exit. The first test fills a home and a data folder, runs the program and reads the prefs
// back through ThunderbirdStore; the second leaves both folders empty.
struct RunResult {
    int exitCode = -1;
    std::string output;
};

// Runs the program with `arguments` and HOME set to `home`; its standard output is
// collected.
RunResult runProgram(const std::vector<std::string>& arguments, const std::string& home) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        return {};
    }
    // A failed fork gives -1 and falls through to the parent's path: closing the write end makes
    // the read loop end at once, and waitpid is skipped.
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        ::setenv("HOME", home.c_str(), 1);
        std::vector<char*> argv;
        std::string program = KESTROVA_PROGRAM;
        argv.push_back(program.data());
        // execv takes pointers to non-const char, so the arguments are copied into strings of the
        // child's own. The copies must outlive argv, which holds bare pointers into them.
        std::vector<std::string> copies = arguments;
        for (auto& argument : copies) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    RunResult result;
    std::array<char, 4096> buffer{};
    ssize_t got = 0;
    // End of file comes when no process holds the write end any more, so the parent has to close
    // its own copy first. Reading before waitpid keeps a child that prints more than the pipe
    // holds from blocking for ever.
    while ((got = ::read(pipeEnds[0], buffer.data(), buffer.size())) > 0) {
        result.output.append(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    // A child killed by a signal keeps exitCode at -1, and one whose execv failed gives 127.
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    return result;
}

// Two accounts redirected to the local host: one at the proxy account's ports, one at
// ports no proxy account uses.
constexpr std::string_view kRedirectedPrefs =
    R"(user_pref("mail.account.account1.identities", "id1");
user_pref("mail.account.account1.server", "server1");
user_pref("mail.account.account2.identities", "id2");
user_pref("mail.account.account2.server", "server2");
user_pref("mail.accountmanager.accounts", "account1,account2");
user_pref("mail.identity.id1.smtpServer", "smtp1");
user_pref("mail.identity.id2.smtpServer", "smtp2");
user_pref("mail.server.server1.hostname", "pop.example.com");
user_pref("mail.server.server1.realhostname", "127.0.0.1");
user_pref("mail.server.server1.port", 6110);
user_pref("mail.server.server1.socketType", 0);
user_pref("mail.server.server1.type", "pop3");
user_pref("mail.server.server2.hostname", "localhost");
user_pref("mail.server.server2.port", 7110);
user_pref("mail.server.server2.type", "pop3");
user_pref("mail.smtpserver.smtp1.hostname", "127.0.0.1");
user_pref("mail.smtpserver.smtp1.port", 6025);
user_pref("mail.smtpserver.smtp1.try_ssl", 0);
user_pref("mail.smtpserver.smtp2.hostname", "localhost");
user_pref("mail.smtpserver.smtp2.port", 7025);
)";

TEST(UninstallRunTest, GivesTheProxyAccountsClientBackItsServers) {
    test::TempDataDir home;
    test::TempDataDir data;
    home.write(".thunderbird/profiles.ini", "[Profile0]\nName=default\nPath=p.default\n");
    home.write(".thunderbird/p.default/prefs.js", kRedirectedPrefs);

    AccountTable accounts;
    accounts[0].Name = "Work";
    // The two local ports tie this account to server1 (6110) and smtp1 (6025) in the prefs.
    accounts[0].POP3LocalPort = 6110;
    accounts[0].SMTPLocalPort = 6025;
    accounts[0].POP3ServerAddress = "pop.example.com";
    accounts[0].POP3ServerPort = 995;
    accounts[0].POP3Security = Security::Tls;
    accounts[0].SMTPServerAddress = "smtp.example.com";
    accounts[0].SMTPServerPort = 587;
    accounts[0].SMTPSecurity = Security::StartTls;
    accounts[0].AccountId = "0001";
    ScriptedUserInterface ui;
    ASSERT_TRUE(SaveAccounts(accounts, data.dir(), ui));

    const auto run =
        runProgram({"--data-dir", data.root().string(), "--uninstall"}, home.root().string());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "kestrova: mail-client accounts given back their own servers: 1\n");

    // The prefs are opened after the child has ended, so the checks see what the run left on disk.
    ThunderbirdStore store({home.root() / ".thunderbird" / "p.default"});
    const auto listed = store.listAccounts();
    ASSERT_EQ(listed.size(), 2U);
    EXPECT_EQ(listed[0].pop3Server, "pop.example.com");
    EXPECT_EQ(listed[0].pop3Port, 995);
    EXPECT_EQ(listed[0].pop3Security, Security::Tls);
    EXPECT_EQ(listed[0].smtpServer, "smtp.example.com");
    EXPECT_EQ(listed[0].smtpPort, 587);
    EXPECT_EQ(listed[0].smtpSecurity, Security::StartTls);
    // Ports 7110 and 7025 belong to no saved account, so this one stays on localhost and the
    // printed count is 1, not 2.
    EXPECT_EQ(listed[1].pop3Server, "localhost");
    EXPECT_EQ(listed[1].pop3Port, 7110);
    EXPECT_EQ(listed[1].smtpPort, 7025);
}

TEST(UninstallRunTest, AHomeWithoutMailClientsGivesBackNothing) {
    test::TempDataDir home;
    test::TempDataDir data;
    // A slash and capitals must start the same run as --uninstall does. Finding no profile is a
    // success with count 0.
    const auto run =
        runProgram({"--data-dir", data.root().string(), "/UNINSTALL"}, home.root().string());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "kestrova: mail-client accounts given back their own servers: 0\n");
}

}  // namespace
}  // namespace kestrova
