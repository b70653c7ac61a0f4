/*
 * Puts a mail client's account behind a local proxy account and, on the uninstall run, takes it
 * back out. The caller lists the accounts, gets values proposed for the chosen one and passes the
 * edited fields to finish, which checks them, points the client at the local ports and then stores
 * a proxy account holding the real servers. The pair of local ports links both sides:
 * restoreClientAccounts uses it to find the proxy account whose servers the client gets back. The
 * account table is shared with the caller and is replaced only after a successful save.
 */
#include "maintenance/redirect.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <utility>

#include "core/account_editing.h"
#include "core/texts.h"
#include "platform/data_directory.h"
#include "platform/ini_file.h"
#include "platform/net_tcp_client.h"
#include "platform/random_source.h"
#include "platform/user_interface.h"

namespace kestrova {
namespace {

constexpr int kShortestClientTimeout = 120;  // seconds, the least Finish accepts
constexpr int kRedirectedTimeout = 180;      // seconds, given to a client below it
constexpr int kNoTimeoutMinutes = 2;
// This and the next value stand in for typed text that is no whole number or is negative; they
// match the initial texts of RedirectFields.
constexpr int kDefaultSendCount = 999;
constexpr int kDefaultSendPause = 1;
constexpr int kImportedQuarantineMaxSize = 100;

// The result is a view into the caller's text and is empty when that holds only blanks and tabs.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Accepts the stored local address exactly or the name "localhost" in any ASCII case, with blanks
// around either ignored.
bool isLocalHost(std::string_view server) {
    const auto host = trimmed(server);
    if (host == texts::stored::kRedirectedServerAddress) {
        return true;
    }
    constexpr std::string_view kLocalHost = "LOCALHOST";
    // The sizes must be compared first, since this form of std::equal reads as many characters
    // from the second range as the first one has.
    return host.size() == kLocalHost.size() &&
           std::equal(host.begin(), host.end(), kLocalHost.begin(), [](char a, char b) {
               return (a >= 'a' && a <= 'z' ? static_cast<char>(a - 'a' + 'A') : a) == b;
           });
}

// Text that is no number and a number outside kMinPort..kMaxPort both give nullopt, so finish has
// one case to handle.
std::optional<int> parsePort(const std::string& text) {
    int port = 0;
    if (!parseWholeNumber(text, port) || port < kMinPort || port > kMaxPort) {
        return std::nullopt;
    }
    return port;
}

// Zero is a valid entry and is kept; only negative or unreadable text gives the fallback.
int numberOr(const std::string& text, int fallback) {
    int value = 0;
    return parseWholeNumber(text, value) && value >= 0 ? value : fallback;
}

// The general message that the import was not completed; finish shows it after any more specific
// error.
void showFailure(UserInterface& ui) {
    ui.showError(std::string(texts::msg::kAccountImportNotCompleted),
                 std::string(texts::caption::kError));
}

}  // namespace

// The wait is limited to one second per port, as a search may probe several ports in a row.
bool localPortListening(int port) {
    constexpr std::chrono::milliseconds kConnectTimeout{1000};
    return connectTcp("127.0.0.1", port, ConnectionSettings{}, kConnectTimeout).connection !=
           nullptr;
}

int FindFreeLocalPort(int first, int step, int last, const AccountTable& accounts,
                      const LocalPortProbe& inUse) {
    // A step of zero or less would never carry the loop past `last`.
    if (step <= 0) {
        return 0;
    }
    for (int port = first; port <= last; port += step) {
        // The table is asked as well as the probe, because an account's port is reserved even
        // while nothing listens on it. It is asked first, as a probe may take up to a second. With
        // an empty `inUse` the table alone decides.
        const bool taken = std::any_of(accounts.begin(), accounts.end(), [port](const auto& slot) {
            return slot.POP3LocalPort == port || slot.SMTPLocalPort == port;
        });
        if (!taken && !(inUse && inUse(port))) {
            return port;
        }
    }
    return 0;
}

int FindFreePop3LocalPort(const AccountTable& accounts, const LocalPortProbe& inUse) {
    return FindFreeLocalPort(kFirstPop3LocalPort, kLocalPortStep, kLastPop3LocalPort, accounts,
                             inUse);
}

int FindFreeSmtpLocalPort(const AccountTable& accounts, const LocalPortProbe& inUse) {
    return FindFreeLocalPort(kFirstSmtpLocalPort, kLocalPortStep, kLastSmtpLocalPort, accounts,
                             inUse);
}

// The result is well above the minimum that finish accepts, so a proposal left unedited passes
// that check.
int RedirectedClientTimeout(int seconds) {
    return seconds >= kRedirectedTimeout ? seconds : kRedirectedTimeout;
}

int ProxyTimeoutMinutes(int seconds) {
    if (seconds <= 0) {
        return kNoTimeoutMinutes;
    }
    int minutes = seconds / 60;
    const int rest = seconds % 60;
    // 100 s is 1 minute and 40 s, so 2. At exactly half a minute the even neighbour wins: 90 s
    // goes from 1 up to 2, while 150 s stays at 2. 20 s gives 0, which the last line raises to the
    // minimum.
    if (rest > 30 || (rest == 30 && minutes % 2 == 1)) {
        ++minutes;
    }
    return std::max(minutes, kMinTimeoutMinutes);
}

// The table, directory, user interface and random source are kept as references and must outlive
// this object; the stores are owned by it.
ClientAccountRedirect::ClientAccountRedirect(AccountTable& accounts, const DataDirectory& directory,
                                             UserInterface& ui, RandomSource& random,
                                             std::vector<std::unique_ptr<MailClientStore>> stores,
                                             LocalPortProbe inUse)
    : m_accounts(accounts),
      m_directory(directory),
      m_ui(ui),
      m_random(random),
      m_stores(std::move(stores)),
      m_inUse(inUse ? std::move(inUse) : LocalPortProbe(localPortListening)) {}

ClientAccountRedirect::~ClientAccountRedirect() = default;

std::optional<int> ClientAccountRedirect::freeSlot() const {
    return lowestFreeSlot(m_accounts);
}

std::vector<ClientAccountGroup> ClientAccountRedirect::listAccounts() {
    std::vector<ClientAccountGroup> groups;
    for (const auto& store : m_stores) {
        ClientAccountGroup group;
        group.rootName = std::string(store->rootName());
        group.hasTimeouts = store->hasTimeouts();
        group.accounts = store->listAccounts();
        for (const auto& account : group.accounts) {
            // Remembers which store serves a kind of client, so that storeFor need not list again.
            // The raw pointers stay valid because m_stores owns the stores and isn't changed after
            // construction.
            m_storeOfKind[account.kind] = store.get();
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

MailClientStore* ClientAccountRedirect::storeFor(const TEmailAccount& account) {
    if (const auto found = m_storeOfKind.find(account.kind); found != m_storeOfKind.end()) {
        return found->second;
    }
    // Reached when the kind isn't known yet, for instance when finish runs without listAccounts
    // before it. The stores are then searched for an equal account, and a hit is remembered.
    for (const auto& store : m_stores) {
        const auto accounts = store->listAccounts();
        if (std::find(accounts.begin(), accounts.end(), account) != accounts.end()) {
            m_storeOfKind[account.kind] = store.get();
            return store.get();
        }
    }
    return nullptr;
}

void ClientAccountRedirect::proposeValues(const TEmailAccount& account,
                                          RedirectFields& fields) const {
    if (fields.detectPorts) {
        // When the search finds no free port, the field keeps the text it had.
        if (const int port = FindFreePop3LocalPort(m_accounts, m_inUse); port != 0) {
            fields.pop3Port = std::to_string(port);
        }
        if (const int port = FindFreeSmtpLocalPort(m_accounts, m_inUse); port != 0) {
            fields.smtpPort = std::to_string(port);
        }
    } else {
        fields.pop3Port.clear();
        fields.smtpPort.clear();
    }
    fields.pop3Timeout = std::to_string(RedirectedClientTimeout(account.pop3Timeout));
    fields.smtpTimeout = std::to_string(RedirectedClientTimeout(account.smtpTimeout));
    if (fields.fromAddress.empty()) {
        fields.fromAddress = account.email;
    }
    // Reached with an empty address only if the account has no e-mail either; Challenge/Response
    // cannot be on without an address.
    if (fields.fromAddress.empty()) {
        fields.enableCR = false;
    }
}

bool ClientAccountRedirect::leaveFromAddress(RedirectFields& fields) {
    if (fields.fromAddress.empty()) {
        fields.enableCR = false;
        return true;
    }
    // A refused address leaves the field and the check box as they are, so the user can correct
    // the typed text.
    if (auto error = checkFromAddress(fields.fromAddress); !error.empty()) {
        m_ui.showError(error, std::string(texts::caption::kError));
        return false;
    }
    return true;
}

void ClientAccountRedirect::setEnableCR(RedirectFields& fields, bool checked) {
    fields.enableCR = checked;
    if (checked && fields.fromAddress.empty()) {
        fields.enableCR = false;
        m_ui.showError(std::string(texts::msg::kEnableChallengesNeedsFromAddressStart) +
                           std::string(texts::msg::kImportLineBreak) +
                           std::string(texts::msg::kEnableChallengesNeedsFromAddressEnd),
                       std::string(texts::caption::kError));
    }
}

// All checks come before the first change. The client is redirected before the table is saved, so
// a client that cannot be changed leaves no proxy account behind, and a failed save has to be
// undone in the client.
ClientAccountRedirect::FinishResult ClientAccountRedirect::finish(const TEmailAccount& account,
                                                                  const RedirectFields& fields,
                                                                  bool silent) {
    const std::string errorCaption(texts::caption::kError);
    const auto pop3Port = parsePort(fields.pop3Port);
    const auto smtpPort = parsePort(fields.smtpPort);
    if (!pop3Port || !smtpPort) {
        m_ui.showError(std::string(texts::msg::kPortsShouldNotBeEmpty), errorCaption);
        return FinishResult::Invalid;
    }
    if (!fields.fromAddress.empty() && !checkFromAddress(fields.fromAddress).empty()) {
        m_ui.showError(checkFromAddress(fields.fromAddress), errorCaption);
        return FinishResult::Invalid;
    }
    MailClientStore* store = storeFor(account);
    // A client without time-outs of its own skips the check, and both values stay 0. For an
    // unknown store the fields are still checked, and the import fails further down.
    const bool timeouts = store == nullptr || store->hasTimeouts();
    int pop3Timeout = 0;
    int smtpTimeout = 0;
    if (timeouts) {
        if (!parseWholeNumber(fields.pop3Timeout, pop3Timeout) ||
            !parseWholeNumber(fields.smtpTimeout, smtpTimeout) ||
            pop3Timeout < kShortestClientTimeout || smtpTimeout < kShortestClientTimeout) {
            m_ui.showError(std::string(texts::msg::kTimeoutTooSmall), errorCaption);
            return FinishResult::Invalid;
        }
    }

    // Two proxy accounts of one name could not be told apart, wherever the free slot is.
    if (findAccount(m_accounts, account.name)) {
        m_ui.showError(std::string(texts::msg::kAccountWithSameName), errorCaption);
        showFailure(m_ui);
        return FinishResult::Failed;
    }
    const auto slot = lowestFreeSlot(m_accounts);
    if (!slot || store == nullptr) {
        showFailure(m_ui);
        return FinishResult::Failed;
    }

    const std::string localHost(texts::stored::kRedirectedServerAddress);
    const ClientServerValues redirected{localHost, *pop3Port,   pop3Timeout,    localHost,
                                        *smtpPort, smtpTimeout, Security::None, Security::None};
    std::string error;
    if (!store->redirect(account, redirected, error)) {
        // `silent` drops only the store's own error text; the general failure message appears
        // either way.
        if (!silent) {
            m_ui.showError(error, errorCaption);
        }
        showFailure(m_ui);
        return FinishResult::Failed;
    }

    // Works on a copy, so m_accounts is untouched until the save has succeeded.
    AccountTable table = m_accounts;
    TypeAccountRecord record = newAccountDefaults();
    record.Name = account.name;
    record.POP3LocalPort = *pop3Port;
    record.SMTPLocalPort = *smtpPort;
    record.POP3ServerAddress = account.pop3Server;
    record.POP3ServerPort = account.pop3Port;
    record.SMTPServerAddress = account.smtpServer;
    record.SMTPServerPort = account.smtpPort;
    // Taken from the client's old time-outs, not from the typed ones: the typed values rule the
    // client's wait for the proxy, these the proxy's wait for the real server.
    record.POP3ServerTimeout = ProxyTimeoutMinutes(account.pop3Timeout);
    record.SMTPServerTimeout = ProxyTimeoutMinutes(account.smtpTimeout);
    record.FromName = fields.fromName;
    record.FromAddress = fields.fromAddress;
    // Checked again here, because `fields` may arrive without having passed through
    // leaveFromAddress or setEnableCR.
    record.EnableCR = fields.enableCR && !fields.fromAddress.empty();
    record.MaxSendCount = numberOr(fields.sendCount, kDefaultSendCount);
    record.SendPause = numberOr(fields.sendPause, kDefaultSendPause);
    record.QuarantineMaxSize = kImportedQuarantineMaxSize;
    record.POP3Security = account.pop3Security;
    record.SMTPSecurity = account.smtpSecurity;
    record.AccountId = newAccountId(table, *slot, m_random);
    table[*slot] = std::move(record);

    if (!SaveAccounts(table, m_directory, m_ui)) {
        // Without its proxy account the redirected client could reach no server.
        const ClientServerValues old{account.pop3Server,   account.pop3Port,    account.pop3Timeout,
                                     account.smtpServer,   account.smtpPort,    account.smtpTimeout,
                                     account.pop3Security, account.smtpSecurity};
        std::string ignored;
        // The text of an error here is dropped; the user gets the general failure message below.
        store->redirect(account, old, ignored);
        showFailure(m_ui);
        return FinishResult::Failed;
    }
    // The table in memory follows only now, so it matches what was saved.
    m_accounts = std::move(table);
    m_ui.showMessage(MessageIcon::Information,
                     std::string(texts::msg::kAccountImportCompleted) +
                         std::string(texts::msg::kImportLineBreak) +
                         std::string(texts::msg::kRestartTheProgram),
                     "");
    return FinishResult::Done;
}

// Reads the proxy accounts but doesn't change or save them. An account that cannot be given back
// is left out of the count, and the run goes on with the next one.
int ClientAccountRedirect::restoreClientAccounts() {
    int restored = 0;
    for (const auto& store : m_stores) {
        for (const auto& account : store->listAccounts()) {
            // Both servers must be local; an account with only one of them pointing here is left
            // alone.
            if (!isLocalHost(account.pop3Server) || !isLocalHost(account.smtpServer)) {
                continue;
            }
            const auto proxy =
                std::find_if(m_accounts.begin(), m_accounts.end(), [&account](const auto& slot) {
                    // Both ports must match the same slot, and the slot must be in use. A free
                    // slot has an empty name and no real servers to hand back.
                    return !slot.Name.empty() && slot.POP3LocalPort == account.pop3Port &&
                           slot.SMTPLocalPort == account.smtpPort;
                });
            if (proxy == m_accounts.end()) {
                continue;
            }
            // Servers, ports and security come from the proxy account, but the time-outs stay the
            // client's current ones: the proxy keeps its own in rounded minutes, from which the
            // old seconds cannot be recovered.
            const ClientServerValues back{proxy->POP3ServerAddress, proxy->POP3ServerPort,
                                          account.pop3Timeout,      proxy->SMTPServerAddress,
                                          proxy->SMTPServerPort,    account.smtpTimeout,
                                          proxy->POP3Security,      proxy->SMTPSecurity};
            std::string ignored;
            if (store->redirect(account, back, ignored)) {
                ++restored;
            }
        }
    }
    return restored;
}

}  // namespace kestrova
