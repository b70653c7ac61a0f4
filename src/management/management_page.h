#pragma once

#include <array>
#include <string_view>

namespace kestrova {

// The pages of the management window, in the order of the side bar (the search page
// last; it has no side-bar item).
enum class ManagementPage {
    Quarantine,
    Candidates,
    Deleted,
    Logs,
    Keys,
    Known,
    WelcomeRules,
    BlockList,
    IncomingMail,
    OutgoingMail,
    ImportAddresses,
    ChallengeResponse,
    Tools,
    Search,
};

inline constexpr std::array kManagementPages = {
    ManagementPage::Quarantine,
    ManagementPage::Candidates,
    ManagementPage::Deleted,
    ManagementPage::Logs,
    ManagementPage::Keys,
    ManagementPage::Known,
    ManagementPage::WelcomeRules,
    ManagementPage::BlockList,
    ManagementPage::IncomingMail,
    ManagementPage::OutgoingMail,
    ManagementPage::ImportAddresses,
    ManagementPage::ChallengeResponse,
    ManagementPage::Tools,
    ManagementPage::Search,
};

// The list the toolbar commands act on while the page is shown ("KEYS", "FRIENDS", ...);
// "" for the search page.
std::string_view currentListOf(ManagementPage page);

// The page's help file in help/eng/ of the data directory; the help index for the pages
// that have no page of their own.
std::string_view helpFileOf(ManagementPage page);

}  // namespace kestrova
