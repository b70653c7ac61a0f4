#include "e2e/mpop_client.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/dovecot_fixture.h"

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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

}  // namespace

std::string mpopUnavailableReason() {
    CommandResult version = runCommand({"mpop", "--version"}, 10s);
    if (!version.ok()) {
        return "mpop is not installed (scripts/install-deps installs it): " + version.output;
    }
    return {};
}

MpopResult fetchWithMpop(const MpopRequest& request, const fs::path& workFolder) {
    const fs::path inbox = workFolder / "inbox";
    fs::remove_all(inbox);
    fs::create_directories(inbox);
    // Each delivered message gets the next number as its file name, so the folder keeps
    // the delivery order.
    const fs::path deliver = workFolder / "deliver.sh";
    writeFile(deliver,
              "#!/bin/sh\n"
              "n=$(ls \"$1\" | wc -l)\n"
              "exec cat > \"$1/$(printf '%06d' $((n)))\"\n",
              fs::perms::owner_all);

    std::ostringstream config;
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
           << "delivery mda " << quoted(deliver.string() + " " + inbox.string()) << "\n";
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

    CommandResult run = runCommand({"mpop", "--quiet", "-C", configFile.string(), "check"}, 40s);
    MpopResult result;
    result.exitCode = run.exitCode;
    result.output = run.output;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(inbox)) {
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        result.messages.push_back(readFile(file));
    }
    return result;
}

}  // namespace kestrova::test
