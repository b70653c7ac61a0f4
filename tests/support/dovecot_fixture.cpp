/*
 * Runs a private Dovecot POP3 server on loopback ports for tests, with a Maildir, certificate,
 * user file and configuration in one temporary folder. The constructor prepares that folder and
 * keeps the first obstacle as text in m_setupError, which start() returns instead of launching.
 * start() forks the server through launch(), waits until both ports answer, and moves to new ports
 * when one was taken; stop() ends the whole process group, and the destructor then deletes the
 * folder. Messages go straight into the Maildir as files and are read back from there, without
 * going through the server. runCommand() serves the setup steps that need useradd and openssl.
 */
#include "support/dovecot_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <thread>
#include <utility>

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Used when the tests run as root: the mailbox then belongs to this system account instead of
// root. Under another user the mailbox belongs to that user.
constexpr const char* kMailOwner = "kestrova-e2e";
constexpr auto kStartDeadline = 15s;
// How long stop() waits after SIGTERM before it kills the process group.
constexpr auto kStopDeadline = 5s;

// The first executable called `name` in PATH or in the system folders a non-root PATH
// may lack; empty when there is none.
std::string findExecutable(const std::string& name) {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The system folders come after PATH, so a program found in PATH wins. With PATH unset the
    // text starts with ":", which gives an empty first entry that the loop skips.
    path += ":/usr/sbin:/sbin:/usr/local/sbin:/usr/bin:/bin";
    std::stringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty()) {
            continue;
        }
        fs::path candidate = fs::path(folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    return {};
}

// Builds the null-terminated pointer array that execve expects. The pointers refer to the strings
// in `argv`, so that vector must stay alive and unchanged for as long as the result is used.
// Callers build it before fork, because allocating memory is not allowed in the child.
std::vector<char*> argumentVector(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    return args;
}

// This process's environment with `extra` entries replacing those of the same name.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> merged;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        std::string name = text.substr(0, text.find('='));
        bool replaced = std::any_of(extra.begin(), extra.end(), [&name](const std::string& e) {
            // The "=" is part of the comparison so that a name matches as a whole: an inherited
            // HOME is not replaced by an extra entry "HOMEDIR=/x".
            return e.compare(0, name.size() + 1, name + "=") == 0;
        });
        if (!replaced) {
            merged.push_back(std::move(text));
        }
    }
    merged.insert(merged.end(), extra.begin(), extra.end());
    return merged;
}

// In the child after fork: only async-signal-safe calls until exec.
[[noreturn]] void execInChild(char* const* args, char* const* environment, int outputFd,
                              bool dieWithParent, pid_t parent) {
    ::setpgid(0, 0);
    // The kernel sends SIGTERM to the child when the thread that forked it ends, so a crashed test
    // leaves no server running. A parent that died before the prctl call would go unnoticed, hence
    // the check of the parent's pid right after it.
    if (dieWithParent) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) {
            ::_exit(127);
        }
    }
    // Reading standard input gives end of file at once, so a child cannot hang on a question to
    // the terminal.
    int input = ::open("/dev/null", O_RDONLY);
    if (input >= 0) {
        ::dup2(input, STDIN_FILENO);
    }
    // Both streams share one descriptor, so their output stays in the order it was written. The
    // copies made by dup2 survive exec although the original is close-on-exec; with a negative
    // descriptor the child keeps the inherited streams.
    if (outputFd >= 0) {
        ::dup2(outputFd, STDOUT_FILENO);
        ::dup2(outputFd, STDERR_FILENO);
    }
    ::close_range(3, ~0U, 0);
    ::execve(args[0], args, environment);
    ::_exit(127);
}

// Binds to port 0, which makes the kernel choose a free port, and reads the choice back with
// getsockname. The socket stays open in `keptOpen` for the caller to close; while it is open, a
// second call cannot get the same port. On failure returns 0 and leaves `keptOpen` as it was.
int freeLoopbackPort(int& keptOpen) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return 0;
    }
    keptOpen = fd;
    return ntohs(address.sin_port);
}

// True once a TCP connection is established; no byte is exchanged, so this shows a listening
// socket and not a finished POP3 greeting.
bool acceptsConnections(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// A file that cannot be opened reads as empty text, which lets logTail() run before Dovecot has
// written anything.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// Tries random names until one did not exist yet, so parallel test processes do not share a
// folder. Returns an empty path after 100 names that were all taken.
fs::path makeFolder() {
    std::random_device device;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate =
            fs::temp_directory_path() / ("kestrova-e2e-" + std::to_string(device()));
        if (fs::create_directory(candidate)) {
            return candidate;
        }
    }
    return {};
}

// The leading number of a Maildir file name orders the mailbox (Dovecot numbers new
// files by the time at the start of their names).
unsigned long long leadingNumber(const std::string& name) {
    // Parsing stops at the first character that is not a digit: "1000000012.M12P7" gives
    // 1000000012. A name without leading digits gives 0 and sorts first.
    return std::strtoull(name.c_str(), nullptr, 10);
}

}  // namespace

// Runs a program to its end and collects its standard output and error as one text. The loop reads
// until every holder of the pipe's write end has closed it, or until the timeout. exitCode is set
// just when the program exits by itself in time; after a signal, a timeout or a failed start it
// keeps its initial value.
CommandResult runCommand(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                         const std::vector<std::string>& environment) {
    CommandResult result;
    if (argv.empty()) {
        return result;
    }
    std::vector<std::string> resolved = argv;
    // execve does not search PATH, so a bare name is resolved here, in this process's PATH and not
    // in one given through `environment`. A name with a slash is used as it is.
    if (resolved[0].find('/') == std::string::npos) {
        resolved[0] = findExecutable(resolved[0]);
        if (resolved[0].empty()) {
            result.output = argv[0] + ": not found";
            return result;
        }
    }
    std::vector<char*> args = argumentVector(resolved);
    std::vector<std::string> environmentTexts = mergedEnvironment(environment);
    std::vector<char*> environmentVector = argumentVector(environmentTexts);
    std::array<int, 2> pipeFds{};
    if (::pipe2(pipeFds.data(), O_CLOEXEC) != 0) {
        result.output = "pipe failed";
        return result;
    }
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
        execInChild(args.data(), environmentVector.data(), pipeFds[1], false, parent);
    }
    ::close(pipeFds[1]);
    // The parent's copy of the write end had to be closed first: as long as it is open, the read
    // below never reports end of file.
    if (pid < 0) {
        ::close(pipeFds[0]);
        result.output = "fork failed";
        return result;
    }
    ::setpgid(pid, pid);
    // The child is made leader of its own process group both here and in execInChild(), since
    // either side may run first. The kill on timeout needs that group to exist.
    auto deadline = Clock::now() + timeout;
    bool timedOut = false;
    std::array<char, 4096> buffer{};
    while (true) {
        // The remaining time is worked out anew in each round, so a program that keeps printing
        // cannot extend its timeout.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd item{pipeFds[0], POLLIN, 0};
        int ready = ::poll(&item, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // A poll that ran out of time returns 0; the next round then finds no time left and sets
        // timedOut.
        if (ready <= 0) {
            continue;
        }
        ssize_t got = ::read(pipeFds[0], buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        result.output.append(buffer.data(), static_cast<size_t>(got));
    }
    // The negative pid addresses the whole group, so helpers started by the program are killed
    // with it.
    if (timedOut) {
        ::kill(-pid, SIGKILL);
    }
    ::close(pipeFds[0]);
    int status = 0;
    // Collects the child in every case, also after a kill, so that no zombie remains.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut) {
        result.output += "\n[killed after " + std::to_string(timeout.count()) + " ms]";
    } else if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    return result;
}

// An empty text means that the fixture can be used; otherwise it is a reason a test can show when
// it skips.
std::string DovecotServer::unavailableReason() {
    if (findExecutable("dovecot").empty()) {
        return "dovecot is not installed (scripts/install-deps installs dovecot-core and "
               "dovecot-pop3d)";
    }
    // This program lies in Dovecot's own folder and not in PATH, so it is tested by its full path.
    if (::access("/usr/lib/dovecot/pop3", X_OK) != 0) {
        return "Dovecot's POP3 server is not installed (package dovecot-pop3d)";
    }
    if (findExecutable("openssl").empty()) {
        return "the openssl command is not installed";
    }
    if (::geteuid() == 0 && findExecutable("useradd").empty()) {
        return "useradd is missing: no unprivileged owner can be made for the test mailbox";
    }
    return {};
}

// The order matters: the mail owner must be known before any file is given to it, and the
// certificate must exist before the configuration names it. A failed step ends or shortens the
// setup and leaves its text in m_setupError.
DovecotServer::DovecotServer(const std::vector<std::string>& messages) {
    m_folder = makeFolder();
    if (m_folder.empty()) {
        m_setupError = "cannot create a temporary folder";
        return;
    }
    // Dovecot's mail processes run as the mail owner and must reach the Maildir.
    fs::permissions(m_folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    m_maildir = m_folder / "Maildir";
    m_caFile = m_folder / "cert.pem";
    m_keyFile = m_folder / "key.pem";
    m_config = m_folder / "dovecot.conf";
    m_log = m_folder / "dovecot.log";
    for (const char* sub : {"cur", "new", "tmp"}) {
        fs::create_directories(m_maildir / sub);
    }
    fs::create_directories(m_folder / "run");
    fs::create_directories(m_folder / "state");
    m_setupError = prepareMailOwner();
    if (m_setupError.empty()) {
        m_setupError = writeCertificate();
    }
    if (!m_setupError.empty()) {
        return;
    }
    for (const std::string& text : messages) {
        writeMessageFile(text);
    }
    // The folders were created by the test's user and change hands here; message files were
    // already handed over one by one in writeMessageFile(). For a user other than root the owner
    // is that same user.
    std::error_code ignored;
    for (const fs::path& path :
         {m_maildir, m_maildir / "cur", m_maildir / "new", m_maildir / "tmp"}) {
        if (::chown(path.c_str(), m_mailUid, m_mailGid) != 0) {
            m_setupError = "cannot give the Maildir to its owner";
        }
    }
    fs::permissions(m_maildir, fs::perms::owner_all, ignored);
    if (m_setupError.empty()) {
        m_setupError = writeConfiguration();
    }
}

DovecotServer::~DovecotServer() {
    // The server must be gone before its folder is removed, or it could still write there.
    stop();
    if (!m_folder.empty()) {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }
}

std::string DovecotServer::prepareMailOwner() {
    // Fills the three owner members when the account exists and leaves them alone otherwise.
    // getpwnam_r also returns 0 for an unknown name, with a null `found`, so both are tested.
    auto lookUp = [this](const char* name) {
        std::array<char, 4096> buffer{};
        passwd entry{};
        passwd* found = nullptr;
        if (::getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
            return false;
        }
        m_mailUid = found->pw_uid;
        m_mailGid = found->pw_gid;
        m_mailUser = found->pw_name;
        return true;
    };
    // Without root no other account can be created or switched to, so the current user owns the
    // mailbox.
    if (::geteuid() != 0) {
        m_mailUid = ::geteuid();
        m_mailGid = ::getegid();
        std::array<char, 4096> buffer{};
        passwd entry{};
        passwd* found = nullptr;
        if (::getpwuid_r(m_mailUid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
            return "the current user has no name";
        }
        m_mailUser = found->pw_name;
        return {};
    }
    // Test processes running side by side may both try to add the user; whichever
    // loses finds it made by the other.
    std::string failure;
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (lookUp(kMailOwner)) {
            return {};
        }
        CommandResult made =
            runCommand({"useradd", "--system", "--no-create-home", "--home-dir", "/nonexistent",
                        "--shell", "/usr/sbin/nologin", kMailOwner},
                       10s);
        if (made.ok() && lookUp(kMailOwner)) {
            return {};
        }
        // Kept for the final message, which thus shows the output of the last attempt.
        failure = made.output;
        std::this_thread::sleep_for(100ms);
    }
    return std::string("cannot create the user ") + kMailOwner + ": " + failure;
}

std::string DovecotServer::writeCertificate() {
    CommandResult made = runCommand(
        {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-keyout", m_keyFile.string(), "-out", m_caFile.string(), "-days", "2", "-subj",
         "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"},
        20s);
    if (!made.ok()) {
        return "openssl could not make the test certificate: " + made.output;
    }
    std::error_code ignored;
    fs::permissions(m_caFile,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                        fs::perms::others_read,
                    ignored);
    return {};
}

// Picks two ports and writes the user file and dovecot.conf. start() calls it again when a port
// was taken, so the port members can change during start() and should be read after it.
std::string DovecotServer::writeConfiguration() {
    int firstFd = -1;
    int secondFd = -1;
    m_pop3Port = freeLoopbackPort(firstFd);
    m_pop3sPort = freeLoopbackPort(secondFd);
    // Both sockets are held until both ports are known, which keeps the numbers different, and are
    // released so that Dovecot can bind them.
    for (int fd : {firstFd, secondFd}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    if (m_pop3Port == 0 || m_pop3sPort == 0) {
        return "no free loopback port";
    }
    writeFile(m_folder / "users", m_user + ":{PLAIN}" + m_password + "\n");
    std::error_code ignored;
    fs::permissions(m_folder / "users",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                        fs::perms::others_read,
                    ignored);

    const std::string folder = m_folder.string();
    // These ids also become first_valid_uid and first_valid_gid below: Dovecot refuses mail users
    // under its minimum id, and a system account usually has a low one.
    const std::string uid = std::to_string(m_mailUid);
    const std::string gid = std::to_string(m_mailGid);
    std::ostringstream conf;
    conf << "base_dir = " << folder << "/run\n"
         << "state_dir = " << folder << "/state\n"
         << "log_path = " << m_log.string() << "\n"
         << "info_log_path = " << m_log.string() << "\n"
         << "protocols = pop3\n"
         << "listen = 127.0.0.1\n"
         << "ssl = yes\n"
         << "ssl_cert = <" << m_caFile.string() << "\n"
         << "ssl_key = <" << m_keyFile.string() << "\n"
         << "disable_plaintext_auth = no\n"
         << "auth_mechanisms = plain login\n"
         // A refused login is answered at once, also the next time from the same address:
         // tests try wrong passwords on purpose.
         << "auth_failure_delay = 0\n"
         << "login_trusted_networks = 127.0.0.0/8\n"
         << "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN " << folder << "/users\n}\n"
         << "userdb {\n  driver = static\n  args = uid=" << uid << " gid=" << gid
         << " home=" << m_maildir.string() << "\n}\n"
         << "mail_location = maildir:" << m_maildir.string() << "\n"
         << "mail_uid = " << uid << "\n"
         << "mail_gid = " << gid << "\n"
         << "first_valid_uid = " << uid << "\n"
         << "first_valid_gid = " << gid
         << "\n"
         // Reading a message must not rename its file: the test compares the Maildir.
         << "pop3_no_flag_updates = yes\n"
         << "service pop3-login {\n"
         << "  inet_listener pop3 {\n    port = " << m_pop3Port << "\n  }\n"
         << "  inet_listener pop3s {\n    port = " << m_pop3sPort << "\n    ssl = yes\n  }\n";
    // Changing the root directory takes root rights, so the login service's chroot is switched off
    // for other users.
    if (::geteuid() != 0) {
        conf << "  chroot =\n";
    }
    conf << "}\n";
    // For the same reason Dovecot cannot switch to its usual internal accounts and runs its
    // services as the current user.
    if (::geteuid() != 0) {
        conf << "default_internal_user = " << m_mailUser << "\n"
             << "default_login_user = " << m_mailUser << "\n";
    }
    writeFile(m_config, conf.str());
    return {};
}

// Delivers one message the Maildir way: written under tmp, given to the mail owner, then renamed
// into cur, so a running server never meets a half-written or unreadable file. The counter is
// never reset and leads the name, so later messages sort later: with number 3 the name starts with
// "1000000003.M3P". The ending ":2," is a Maildir flag list with no flags set.
void DovecotServer::writeMessageFile(const std::string& text) {
    int number = ++m_nextMessage;
    std::string name = std::to_string(1000000000 + number) + ".M" + std::to_string(number) + "P" +
                       std::to_string(::getpid()) + ".kestrova-e2e";
    fs::path temporary = m_maildir / "tmp" / name;
    fs::path final = m_maildir / "cur" / (name + ":2,");
    writeFile(temporary, text);
    if (::chown(temporary.c_str(), m_mailUid, m_mailGid) != 0) {
        m_setupError = "cannot give a message file to the mail owner";
    }
    fs::rename(temporary, final);
}

void DovecotServer::addMessage(const std::string& text) {
    writeMessageFile(text);
}

// The replacements get new, higher file names even when their text equals a removed message, so
// the server sees them as new messages.
void DovecotServer::replaceMessages(const std::vector<std::string>& messages) {
    for (const char* sub : {"cur", "new"}) {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(m_maildir / sub, ignored)) {
            fs::remove(entry.path(), ignored);
        }
    }
    for (const std::string& text : messages) {
        writeMessageFile(text);
    }
}

// Returns the texts in mailbox order, read from disk, so it works whether or not the server runs.
// Both folders are read because a Maildir keeps messages in either.
std::vector<std::string> DovecotServer::messages() const {
    std::vector<fs::path> files;
    for (const char* sub : {"cur", "new"}) {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(m_maildir / sub, ignored)) {
            if (entry.is_regular_file()) {
                files.push_back(entry.path());
            }
        }
    }
    std::sort(files.begin(), files.end(), [](const fs::path& left, const fs::path& right) {
        return leadingNumber(left.filename().string()) < leadingNumber(right.filename().string());
    });
    std::vector<std::string> texts;
    for (const fs::path& file : files) {
        texts.push_back(readFile(file));
    }
    return texts;
}

std::string DovecotServer::logTail() const {
    std::string log = readFile(m_log);
    std::string stderrText = readFile(m_folder / "dovecot.stderr");
    // The log comes last so that it survives the cut: with 500 bytes of stderr and 2800 of log,
    // the first 300 bytes of stderr are dropped.
    std::string all = stderrText + log;
    constexpr size_t kTail = 3000;
    return all.size() > kTail ? all.substr(all.size() - kTail) : all;
}

std::string DovecotServer::start() {
    if (!m_setupError.empty()) {
        return m_setupError;
    }
    // A second call while a server is held changes nothing and counts as success.
    if (m_pid > 0) {
        return {};
    }
    // A port found free may be taken by another process before Dovecot binds it: then
    // Dovecot gets new ports.
    constexpr int kAttempts = 3;
    std::string failure;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        failure = launch();
        // launch() puts the end of Dovecot's log into its failure text, and that is where "in use"
        // is looked for. Any other failure would come back with new ports too, so it ends the
        // loop.
        if (failure.empty() || failure.find("in use") == std::string::npos) {
            break;
        }
        stop();
        std::error_code ignored;
        // Otherwise the old "in use" line would show up in the next attempt's failure text as
        // well. The stderr file needs no such step, as launch() truncates it.
        fs::remove(m_log, ignored);
        std::string configured = writeConfiguration();
        if (!configured.empty()) {
            return configured;
        }
    }
    return failure;
}

std::string DovecotServer::launch() {
    std::string dovecot = findExecutable("dovecot");
    if (dovecot.empty()) {
        return unavailableReason();
    }
    fs::path stderrPath = m_folder / "dovecot.stderr";
    int output = ::open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // -F keeps Dovecot in the foreground, so the forked pid stays that of the master process,
    // which the wait below and stop() rely on.
    std::vector<std::string> argv = {dovecot, "-F", "-c", m_config.string()};
    std::vector<char*> args = argumentVector(argv);
    std::vector<std::string> environmentTexts = mergedEnvironment({});
    std::vector<char*> environmentVector = argumentVector(environmentTexts);
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
        execInChild(args.data(), environmentVector.data(), output, true, parent);
    }
    if (output >= 0) {
        ::close(output);
    }
    if (pid < 0) {
        return "fork failed";
    }
    ::setpgid(pid, pid);
    // Set before waiting, so that stop() can end a server that never gets ready.
    m_pid = pid;
    auto deadline = Clock::now() + kStartDeadline;
    while (Clock::now() < deadline) {
        int status = 0;
        // An early end, for example after a configuration error, is noticed at once instead of
        // after the full deadline. The pid has been collected by then and is cleared, so stop()
        // cannot signal it.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return "dovecot ended at start:\n" + logTail();
        }
        // Both listeners must answer, since a test may use either port first.
        if (acceptsConnections(m_pop3Port) && acceptsConnections(m_pop3sPort)) {
            return {};
        }
        std::this_thread::sleep_for(10ms);
    }
    stop();
    return "dovecot did not accept connections in time:\n" + logTail();
}

// Asks the master to end with SIGTERM, polls for its exit, then kills what is left of the group.
// Does nothing without a server, so repeated calls are harmless.
void DovecotServer::stop() {
    if (m_pid <= 0) {
        return;
    }
    ::kill(m_pid, SIGTERM);
    auto deadline = Clock::now() + kStopDeadline;
    bool ended = false;
    while (Clock::now() < deadline) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            ended = true;
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    // Whatever of its process group is still there (a master that did not stop, or
    // a child it left) goes too.
    ::kill(-m_pid, SIGKILL);
    // A master that ended in time was collected in the loop above; one that had to be killed is
    // collected here.
    if (!ended) {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    m_pid = -1;
}

}  // namespace kestrova::test
