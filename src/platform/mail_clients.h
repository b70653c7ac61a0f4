#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net_tls.h"

namespace kestrova {

// Which mail client's store an account was found in. The Windows kinds keep their
// numbers; their stores hold nothing on this system.
enum class ClientKind : int {
    OutlookExpress = 0,
    TheBat = 1,
    OutlookAccountManager = 3,
    OutlookProfile = 4,
    Thunderbird = 5,
};

// One mail-client account found in a client's store (TEmailAccount). Time-outs are in
// seconds; 0 when the client keeps none.
struct TEmailAccount {
    ClientKind kind = ClientKind::Thunderbird;
    std::string location;  // where the store keeps it (Thunderbird: the profile folder)
    std::string name = "Noname";
    std::string pop3Server;
    int pop3Port = 110;
    int pop3Timeout = 0;
    std::string smtpServer;
    int smtpPort = 25;
    int smtpTimeout = 0;
    std::string spare;
    std::string email;
    int sendCount = 999;
    int sendPause = 1;
    std::uint8_t flag = 0;
    // How the client secures its connections to the two servers. Redirected, it talks
    // plain text to the local proxy, and the proxy account takes these over.
    Security pop3Security = Security::None;
    Security smtpSecurity = Security::None;
    // The store's own keys for this account (Thunderbird: "serverN" and "smtpN"), so a
    // redirection writes exactly the account that was listed.
    std::string pop3Key;
    std::string smtpKey;

    bool operator==(const TEmailAccount&) const = default;
};

// The values a redirection writes into a client account.
struct ClientServerValues {
    std::string pop3Server;
    int pop3Port = 0;
    int pop3Timeout = 0;
    std::string smtpServer;
    int smtpPort = 0;
    int smtpTimeout = 0;
    Security pop3Security = Security::None;
    Security smtpSecurity = Security::None;
};

// One mail client's account store.
class MailClientStore {
  public:
    virtual ~MailClientStore() = default;
    // The root of the wizard's tree that lists this store's accounts.
    virtual std::string_view rootName() const = 0;
    // False when the client keeps no time-outs of its own (the wizard hides them).
    virtual bool hasTimeouts() const = 0;
    // Accounts with both a POP3 and an SMTP server, in the store's order; an account that
    // cannot be read is skipped.
    virtual std::vector<TEmailAccount> listAccounts() = 0;
    // Writes `values` into the client's account; false with `error` set to what to show.
    virtual bool redirect(const TEmailAccount& account, const ClientServerValues& values,
                          std::string& error) = 0;
};

// The stores of the user whose home folder is `home`: the Windows clients' (empty here)
// and Thunderbird's profiles (~/.thunderbird, the snap and flatpak locations).
std::vector<std::unique_ptr<MailClientStore>> UserMailClientStores(
    const std::filesystem::path& home);

}  // namespace kestrova
