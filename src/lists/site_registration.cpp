/*
 * Matches a mail sender's domain against the hosts the browser visited lately, so that mail from a
 * site the user registered on can be recognised. Control runs from RegistrationSiteOf through
 * RegistrationSiteOfSender to FindVisitedSite, which walks the history list and consults the
 * exclusion and prefix lists. OpenUrlHistory has to run before RefreshUrlHistory can fill the
 * history, and ClearUrlHistory goes before a refresh that should start afresh. The two word lists
 * come from their files or from edited texts and pass through the same normalising either way. The
 * mutexes are recursive, so a thread holding a pass lock can still call the methods that lock for
 * themselves.
 */
#include "lists/site_registration.h"

#include <algorithm>
#include <filesystem>

#include "core/options.h"
#include "core/texts/sites.h"
#include "headers/header_field.h"
#include "lists/url_lists.h"
#include "platform/browser_history.h"
#include "platform/data_directory.h"
#include "platform/file_io.h"
#include "platform/user_interface.h"

namespace kestrova {
namespace {

// Only A to Z change, whatever the locale; bytes of UTF-8 sequences pass through, so non-ASCII
// names must match byte for byte.
char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Both ends are given to std::equal, so names of different length are unequal and neither is read
// past its end.
bool sameDomain(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

// `prefix` + "." + `domain` equals `host`, without regard to letter case.
bool samePrefixedDomain(std::string_view prefix, std::string_view domain, std::string_view host) {
    // The length test must come first: it keeps host[prefix.size()] and the second substr in
    // range. With prefix "shop" and domain "example.com", only a host of 4 + 1 + 11 = 16
    // characters goes on to the comparisons.
    return host.size() == prefix.size() + 1 + domain.size() &&
           sameDomain(host.substr(0, prefix.size()), prefix) && host[prefix.size()] == '.' &&
           sameDomain(host.substr(prefix.size() + 1), domain);
}

bool isExcluded(const MySTATURL& entry, const std::vector<std::string>& exclusions) {
    // Listing either form is enough: an exclusion equal to the host without www also excludes the
    // www host. Subdomains of an excluded name are not covered.
    return std::any_of(exclusions.begin(), exclusions.end(), [&](const std::string& excluded) {
        return sameDomain(entry.Host, excluded) || sameDomain(entry.HostWithoutWww, excluded);
    });
}

bool isBlank(std::string_view text) {
    // Empty text counts as blank. The cast keeps bytes from 0x80 up from turning negative where
    // char is signed and passing for blanks.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

}  // namespace

// Only the references are kept here; the history stays unavailable and both lists empty until the
// open and load methods are called.
SiteRegistration::SiteRegistration(BrowserHistory& browser, const DataDirectory& directory,
                                   const Options& options, UserInterface& ui)
    : m_browser(browser), m_directory(directory), m_options(options), m_ui(ui) {}

SiteRegistration::PassLock SiteRegistration::lockForMailboxPass() const {
    PassLock lock;
    // Lists before history is the order for every thread that needs both; the reverse order
    // elsewhere could deadlock with this one.
    lock.lists = listsLock();
    lock.history = historyLock();
    return lock;
}

void SiteRegistration::OpenUrlHistory() {
    const auto lock = historyLock();
    if (!m_opened) {
        // Set before the attempt, so a failed open is remembered too and is not tried again.
        m_opened = true;
        m_available = m_browser.open();
    }
}

bool SiteRegistration::historyAvailable() const {
    const auto lock = historyLock();
    return m_available;
}

void SiteRegistration::ClearUrlHistory() {
    const auto lock = historyLock();
    m_history.clear();
}

void SiteRegistration::RefreshUrlHistory() {
    const auto lock = historyLock();
    if (!m_available) {
        m_history.clear();
        return;
    }
    // Older visits can never match; a day's margin keeps the bound clear of any
    // rounding between the browser's clock and ours.
    const int depth = std::max(0, m_options.incoming.AutoDetectHistoryDepth);
    // With today at 45000 and a depth of 7 this asks for visits from 44992 on, while
    // FindVisitedSite accepts them from 44993. A negative depth counts as 0 and the bound never
    // falls below 0.
    const DayNumber notBefore = std::max<DayNumber>(0, todayDayNumber() - depth - 1);
    auto visits = m_browser.readVisits(notBefore);
    if (!visits) {
        m_history.clear();
        return;
    }
    for (const auto& visit : *visits) {
        // Visits that yield no record are left out. Records are appended, so a second refresh
        // without a clear repeats the earlier ones.
        if (auto record = MakeUrlRecord(visit)) {
            m_history.push_back(std::move(*record));
        }
    }
}

std::vector<MySTATURL> SiteRegistration::history() const {
    const auto lock = historyLock();
    // The copy is made under the lock, so the caller's list stays unchanged during later
    // refreshes.
    return m_history;
}

bool SiteRegistration::loadList(std::string_view fileName, std::string_view errorText,
                                std::vector<std::string>& list) {
    const auto lock = listsLock();
    list.clear();
    const auto file = m_directory.file(std::string(fileName));
    std::error_code ignored;
    // A missing list is normal and counts as success, but only if the backup is missing as well; a
    // lone backup is still read below.
    if (!std::filesystem::exists(file, ignored) &&
        !std::filesystem::exists(backupPathOf(file), ignored)) {
        return true;
    }
    std::string why;
    const auto content = readFileWithBackup(file, &why);
    if (!content) {
        m_ui.showError(std::string(errorText) + file.string() + "\r\n" + why);
        return false;
    }
    for (const auto& line : SplitUrlListText(*content)) {
        // Lines are converted before normalising, so that the list is normalised in the encoding
        // it is kept in.
        list.push_back(lineToUtf8(line, m_options.platform.LegacyCodePage));
    }
    NormalizeUrlList(list);
    return true;
}

bool SiteRegistration::LoadUrlExclusions() {
    return loadList(kUrlExclusionsFileName, texts::msg::kErrorLoadingUrlExclusions, m_exclusions);
}

bool SiteRegistration::LoadUrlPrefixes() {
    return loadList(kUrlPrefixesFileName, texts::msg::kErrorLoadingUrlPrefixes, m_prefixes);
}

UrlListTexts SiteRegistration::ShowUrlLists() const {
    const auto lock = listsLock();
    // One lock covers both texts, so they show the same state of the two lists.
    return {ComposeUrlListText(m_exclusions), ComposeUrlListText(m_prefixes)};
}

void SiteRegistration::TakeUrlLists(const UrlListTexts& texts) {
    const auto lock = listsLock();
    m_exclusions = SplitUrlListText(texts.exclusions);
    m_prefixes = SplitUrlListText(texts.prefixes);
    NormalizeUrlList(m_exclusions);
    NormalizeUrlList(m_prefixes);
}

// Takes no lock itself; SaveUrlLists holds the lists lock around it. A failed backup is reported
// but does not by itself make the save fail.
bool SiteRegistration::saveList(std::string_view fileName, const std::vector<std::string>& list) {
    const auto file = m_directory.file(std::string(fileName));
    const auto result = saveFileAtomically(file, ComposeUrlListText(list));
    if (result.backupFailed) {
        m_ui.showError(std::string(texts::msg::kUrlListCantBackup) + file.string());
    }
    if (!result.ok) {
        m_ui.showError(result.error);
    }
    return result.ok;
}

bool SiteRegistration::SaveUrlLists() {
    const auto lock = listsLock();
    // Both saves run before the results are combined, so a failure of the first file does not keep
    // the second from being written.
    const bool exclusionsSaved = saveList(kUrlExclusionsFileName, m_exclusions);
    const bool prefixesSaved = saveList(kUrlPrefixesFileName, m_prefixes);
    return exclusionsSaved && prefixesSaved;
}

std::vector<std::string> SiteRegistration::exclusions() const {
    const auto lock = listsLock();
    return m_exclusions;
}

std::vector<std::string> SiteRegistration::prefixes() const {
    const auto lock = listsLock();
    return m_prefixes;
}

std::string SiteRegistration::FindVisitedSite(std::string_view domain) const {
    return FindVisitedSite(domain, todayDayNumber());
}

std::string SiteRegistration::FindVisitedSite(std::string_view domain, DayNumber today) const {
    if (domain.empty()) {
        return {};
    }
    // Keeps both lists and the history steady during the walk. A caller already holding only the
    // history lock would break the lock order here.
    const auto lock = lockForMailboxPass();
    const DayNumber oldest = today - m_options.incoming.AutoDetectHistoryDepth;
    for (const auto& entry : m_history) {
        if (entry.LastVisited < oldest || isExcluded(entry, m_exclusions)) {
            continue;
        }
        if (sameDomain(domain, entry.Host)) {
            return entry.Host;
        }
        if (sameDomain(domain, entry.HostWithoutWww)) {
            return entry.HostWithoutWww;
        }
        // Prefixes are tried only after both direct comparisons of this entry fail. Domain
        // "example.com" with prefix "shop" finds a visited "shop.example.com". An earlier history
        // entry matching by prefix still wins over a later one that matches directly.
        for (const auto& prefix : m_prefixes) {
            if (samePrefixedDomain(prefix, domain, entry.Host)) {
                return entry.Host;
            }
            if (samePrefixedDomain(prefix, domain, entry.HostWithoutWww)) {
                return entry.HostWithoutWww;
            }
        }
    }
    return {};
}

std::string SiteRegistration::RegistrationSiteOf(std::string_view header) const {
    return RegistrationSiteOf(header, todayDayNumber());
}

std::string SiteRegistration::RegistrationSiteOf(std::string_view header, DayNumber today) const {
    // Tested before the header is parsed, so no address is looked for while detection is off.
    if (!m_options.incoming.EnableAutoDetect) {
        return {};
    }
    return RegistrationSiteOfSender(SenderAddress(header), today);
}

std::string SiteRegistration::RegistrationSiteOfSender(std::string_view sender,
                                                       DayNumber today) const {
    if (!m_options.incoming.EnableAutoDetect) {
        return {};
    }
    const std::size_t at = sender.find('@');
    if (isBlank(sender) || at == std::string::npos) {
        return {};
    }
    // The domain starts after the first "@". An address ending there gives an empty domain, for
    // which FindVisitedSite returns "".
    return FindVisitedSite(std::string_view(sender).substr(at + 1), today);
}

}  // namespace kestrova
