/*
 * Builds the record of a browser visit, deriving each host field from the one before: the
 * shortened URL gives Host, and Host gives HostWithoutWww. A URL without a host scheme text ends
 * the work before the title is copied.
 */
#include "lists/url_record.h"

#include <algorithm>

#include "platform/file_io.h"

namespace kestrova {
namespace {

// With both end iterators given, std::equal returns false for texts of different length.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

}  // namespace

// An empty string means the local machine, while nullopt means no scheme text was found, so
// callers must keep the two apart.
std::optional<std::string> UrlHostOf(std::string_view url) {
    std::size_t start = url.find("http://");
    if (start != std::string_view::npos) {
        start += 7;
    } else {
        start = url.find("https://");
        if (start == std::string_view::npos) {
            return std::nullopt;
        }
        start += 8;
    }
    std::string_view rest = url.substr(start);
    std::size_t end = rest.find('/');
    if (end == std::string_view::npos) {
        end = rest.find('?');
    }
    // When neither delimiter is found, end is npos and substr takes the whole rest.
    std::string_view host = rest.substr(0, end);
    if (host == "127.0.0.1" || equalsIgnoringAsciiCase(host, "localhost")) {
        return std::string();
    }
    return std::string(host);
}

std::string HostWithoutWww(std::string_view host) {
    const std::size_t dot = host.find('.');
    if (!host.starts_with("www") || dot == std::string_view::npos) {
        return {};
    }
    return std::string(host.substr(dot + 1));
}

std::optional<MySTATURL> MakeUrlRecord(const BrowserVisit& visit) {
    MySTATURL record;
    record.URL = std::string(cutUtf8(visit.url, kMaxUrlTextLength));
    // Taken from the shortened URL, so Host always agrees with the stored text.
    auto host = UrlHostOf(record.URL);
    if (!host) {
        return std::nullopt;
    }
    record.Host = std::move(*host);
    record.HostWithoutWww = HostWithoutWww(record.Host);
    record.Title = std::string(cutUtf8(visit.title, kMaxUrlTextLength));
    record.LastVisited = visit.lastVisited;
    return record;
}

}  // namespace kestrova
