#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "lists/url_record.h"
#include "platform/day_number.h"

namespace kestrova {

class BrowserHistory;
class DataDirectory;
class UserInterface;
struct Options;

inline constexpr std::string_view kUrlExclusionsFileName = "UrlExclusions.dat";
inline constexpr std::string_view kUrlPrefixesFileName = "UrlPrefixes.dat";

// The two URL lists as the options page's text boxes hold them, one entry a line.
struct UrlListTexts {
    std::string exclusions;
    std::string prefixes;
};

// Site-registration detection: the browser's recently visited hosts, the exclusion
// list of sites never trusted this way and the prefixes tried in front of a mail
// domain. Mail whose sender domain is a recently visited host may pass unasked.
//
// Two locks: the history list's, and one shared by the exclusion and prefix lists.
// Whoever holds both takes the lists lock first (lockForMailboxPass). Error boxes go
// through the UserInterface, which never waits on a session thread, so no lock is
// held while a person is waited for.
class SiteRegistration {
  public:
    using Lock = std::unique_lock<std::recursive_mutex>;
    struct PassLock {
        Lock lists;
        Lock history;
    };

    // `options` is read at each call (EnableAutoDetect, AutoDetectHistoryDepth,
    // LegacyCodePage); every reference must outlive this object.
    SiteRegistration(BrowserHistory& browser, const DataDirectory& directory,
                     const Options& options, UserInterface& ui);
    SiteRegistration(const SiteRegistration&) = delete;
    SiteRegistration& operator=(const SiteRegistration&) = delete;

    [[nodiscard]] Lock listsLock() const { return Lock(m_listsMutex); }
    [[nodiscard]] Lock historyLock() const { return Lock(m_historyMutex); }
    // Held by a mail check for its whole refresh-and-match pass, so that passes of
    // several sessions and the user's saving of the lists run one after another.
    [[nodiscard]] PassLock lockForMailboxPass() const;

    // Connects to the browser history on the first call only; later calls keep the
    // first outcome.
    void OpenUrlHistory();
    bool historyAvailable() const;
    void ClearUrlHistory();
    // Appends the browser's http and https URLs to the history list (the list is not
    // emptied first). An unavailable history or a failed enumeration empties the list.
    void RefreshUrlHistory();
    std::vector<MySTATURL> history() const;

    // Fill one list from its file (or its backup) and normalise it. A missing file
    // gives an empty list. A file that cannot be read leaves the list empty, shows
    // "Error loading url ... list from file: " + file + CR LF + reason and gives false.
    bool LoadUrlExclusions();
    bool LoadUrlPrefixes();
    UrlListTexts ShowUrlLists() const;
    // Replaces both lists with the non-blank lines of the texts, normalised.
    void TakeUrlLists(const UrlListTexts& texts);
    // Writes both files atomically. A failure shows its reason and gives false; the
    // lists in memory stay as they are.
    bool SaveUrlLists();
    std::vector<std::string> exclusions() const;
    std::vector<std::string> prefixes() const;

    // The visited host that `domain` belongs to, or "": among the entries last visited
    // at or after midnight of `today` minus AutoDetectHistoryDepth days and not
    // excluded, in the browser's order, the first whose host (or host without www)
    // equals the domain or a listed prefix + "." + the domain. Domains and hosts
    // compare without regard to letter case; the host is returned as the browser
    // wrote it. No suffix matching.
    std::string FindVisitedSite(std::string_view domain) const;
    std::string FindVisitedSite(std::string_view domain, DayNumber today) const;

    // FindVisitedSite of the domain of the header's "From:" address; "" when
    // EnableAutoDetect is off or there is no such address.
    std::string RegistrationSiteOf(std::string_view header) const;
    std::string RegistrationSiteOf(std::string_view header, DayNumber today) const;
    // The same for the header's sender address, already found (SenderAddress).
    std::string RegistrationSiteOfSender(std::string_view sender, DayNumber today) const;

  private:
    bool loadList(std::string_view fileName, std::string_view errorText,
                  std::vector<std::string>& list);
    bool saveList(std::string_view fileName, const std::vector<std::string>& list);

    BrowserHistory& m_browser;
    const DataDirectory& m_directory;
    const Options& m_options;
    UserInterface& m_ui;

    mutable std::recursive_mutex m_historyMutex;
    bool m_opened = false;
    bool m_available = false;
    std::vector<MySTATURL> m_history;

    mutable std::recursive_mutex m_listsMutex;
    std::vector<std::string> m_exclusions;
    std::vector<std::string> m_prefixes;
};

}  // namespace kestrova
