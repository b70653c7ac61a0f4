#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kestrova::test {

// The real POP3 clients the end-to-end tests run.
enum class Pop3Client { Mpop, Fetchmail };

// How the client reaches the POP3 server.
enum class ClientSecurity {
    Plain,     // no TLS at all (STLS is not tried even when offered)
    StartTls,  // STLS after the greeting
    Tls,       // TLS from the first byte
};

struct Pop3ClientRequest {
    std::string host = "127.0.0.1";
    int port = 0;
    std::string user;
    std::string password;
    ClientSecurity security = ClientSecurity::Plain;
    // Certificates to trust (a certificate for "localhost"); empty: the server's
    // certificate is not checked.
    std::filesystem::path caFile;
    // Leave the messages on the server; off: delete each after delivering it.
    bool keep = true;
};

// What one mail check did: the client's exit code and output, and every message it
// delivered, in the order it delivered them.
struct Pop3ClientResult {
    int exitCode = -1;
    std::string output;
    std::vector<std::string> messages;
    bool ok() const { return exitCode == 0; }
};

// Runs the client once against the request's server with its own configuration and
// state inside `workFolder` (which must exist), fetching every message whether seen
// before or not. Each delivered message is what the server sent with LF line ends and
// dot-stuffing undone; neither client adds or rewrites a header here.
Pop3ClientResult fetchMail(Pop3Client client, const Pop3ClientRequest& request,
                           const std::filesystem::path& workFolder);

// Why the client cannot be run here, "" when it can.
std::string pop3ClientUnavailableReason(Pop3Client client);

const char* pop3ClientName(Pop3Client client);

}  // namespace kestrova::test
