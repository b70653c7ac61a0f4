#include "platform/thunderbird_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/thunderbird_profiles.h"

namespace kestrova {
namespace {

// Thunderbird's socket types: plain, STARTTLS when offered (taken as required, as
// Thunderbird itself now does), STARTTLS required, TLS from the first byte.
constexpr int kSocketPlain = 0;
constexpr int kSocketTryStartTls = 1;
constexpr int kSocketStartTls = 2;
constexpr int kSocketTls = 3;

constexpr int kPop3Port = 110;
constexpr int kPop3TlsPort = 995;
constexpr int kSmtpPort = 25;
constexpr int kSmtpTlsPort = 465;

Security securityOf(std::optional<int> socketType) {
    switch (socketType.value_or(kSocketPlain)) {
        case kSocketTryStartTls:
        case kSocketStartTls:
            return Security::StartTls;
        case kSocketTls:
            return Security::Tls;
        default:
            return Security::None;
    }
}

int socketTypeOf(Security security) {
    switch (security) {
        case Security::StartTls:
            return kSocketStartTls;
        case Security::Tls:
            return kSocketTls;
        case Security::None:
            break;
    }
    return kSocketPlain;
}

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::vector<std::string> splitList(std::string_view text) {
    std::vector<std::string> items;
    while (!text.empty()) {
        const auto comma = text.find(',');
        const auto item = trimmed(text.substr(0, comma));
        if (!item.empty()) {
            items.emplace_back(item);
        }
        if (comma == std::string_view::npos) {
            break;
        }
        text.remove_prefix(comma + 1);
    }
    return items;
}

std::string stringPref(const std::map<std::string, PrefValue>& prefs, const std::string& name) {
    return std::string(trimmed(prefString(prefs, name).value_or("")));
}

// "account7" -> 7, for ordering accounts when the account manager's list is missing.
long numberSuffix(std::string_view id) {
    std::size_t start = id.size();
    while (start > 0 && id[start - 1] >= '0' && id[start - 1] <= '9') {
        --start;
    }
    long value = 0;
    for (std::size_t i = start; i < id.size() && value < 1000000; ++i) {
        value = value * 10 + (id[i] - '0');
    }
    return value;
}

// The accounts in the account manager's order; every "mail.account.X.server" by number
// when the profile has no such list.
std::vector<std::string> accountIds(const std::map<std::string, PrefValue>& prefs) {
    if (auto listed = prefString(prefs, "mail.accountmanager.accounts")) {
        return splitList(*listed);
    }
    constexpr std::string_view kPrefix = "mail.account.";
    constexpr std::string_view kSuffix = ".server";
    std::vector<std::string> ids;
    for (const auto& [name, value] : prefs) {
        std::string_view view(name);
        if (view.size() > kPrefix.size() + kSuffix.size() && view.starts_with(kPrefix) &&
            view.ends_with(kSuffix)) {
            ids.emplace_back(
                view.substr(kPrefix.size(), view.size() - kPrefix.size() - kSuffix.size()));
        }
    }
    std::stable_sort(ids.begin(), ids.end(), [](const std::string& a, const std::string& b) {
        return numberSuffix(a) < numberSuffix(b);
    });
    return ids;
}

bool sameHostName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

bool pointsAtLocalHost(std::string_view server) {
    const auto host = trimmed(server);
    return host == "127.0.0.1" || host == "::1" || sameHostName(host, "localhost");
}

std::string systemError(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// A preferences file of the profile: its text, "" when it does not exist, nullopt (with
// `error` set) when it exists but cannot be read.
std::optional<std::string> readPrefsFile(const std::filesystem::path& file, std::string& error) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            return std::string();
        }
        error = file.string() + ": " + systemError(errno);
        return std::nullopt;
    }
    auto text = readWholeFile(file);
    if (!text) {
        error = file.string() + ": " + systemError(errno == 0 ? EIO : errno);
    }
    return text;
}

unsigned modeOf(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0) {
        return static_cast<unsigned>(info.st_mode) & 07777U;
    }
    return 0600;
}

}  // namespace

std::vector<TEmailAccount> readThunderbirdAccounts(const std::map<std::string, PrefValue>& prefs,
                                                   const std::filesystem::path& folder) {
    std::vector<TEmailAccount> accounts;
    const int timeout =
        prefInt(prefs, std::string(kThunderbirdTimeoutPref)).value_or(kThunderbirdDefaultTimeout);
    for (const auto& id : accountIds(prefs)) {
        const auto server = stringPref(prefs, "mail.account." + id + ".server");
        if (server.empty()) {
            continue;
        }
        const std::string pop3 = "mail.server." + server + ".";
        if (stringPref(prefs, pop3 + "type") != "pop3") {
            continue;
        }
        TEmailAccount account;
        account.kind = ClientKind::Thunderbird;
        account.location = folder.string();
        account.pop3Key = server;
        account.pop3Server = stringPref(prefs, pop3 + "realhostname");
        if (account.pop3Server.empty()) {
            account.pop3Server = stringPref(prefs, pop3 + "hostname");
        }
        account.pop3Security = securityOf(prefInt(prefs, pop3 + "socketType"));
        account.pop3Port = prefInt(prefs, pop3 + "port").value_or(0);
        if (account.pop3Port <= 0) {
            account.pop3Port = account.pop3Security == Security::Tls ? kPop3TlsPort : kPop3Port;
        }
        if (auto name = stringPref(prefs, pop3 + "name"); !name.empty()) {
            account.name = name;
        }

        const auto identities = splitList(stringPref(prefs, "mail.account." + id + ".identities"));
        std::string smtpKey;
        if (!identities.empty()) {
            const std::string identity = "mail.identity." + identities.front() + ".";
            account.email = stringPref(prefs, identity + "useremail");
            smtpKey = stringPref(prefs, identity + "smtpServer");
        }
        if (smtpKey.empty()) {
            smtpKey = stringPref(prefs, "mail.smtp.defaultserver");
        }
        if (!smtpKey.empty()) {
            const std::string smtp = "mail.smtpserver." + smtpKey + ".";
            account.smtpKey = smtpKey;
            account.smtpServer = stringPref(prefs, smtp + "hostname");
            auto socketType = prefInt(prefs, smtp + "try_ssl");
            if (!socketType) {
                socketType = prefInt(prefs, smtp + "socketType");
            }
            account.smtpSecurity = securityOf(socketType);
            account.smtpPort = prefInt(prefs, smtp + "port").value_or(0);
            if (account.smtpPort <= 0) {
                account.smtpPort = account.smtpSecurity == Security::Tls ? kSmtpTlsPort : kSmtpPort;
            }
        }
        account.pop3Timeout = timeout;
        account.smtpTimeout = timeout;
        if (!account.pop3Server.empty() && !account.smtpServer.empty()) {
            accounts.push_back(std::move(account));
        }
    }
    return accounts;
}

ThunderbirdStore ThunderbirdStore::forHome(std::filesystem::path home) {
    ThunderbirdStore store({});
    store.m_home = std::move(home);
    return store;
}

ThunderbirdStore::ThunderbirdStore(std::vector<std::filesystem::path> profileFolders)
    : m_folders(std::move(profileFolders)) {}

std::vector<std::filesystem::path> ThunderbirdStore::profileFolders() const {
    if (!m_home) {
        return m_folders;
    }
    std::vector<std::filesystem::path> folders;
    for (auto& profile : findThunderbirdProfiles(*m_home)) {
        folders.push_back(std::move(profile.folder));
    }
    return folders;
}

std::vector<TEmailAccount> ThunderbirdStore::listAccounts() {
    std::vector<TEmailAccount> accounts;
    for (const auto& folder : profileFolders()) {
        std::string error;
        const auto prefs = readPrefsFile(folder / "prefs.js", error);
        const auto user = readPrefsFile(folder / "user.js", error);
        if (!prefs || !user) {
            continue;
        }
        auto found =
            readThunderbirdAccounts(mergePrefs(readPrefs(*prefs), readPrefs(*user)), folder);
        accounts.insert(accounts.end(), std::make_move_iterator(found.begin()),
                        std::make_move_iterator(found.end()));
    }
    return accounts;
}

bool ThunderbirdStore::redirect(const TEmailAccount& account, const ClientServerValues& values,
                                std::string& error) {
    const std::filesystem::path folder(account.location);
    if (account.kind != ClientKind::Thunderbird || account.pop3Key.empty() ||
        account.smtpKey.empty()) {
        error = std::string(kThunderbirdAccountMissing) + folder.string();
        return false;
    }
    if (thunderbirdProfileInUse(folder)) {
        error = std::string(kThunderbirdProfileInUseStart) + folder.string() +
                std::string(kThunderbirdProfileInUseEnd);
        return false;
    }
    const auto prefsFile = folder / "prefs.js";
    const auto userFile = folder / "user.js";
    std::string why;
    const auto prefsText = readPrefsFile(prefsFile, why);
    const auto userText = prefsText ? readPrefsFile(userFile, why) : std::nullopt;
    if (!prefsText || !userText) {
        error = std::string(kThunderbirdCantRead) + why;
        return false;
    }
    const auto current = mergePrefs(readPrefs(*prefsText), readPrefs(*userText));
    const std::string pop3 = "mail.server." + account.pop3Key + ".";
    const std::string smtp = "mail.smtpserver." + account.smtpKey + ".";
    if (stringPref(current, pop3 + "type") != "pop3" ||
        !prefString(current, smtp + "hostname").has_value()) {
        error = std::string(kThunderbirdAccountMissing) + folder.string();
        return false;
    }

    // The server name the account connects to is "realhostname"; "hostname" names the
    // account's mail folders and stays.
    std::vector<PrefChange> changes;
    if (sameHostName(trimmed(values.pop3Server), stringPref(current, pop3 + "hostname"))) {
        changes.push_back({pop3 + "realhostname", std::nullopt});
    } else {
        changes.push_back({pop3 + "realhostname", PrefValue(values.pop3Server)});
    }
    changes.push_back({pop3 + "port", PrefValue(values.pop3Port)});
    changes.push_back({pop3 + "socketType", PrefValue(socketTypeOf(values.pop3Security))});
    changes.push_back({smtp + "hostname", PrefValue(values.smtpServer)});
    changes.push_back({smtp + "port", PrefValue(values.smtpPort)});
    changes.push_back({smtp + "try_ssl", PrefValue(socketTypeOf(values.smtpSecurity))});
    if (prefInt(current, smtp + "socketType")) {
        changes.push_back({smtp + "socketType", PrefValue(socketTypeOf(values.smtpSecurity))});
    }
    if (const int timeout = std::max(values.pop3Timeout, values.smtpTimeout); timeout > 0) {
        changes.push_back({std::string(kThunderbirdTimeoutPref), PrefValue(timeout)});
    }

    // Held at the proxy, the values are pinned in user.js as well; pointing elsewhere,
    // the pins go.
    const bool pin = pointsAtLocalHost(values.pop3Server) || pointsAtLocalHost(values.smtpServer);
    std::vector<PrefChange> userChanges;
    for (const auto& change : changes) {
        userChanges.push_back({change.name, pin ? change.value : std::nullopt});
    }
    const auto newPrefs = applyPrefChanges(*prefsText, changes);
    const auto newUser = applyPrefChanges(*userText, userChanges);

    if (::access(folder.c_str(), W_OK) != 0) {
        error = std::string(kThunderbirdCantWrite) + folder.string() + ": " + systemError(errno);
        return false;
    }
    const auto prefsMode = modeOf(prefsFile);
    const bool prefsChanged = newPrefs != *prefsText;
    bool prefsBackedUp = false;
    if (prefsChanged) {
        auto saved = saveFileAtomically(prefsFile, newPrefs, prefsMode, &m_hooks);
        if (!saved.ok) {
            error = std::string(kThunderbirdCantWrite) + folder.string() + ": " + saved.error;
            return false;
        }
        prefsBackedUp = !saved.backupFailed && !prefsText->empty();
    }
    if (newUser != *userText) {
        auto saved = saveFileAtomically(userFile, newUser, modeOf(userFile), &m_hooks);
        if (!saved.ok) {
            // The backup the first save made is the old prefs.js itself.
            const auto backup = backupPathOf(prefsFile);
            if (prefsChanged &&
                (!prefsBackedUp || ::rename(backup.c_str(), prefsFile.c_str()) != 0)) {
                saveFileAtomically(prefsFile, *prefsText, prefsMode);
            }
            error = std::string(kThunderbirdCantWrite) + folder.string() + ": " + saved.error;
            return false;
        }
    }
    return true;
}

}  // namespace kestrova
