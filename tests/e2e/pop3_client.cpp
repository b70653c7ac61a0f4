/*
 * Runs mpop or fetchmail once as a separate process and collects the mail it delivers. fetchMail
 * first empties the inbox folder and writes a small delivery script, then writes a configuration
 * for the chosen client and waits for it to end. The client hands each message to the script,
 * which stores it as a numbered file, and the files are read back in that order. Configuration,
 * client state and inbox share one work folder, so two runs must not use the same folder at once.
 */
#include "e2e/pop3_client.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/dovecot_fixture.h"

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Longer than the 20 second timeout written into both configurations, so a client facing a silent
// server can give up and report it before it is stopped from here.
constexpr auto kClientDeadline = 40s;

// The inner block closes the stream, so the content is written out before the mode is set and
// before another program opens the file.
void writeFile(const fs::path& path, const std::string& content, fs::perms mode) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
    }
    fs::permissions(path, mode);
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Puts a backslash before quotes and backslashes, so a"b becomes "a\"b". Both configuration
// formats take such strings, which lets a password hold blanks or quotes.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

// A delivery command that stores each message it is given on stdin under the next
// number in `inbox`, so the folder keeps the delivery order.
std::string prepareDelivery(const fs::path& workFolder, const fs::path& inbox) {
    // Leftovers of an earlier run would be counted as messages of this one and shift the
    // numbering.
    fs::remove_all(inbox);
    fs::create_directories(inbox);
    const fs::path deliver = workFolder / "deliver.sh";
    // The number is the count of files already there: the first message becomes 000000, the second
    // 000001. The zeros make sorting by name the same as sorting by number. The arithmetic
    // expansion drops blanks that wc may print. This relies on messages being delivered one at a
    // time.
    writeFile(deliver,
              "#!/bin/sh\n"
              "n=$(ls \"$1\" | wc -l)\n"
              "exec cat > \"$1/$(printf '%06d' $((n)))\"\n",
              fs::perms::owner_all);
    // The client passes this on as one command line without quotes around the paths, so the work
    // folder's path must not contain blanks.
    return deliver.string() + " " + inbox.string();
}

std::vector<std::string> delivered(const fs::path& inbox) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(inbox)) {
        files.push_back(entry.path());
    }
    // Directory order is arbitrary; the names sort into delivery order.
    std::sort(files.begin(), files.end());
    std::vector<std::string> messages;
    for (const fs::path& file : files) {
        messages.push_back(readFile(file));
    }
    return messages;
}

CommandResult runMpop(const Pop3ClientRequest& request, const fs::path& workFolder,
                      const std::string& delivery) {
    std::ostringstream config;
    // The account name must match the last argument of the command below. only_new off fetches
    // messages whose ids are already in the uidls file, and received_header off keeps mpop from
    // adding a header, so texts can be compared byte for byte.
    config << "account check\n"
           << "host " << request.host << "\n"
           << "port " << request.port << "\n"
           << "user " << quoted(request.user) << "\n"
           << "password " << quoted(request.password) << "\n"
           << "auth user\n"
           << "timeout 20\n"
           << "only_new off\n"
           << "keep " << (request.keep ? "on" : "off") << "\n"
           << "received_header off\n"
           << "uidls_file " << quoted((workFolder / "uidls").string()) << "\n"
           << "delivery mda " << quoted(delivery) << "\n";
    // tls chooses whether to encrypt, tls_starttls when: on means after an STLS command, off means
    // from the first byte.
    switch (request.security) {
        case ClientSecurity::Plain:
            config << "tls off\ntls_starttls off\n";
            break;
        case ClientSecurity::StartTls:
            config << "tls on\ntls_starttls on\n";
            break;
        case ClientSecurity::Tls:
            config << "tls on\ntls_starttls off\n";
            break;
    }
    if (request.security != ClientSecurity::Plain) {
        if (request.caFile.empty()) {
            config << "tls_certcheck off\n";
        } else {
            config << "tls_trust_file " << quoted(request.caFile.string()) << "\n";
        }
    }
    // mpop refuses a configuration with a password that others may read.
    const fs::path configFile = workFolder / "mpoprc";
    writeFile(configFile, config.str(), fs::perms::owner_read | fs::perms::owner_write);
    return runCommand({"mpop", "--quiet", "-C", configFile.string(), "check"}, kClientDeadline);
}

CommandResult runFetchmail(const Pop3ClientRequest& request, const fs::path& workFolder,
                           const std::string& delivery) {
    std::ostringstream config;
    // fetchall takes messages seen before as well, while invisible and no rewrite leave the header
    // as the server sent it.
    config << "set no bouncemail\nset no syslog\nset invisible\n"
           << "poll " << request.host << " with proto POP3 port " << request.port
           << " timeout 20 auth password\n"
           << "  user " << quoted(request.user) << " with password " << quoted(request.password)
           << "\n"
           << "  fetchall " << (request.keep ? "keep" : "no keep") << " no rewrite\n"
           << "  mda " << quoted(delivery) << "\n";
    switch (request.security) {
        case ClientSecurity::Plain:
            // Without this fetchmail tries STLS whenever the server offers it.
            config << "  sslproto ''\n";
            break;
        case ClientSecurity::StartTls:
            config << "  sslproto 'tls1.2+'\n";
            break;
        case ClientSecurity::Tls:
            config << "  ssl\n";
            break;
    }
    // The request names the host by address but the certificate is for "localhost", so fetchmail
    // is told which name to expect.
    if (request.security != ClientSecurity::Plain) {
        if (request.caFile.empty()) {
            config << "  no sslcertck\n";
        } else {
            config << "  sslcertck sslcertfile " << quoted(request.caFile.string())
                   << " sslcommonname localhost\n";
        }
    }
    const fs::path configFile = workFolder / "fetchmailrc";
    writeFile(configFile, config.str(), fs::perms::owner_read | fs::perms::owner_write);
    // Its lock and the ids of seen messages stay in the work folder (as root its lock
    // would otherwise be the system-wide one, which runs side by side would share).
    const std::vector<std::string> environment = {"FETCHMAILHOME=" + workFolder.string(),
                                                  "HOME=" + workFolder.string()};
    // Without --nodetach a run could go to the background, and its exit would not mean that the
    // mail has been delivered.
    return runCommand({"fetchmail", "--nodetach", "--pidfile",
                       (workFolder / "fetchmail.pid").string(), "-f", configFile.string()},
                      kClientDeadline, environment);
}

}  // namespace

// The name is also the program that the availability probe runs, not just a label for messages.
const char* pop3ClientName(Pop3Client client) {
    return client == Pop3Client::Mpop ? "mpop" : "fetchmail";
}

std::string pop3ClientUnavailableReason(Pop3Client client) {
    CommandResult version = runCommand({pop3ClientName(client), "--version"}, 10s);
    // A negative code or 127, the shell's code for a command not found, means the program could
    // not be run. Any other exit counts as installed.
    if (version.exitCode < 0 || version.exitCode == 127) {
        return std::string(pop3ClientName(client)) +
               " is not installed (scripts/install-deps installs it): " + version.output;
    }
    return {};
}

Pop3ClientResult fetchMail(Pop3Client client, const Pop3ClientRequest& request,
                           const fs::path& workFolder) {
    const fs::path inbox = workFolder / "inbox";
    const std::string delivery = prepareDelivery(workFolder, inbox);
    CommandResult run = client == Pop3Client::Mpop ? runMpop(request, workFolder, delivery)
                                                   : runFetchmail(request, workFolder, delivery);
    Pop3ClientResult result;
    // Passed on unchanged: fetchmail exits with 1 when there is no mail, so ok() is false for it
    // then, while mpop reports 0.
    result.exitCode = run.exitCode;
    result.output = run.output;
    // Read after the client has ended and also when it failed, so messages delivered before an
    // error are still returned.
    result.messages = delivered(inbox);
    return result;
}

}  // namespace kestrova::test
