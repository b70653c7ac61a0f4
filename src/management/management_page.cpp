/*
 * Translates a management page into two fixed texts: the name of the list that toolbar commands
 * act on, and the page's help file. Both functions are plain switches over the page and keep no
 * state. The views they return point at string literals, so they stay valid for the whole run.
 */
#include "management/management_page.h"

namespace kestrova {

namespace {

constexpr std::string_view kHelpIndex = "index.htm";

}  // namespace

std::string_view currentListOf(ManagementPage page) {
    switch (page) {
        case ManagementPage::Quarantine:
            return "QUARANTINE";
        case ManagementPage::Candidates:
            return "CANDIDATES";
        case ManagementPage::Deleted:
            return "DELETED";
        // These three pages share one name, so a caller that has only the list name cannot tell
        // them apart.
        case ManagementPage::Logs:
        case ManagementPage::IncomingMail:
        case ManagementPage::OutgoingMail:
            return "MAILOPTIONS";
        case ManagementPage::Keys:
            return "KEYS";
        case ManagementPage::Known:
            return "FRIENDS";
        case ManagementPage::WelcomeRules:
            return "WELCOME";
        case ManagementPage::BlockList:
            return "BLOCKLIST";
        case ManagementPage::ImportAddresses:
            return "IMPORT";
        case ManagementPage::ChallengeResponse:
            return "CHALLENGERESPONSE";
        case ManagementPage::Tools:
            return "TOOLS";
        case ManagementPage::Search:
            return "";
    }
    // Reached only by a value that is none of the enumerators. The switch has no default, so a
    // compiler can warn when a new page lacks a case.
    return "";
}

std::string_view helpFileOf(ManagementPage page) {
    switch (page) {
        case ManagementPage::Keys:
            return "keys1.htm";
        case ManagementPage::Known:
            return "known1.htm";
        case ManagementPage::WelcomeRules:
            return "rules1.htm";
        case ManagementPage::IncomingMail:
            return "using4.htm";
        case ManagementPage::OutgoingMail:
            return "using5.htm";
        case ManagementPage::ImportAddresses:
            return "known3.htm";
        case ManagementPage::Deleted:
            return "deleted1.htm";
        case ManagementPage::Logs:
            return "deleted2.htm";
        case ManagementPage::Quarantine:
            return "quarantin.htm";
        case ManagementPage::ChallengeResponse:
            return "crsettings.htm";
        case ManagementPage::BlockList:
            return "block1.htm";
        case ManagementPage::Search:
            return "search1.htm";
        case ManagementPage::Tools:
        case ManagementPage::Candidates:
            // These pages are listed by name instead of being left to the final return, which
            // keeps that warning useful here too.
            return kHelpIndex;
    }
    return kHelpIndex;
}

}  // namespace kestrova
