#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/browser_history.h"
#include "platform/day_number.h"

namespace kestrova {

// One visited URL of the browser's history. Only the two host fields and LastVisited
// take part in site-registration matching.
struct MySTATURL {
    std::string URL;             // at most kMaxUrlTextLength bytes
    std::string Host;            // see UrlHostOf; empty for the local machine
    std::string HostWithoutWww;  // see HostWithoutWww
    std::string Title;           // at most kMaxUrlTextLength bytes
    DayNumber LastVisited = 0;
    DayNumber LastUpdated = 0;  // 0: the browser does not report it
    DayNumber Expires = 0;      // 0: the browser does not report it

    bool operator==(const MySTATURL&) const = default;
};

inline constexpr std::size_t kMaxUrlTextLength = 1000;

// The text after the first "http://" (or, when there is none, after the first
// "https://") up to the first "/" after it; without a "/" up to the first "?"; without
// either to the end. User name and port stay. "127.0.0.1" and "localhost" in any
// letter case give "". nullopt when the URL holds neither scheme text.
std::optional<std::string> UrlHostOf(std::string_view url);

// For a host that begins with "www" and contains a ".", the text after its first ".";
// otherwise "".
std::string HostWithoutWww(std::string_view host);

// The record for one browser visit; nullopt for a URL that is neither http nor https
// (after cutting it to kMaxUrlTextLength).
std::optional<MySTATURL> MakeUrlRecord(const BrowserVisit& visit);

}  // namespace kestrova
