#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "management/management_page.h"

namespace kestrova {

class ManagementWindow;

// One result line of the search everywhere: the page, rows found and rows in all.
struct SearchResultLine {
    ManagementPage page = ManagementPage::Quarantine;  // Logs: see `log`
    enum class Log { None, Incoming, Outgoing } log = Log::None;
    std::string caption;  // "Quarantine:", "Add to Known?:", ...
    std::size_t found = 0;
    std::size_t total = 0;
    std::string text;  // n + " of " + total + "  row(s) are found"

    // Shown blue and underlined, and opens its page when clicked.
    bool clickable() const { return found > 0; }
};

// " Search results for: " + text + " ", the title of the result box.
std::string SearchResultsTitle(std::string_view text);
// The text of a result line; an empty table (total 0) gives "0 of 0  row(s) are found".
std::string SearchCountText(std::size_t found, std::size_t total);

// Counts, for each list in turn (keys, known, rules, deleted messages refreshed from the
// trash first, quarantine, candidates, block list, the incoming and the outgoing log read
// from their files), the rows that pass the text with the page's choice at its first
// entry; the pages' own filters and choices are restored afterwards and the log tables
// emptied. An error while one list is counted is shown and the others are still
// counted. The nine lines come in the order of the result box (quarantine, candidates,
// deleted, incoming log, outgoing log, keys, known, rules, block list); an empty text
// gives none.
std::vector<SearchResultLine> SearchEverywhere(ManagementWindow& window, std::string_view text);

}  // namespace kestrova
