/*
 * Sets up everything an end-to-end test needs around one real program: a temporary directory,
 * option files, fake mail servers on loopback and simple line-based clients. The rig's constructor
 * picks the ports; start() writes them into the option files and then runs the program, so text
 * added to the public option strings must be in place before that call. A test then talks to the
 * program through client(), command() and smtpReply(), stops it, and inspects what is left on disk
 * with filesBelow(), readAll() and modeOf().
 */
#include "program_rig.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "platform/browser_history.h"
#include "platform/net_tcp_client.h"
#include "platform/random_source.h"
#include "platform/review_exchange.h"
#include "support/free_port.h"
#include "support/no_browser_history.h"

namespace kestrova::security {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// mkdtemp creates the directory and overwrites the six X characters in place, so `pattern` holds
// the real name only after the call.
Sandbox::Sandbox() {
    std::string pattern = (fs::temp_directory_path() / "kestrova-security-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a sandbox under " + pattern);
    }
    m_root = pattern;
}

// The error_code overload keeps a failed removal from throwing out of the destructor.
Sandbox::~Sandbox() {
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
}

// An error ends the walk and the paths found so far are returned, so a missing root gives an empty
// list. Symbolic links are listed as well as regular files.
std::vector<fs::path> filesBelow(const fs::path& root) {
    std::vector<fs::path> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file(error) || it->is_symlink(error)) {
            files.push_back(fs::relative(it->path(), root, error));
        }
    }
    return files;
}

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeAll(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
}

// symlink_status looks at a link itself and not at its target. A private file gives 0600.
int modeOf(const fs::path& file) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(file, error);
    if (error || !fs::exists(status)) {
        return -1;
    }
    return static_cast<int>(status.permissions() & fs::perms::mask);
}

// m_sandbox is declared before m_dir, so its root exists when the data directory's path is formed
// from it.
ProgramRig::ProgramRig(test::FakePop3Server::Options pop3, test::FakeSmtpServer::Options smtp)
    : m_dir(m_sandbox.root() / "data"),
      m_pop3(std::make_unique<test::FakePop3Server>(std::move(pop3))),
      m_smtp(std::make_unique<test::FakeSmtpServer>(std::move(smtp))),
      m_pop3Local(test::freeLoopbackPort()),
      m_smtpLocal(test::freeLoopbackPort()) {}

// Members go in reverse order of declaration: the program first, while its interface, hooks, fake
// servers and directory still exist.
ProgramRig::~ProgramRig() = default;

void ProgramRig::writeOptionFiles() {
    if (const std::string error = m_dir.create(); !error.empty()) {
        throw std::runtime_error(error);
    }
    // `general` continues the [General] section, so its lines need their own line ends;
    // `extraOptions` comes last because it opens new sections.
    writeAll(m_dir.file("Kestrova.ini"),
             "[General]\r\nFirstRun=0\r\nListenAtStartUp=0\r\n" + general + extraOptions);
    // The local ports are the ones clients connect to; the server ports lead to the fakes.
    // `account` ends the section, so "EnableCR=1\r\n" becomes one more key of ACCOUNT0.
    std::ostringstream accounts;
    accounts << "[ACCOUNT0]\r\nNAME=Home\r\nSMTPLocalPort=" << m_smtpLocal
             << "\r\nSMTPServerPort=" << m_smtp->port()
             << "\r\nSMTPServerAddress=127.0.0.1\r\nSMTPServerTimeout=5\r\nPOP3LocalPort="
             << m_pop3Local << "\r\nPOP3ServerPort=" << m_pop3->port()
             << "\r\nPOP3ServerAddress=127.0.0.1\r\nPOP3ServerTimeout=5\r\nAccountId=0042\r\n"
             << "FromAddress=me@home.example\r\n"
             << account;
    writeAll(m_dir.file("Accounts.ini"), accounts.str());
}

// With `keepFiles` the program starts on the files already there, for example those an earlier run
// saved. The new Program is constructed before the assignment destroys an old one.
Program& ProgramRig::start(bool keepFiles) {
    if (!keepFiles) {
        writeOptionFiles();
    }
    m_program = std::make_unique<Program>(m_dir, m_ui, systemRandom(), m_hooks,
                                          std::make_unique<test::NoBrowserHistory>());
    if (m_program->startUp() != Program::StartResult::Running) {
        throw std::runtime_error("the program did not start: " + m_err.str());
    }
    return *m_program;
}

// Without a started program this returns 0. The object is kept after shutdown, so program() still
// refers to it.
int ProgramRig::stop() {
    return m_program ? m_program->shutDown() : 0;
}

std::vector<std::string> ProgramRig::uiTexts() const {
    std::vector<std::string> texts;
    for (const auto& message : m_ui.messages()) {
        texts.push_back(message.caption);
        texts.push_back(message.text);
    }
    for (const auto& question : m_ui.questions()) {
        texts.push_back(question);
    }
    for (const auto& update : m_ui.progressUpdates()) {
        texts.push_back(update.text);
        texts.push_back(update.counter);
    }
    for (const auto& review : m_ui.reviewsOpened()) {
        for (const auto* rows : {&review.possibleSpam, &review.secondPage}) {
            for (const ReviewRow& row : *rows) {
                texts.insert(texts.end(),
                             {row.FromField, row.ToField, row.SubjectField, row.SpoiledKey});
            }
        }
    }
    for (const auto& request : m_ui.keyChoiceRequests()) {
        texts.push_back(request.address);
    }
    return texts;
}

// Reading the greeting here lets the first command() receive its own reply. `greeting` is written
// only on success.
std::unique_ptr<SocketConnection> ProgramRig::client(int port, std::string* greeting) {
    ConnectionSettings settings;
    settings.timeout = 20s;
    ConnectResult result = connectTcp("127.0.0.1", port, settings, 5s);
    if (!result.status.ok()) {
        return nullptr;
    }
    std::string line;
    if (!result.connection->readLine(line).ok()) {
        return nullptr;
    }
    if (greeting) {
        *greeting = line;
    }
    // The connection is a member of a local object, so returning it needs an explicit move.
    return std::move(result.connection);
}

// Only one line is read; further lines of a longer reply stay in the stream for the next read. The
// "<" of a failure cannot match an expected "+OK".
std::string command(SocketConnection& client, const std::string& line) {
    if (!client.writeLine(line).ok()) {
        return "<write failed>";
    }
    std::string reply;
    const LineStatus status = client.readLine(reply);
    return status.ok() ? reply : "<" + status.text + ">";
}

std::string smtpReply(SocketConnection& client) {
    std::string reply;
    for (;;) {
        std::string line;
        if (!client.readLine(line).ok()) {
            return reply + "<failed>";
        }
        reply += line + "\n";
        // In SMTP "250-first" continues and "250 last" ends the reply; a line too short to have a
        // fourth character also ends it.
        if (line.size() < 4 || line[3] != '-') {
            return reply;
        }
    }
}

}  // namespace kestrova::security
