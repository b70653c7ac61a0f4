#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/accounts.h"
#include "platform/mail_clients.h"

namespace kestrova {

class DataDirectory;
class RandomSource;
class UserInterface;

// True when something listens on 127.0.0.1:port (a connection succeeds).
using LocalPortProbe = std::function<bool(int port)>;
// The real probe: opens (and closes) a connection to 127.0.0.1:port.
bool localPortListening(int port);

// The first of first, first + step, ..., last that no slot uses as a local POP3 or SMTP
// port and on which nothing listens; 0 when none qualifies.
int FindFreeLocalPort(int first, int step, int last, const AccountTable& accounts,
                      const LocalPortProbe& inUse);
// POP3 6110..6210 and SMTP 6025..6095 in steps of ten.
int FindFreePop3LocalPort(const AccountTable& accounts, const LocalPortProbe& inUse);
int FindFreeSmtpLocalPort(const AccountTable& accounts, const LocalPortProbe& inUse);
// The time-out the redirected client gets: the old one above 179 s, otherwise 180.
int RedirectedClientTimeout(int seconds);
// A client time-out as the proxy account's minutes: seconds / 60 rounded half to even,
// 2 for 0 (no time-out of its own), and never less than 1: a proxy account's time-out
// of 0 minutes would leave no time to wait for a server.
int ProxyTimeoutMinutes(int seconds);

// The fields of the wizard's steps 2 and 3, as the user typed them.
struct RedirectFields {
    std::string pop3Port;
    std::string smtpPort;
    std::string pop3Timeout;  // seconds
    std::string smtpTimeout;
    bool detectPorts = true;
    std::string fromName;
    std::string fromAddress;
    std::string sendCount = "999";
    std::string sendPause = "1";
    bool enableCR = false;
};

// One store's accounts as the wizard's tree shows them.
struct ClientAccountGroup {
    std::string rootName;
    bool hasTimeouts = true;
    std::vector<TEmailAccount> accounts;
};

// The "Import e-mail accounts" wizard without widgets: listing, the proposed new values,
// Finish; and the uninstall run. Works on the account table it is given and saves it
// with SaveAccounts.
class ClientAccountRedirect {
  public:
    // An empty `inUse` probes with localPortListening.
    ClientAccountRedirect(AccountTable& accounts, const DataDirectory& directory, UserInterface& ui,
                          RandomSource& random,
                          std::vector<std::unique_ptr<MailClientStore>> stores,
                          LocalPortProbe inUse);
    ~ClientAccountRedirect();
    ClientAccountRedirect(const ClientAccountRedirect&) = delete;
    ClientAccountRedirect& operator=(const ClientAccountRedirect&) = delete;

    // The first free slot (empty Name), if any.
    std::optional<int> freeSlot() const;
    // Every store's accounts, in the tree's order.
    std::vector<ClientAccountGroup> listAccounts();
    // Step 2's new values for `account`: ports by the search (or empty with detection
    // off), time-outs by RedirectedClientTimeout; step 3's From Address from the
    // account's e-mail when `fields.fromAddress` is empty. Other fields stay.
    void proposeValues(const TEmailAccount& account, RedirectFields& fields) const;

    // Leaving step 3's "From Address": an empty one clears `fields.enableCR`; one that
    // holds no e-mail address shows "Bad format of From Address" and answers false (the
    // focus goes back to the field).
    bool leaveFromAddress(RedirectFields& fields);
    // Checking or clearing "Enable "Challenge/Response" system": checked with an empty
    // From Address, the box is cleared again and the two-line "In order to enable ..."
    // message is shown.
    void setEnableCR(RedirectFields& fields, bool checked);

    enum class FinishResult {
        Invalid,  // a field was refused ("Ports should not be empty!", a From Address
                  // without an address, ...): stay on the page
        Failed,   // the redirection failed or no slot is free: stay in the wizard
        Done,     // slot filled, Accounts.ini saved, "Import is completed successfully!" shown
    };
    // "Finish" of step 3: checks, redirects the client account, fills the free slot and
    // saves the accounts. `silent` hides the errors of the redirection. A proxy account
    // with the client account's name already there refuses the import. When Accounts.ini
    // cannot be saved the client account gets its old values back; whatever fails, the
    // table and Accounts.ini stay as they were.
    FinishResult finish(const TEmailAccount& account, const RedirectFields& fields, bool silent);

    // The uninstall run: every client account that points at the local host with the
    // local ports of a proxy account gets that account's real servers back. Answers how
    // many were given back; errors are ignored.
    int restoreClientAccounts();

  private:
    // The store that lists `account`, or null.
    MailClientStore* storeFor(const TEmailAccount& account);

    AccountTable& m_accounts;
    const DataDirectory& m_directory;
    UserInterface& m_ui;
    RandomSource& m_random;
    std::vector<std::unique_ptr<MailClientStore>> m_stores;
    LocalPortProbe m_inUse;
    std::map<ClientKind, MailClientStore*> m_storeOfKind;  // learnt by listAccounts()
};

}  // namespace kestrova
