#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kestrova::test {

// How the client reaches the POP3 server.
enum class ClientSecurity {
    Plain,     // no TLS at all (STLS is not tried even when offered)
    StartTls,  // STLS after the greeting
    Tls,       // TLS from the first byte
};

struct MpopRequest {
    std::string host = "127.0.0.1";
    int port = 0;
    std::string user;
    std::string password;
    ClientSecurity security = ClientSecurity::Plain;
    // Certificates to trust; empty: the server's certificate is not checked.
    std::filesystem::path caFile;
    // Leave the messages on the server; off: delete each after delivering it.
    bool keep = true;
};

// What one mail check did: the client's exit code and output, and every message it
// delivered, in the order it delivered them.
struct MpopResult {
    int exitCode = -1;
    std::string output;
    std::vector<std::string> messages;
};

// Runs the real mpop client once against the request's server with its own
// configuration inside `workFolder` (which must exist), fetching every message whether
// seen before or not. mpop delivers messages with LF line ends and adds no header.
MpopResult fetchWithMpop(const MpopRequest& request, const std::filesystem::path& workFolder);

// Why mpop cannot be run here, "" when it can.
std::string mpopUnavailableReason();

}  // namespace kestrova::test
