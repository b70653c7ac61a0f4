#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_io.h"
#include "platform/mail_clients.h"
#include "platform/thunderbird_prefs.h"

namespace kestrova {

inline constexpr std::string_view kThunderbirdRootName = "Thunderbird";
// The single connection time-out Thunderbird keeps for all servers, in seconds, and its
// value when the profile does not set it.
inline constexpr std::string_view kThunderbirdTimeoutPref = "mailnews.tcptimeout";
inline constexpr int kThunderbirdDefaultTimeout = 100;

// What a refused redirection says; the profile folder follows the first part.
inline constexpr std::string_view kThunderbirdProfileInUseStart =
    "Thunderbird is running with the profile ";
inline constexpr std::string_view kThunderbirdProfileInUseEnd =
    ". Close Thunderbird and try again.";
inline constexpr std::string_view kThunderbirdAccountMissing =
    "The account is no longer in the Thunderbird profile ";
inline constexpr std::string_view kThunderbirdCantRead = "Can't read the Thunderbird settings in ";
inline constexpr std::string_view kThunderbirdCantWrite =
    "Can't write the Thunderbird settings in ";

// The POP3 accounts of one profile's effective preferences (prefs.js with user.js over
// it), in the account manager's order: each account's incoming server of type "pop3",
// its first identity's e-mail address and that identity's SMTP server (the default SMTP
// server when the identity names none). Only accounts with both servers are listed.
std::vector<TEmailAccount> readThunderbirdAccounts(const std::map<std::string, PrefValue>& prefs,
                                                   const std::filesystem::path& folder);

// Thunderbird's profiles as a mail-client store. Listing reads prefs.js and user.js of
// each profile. A redirection refuses a profile that a running Thunderbird holds (it
// would write its own prefs.js over ours at exit) and writes the server name, port and
// security of the account's POP3 and SMTP server and the time-out into prefs.js and -
// while they point at the local host - as overrides into user.js, which Thunderbird
// applies at every start; values that point elsewhere take the overrides out of user.js
// again, so the client's own settings dialog rules once more. Both files are replaced
// atomically; when the second cannot be written the first is put back.
class ThunderbirdStore final : public MailClientStore {
  public:
    // The profiles found for the home folder, looked up at each listing.
    static ThunderbirdStore forHome(std::filesystem::path home);
    // Exactly these profile folders.
    explicit ThunderbirdStore(std::vector<std::filesystem::path> profileFolders);

    std::string_view rootName() const override { return kThunderbirdRootName; }
    bool hasTimeouts() const override { return true; }
    std::vector<TEmailAccount> listAccounts() override;
    bool redirect(const TEmailAccount& account, const ClientServerValues& values,
                  std::string& error) override;

    // For tests: make file operations fail as the disk would.
    void setFaultHooks(FileFaultHooks hooks) { m_hooks = std::move(hooks); }

  private:
    std::vector<std::filesystem::path> profileFolders() const;

    std::optional<std::filesystem::path> m_home;
    std::vector<std::filesystem::path> m_folders;
    FileFaultHooks m_hooks;
};

}  // namespace kestrova
