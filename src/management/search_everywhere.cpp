/*
 * Counts how many rows of each management list match one text and returns the counts as ready-made
 * lines. SearchEverywhere() runs countList() over kSearchOrder, then rearranges the results by
 * kShownOrder. Counting works through the pages' live filters: the page's filter is replaced,
 * applied, the shown rows are counted, and the saved filter is put back. The lists are therefore
 * handled strictly one after another, on the window's own tables.
 */
#include "management/search_everywhere.h"

#include <array>
#include <exception>
#include <functional>

#include "core/texts.h"
#include "management/management_window.h"
#include "platform/user_interface.h"

namespace kestrova {
namespace {

using Log = SearchResultLine::Log;

// One entry of the search: `log` is None except for the two entries of the Logs page, which it
// tells apart.
struct SearchedList {
    ManagementPage page;
    Log log;
    std::string_view caption;
};

// The order in which the lists are counted.
constexpr std::array kSearchOrder = {
    SearchedList{ManagementPage::Keys, Log::None, texts::caption::kSearchResultKeys},
    SearchedList{ManagementPage::Known, Log::None, texts::caption::kSearchResultKnown},
    SearchedList{ManagementPage::WelcomeRules, Log::None, texts::caption::kSearchResultRules},
    SearchedList{ManagementPage::Deleted, Log::None, texts::caption::kSearchResultDeleted},
    SearchedList{ManagementPage::Quarantine, Log::None, texts::caption::kSearchResultQuarantine},
    SearchedList{ManagementPage::Candidates, Log::None, texts::caption::kSearchResultCandidates},
    SearchedList{ManagementPage::BlockList, Log::None, texts::caption::kSearchResultBlockList},
    SearchedList{ManagementPage::Logs, Log::Incoming, texts::caption::kSearchResultIncomingLog},
    SearchedList{ManagementPage::Logs, Log::Outgoing, texts::caption::kSearchResultOutgoingLog},
};

// The order of the lines in the result box, as indexes into kSearchOrder.
constexpr std::array<std::size_t, 9> kShownOrder = {4, 5, 3, 7, 8, 0, 1, 2, 6};

// Returns the window's own table, not a copy, so a filter applied afterwards is visible through
// the reference. Of the entries in kSearchOrder, the two logs reach the default branch.
const TableSource& tableOf(ManagementWindow& window, const SearchedList& list) {
    ManagementTables& tables = window.tables();
    switch (list.page) {
        case ManagementPage::Keys:
            return tables.keys;
        case ManagementPage::Known:
            return tables.known;
        case ManagementPage::WelcomeRules:
            return tables.rules;
        case ManagementPage::Deleted:
            return tables.deleted;
        case ManagementPage::Quarantine:
            return tables.quarantine;
        case ManagementPage::Candidates:
            return tables.candidates;
        case ManagementPage::BlockList:
            return tables.blockList;
        default:
            return window.logTable(list.log);
    }
}

// Goes through rowShown() because rowCount() ignores the filter; the two together give the "found"
// and "total" of a line.
std::size_t shownRows(const TableSource& table) {
    std::size_t count = 0;
    for (std::size_t row = 0; row < table.rowCount(); ++row) {
        count += table.rowShown(row) ? 1 : 0;
    }
    return count;
}

// Counts one list; the page's own filter is restored on every way out.
SearchResultLine countList(ManagementWindow& window, const SearchedList& list,
                           std::string_view text) {
    SearchResultLine line;
    line.page = list.page;
    line.log = list.log;
    line.caption = std::string(list.caption);
    // This text stands when the table turns out to be empty and the filter is never touched.
    line.text = SearchCountText(0, 0);

    const bool isLog = list.log != Log::None;
    // Deleted messages and logs are loaded first, because the row count tested below depends on
    // it.
    if (list.page == ManagementPage::Deleted) {
        window.refreshDeleted();
    } else if (isLog) {
        window.viewLog(list.log);
    }
    // A reference to the page's live filter: assigning to it changes the page, but takes effect on
    // the table only through apply().
    PageFilter& filter = isLog ? window.logFilter(list.log) : window.filterOf(list.page);
    const std::function<void()> apply = [&window, &list, isLog] {
        if (isLog) {
            window.applyLogFilter(list.log);
        } else {
            window.applyFilter(list.page);
        }
    };
    const TableSource& table = tableOf(window, list);
    if (table.rowCount() > 0) {
        // Saved by value, since `filter` itself is overwritten next.
        const PageFilter saved = filter;
        try {
            filter = PageFilter{std::string(text), 0};
            apply();
            // Both numbers must be read while the search filter is applied. If 3 of 10 rows pass,
            // found is 3 and total is 10; after the restore, rowShown() answers for the page's own
            // filter again.
            line.found = shownRows(table);
            line.total = table.rowCount();
            line.text = SearchCountText(line.found, line.total);
        } catch (...) {
            filter = saved;
            apply();
            throw;
        }
        filter = saved;
        apply();
    }
    if (isLog) {
        window.closeLog(list.log);
    }
    return line;
}

}  // namespace

std::string SearchResultsTitle(std::string_view text) {
    return std::string(texts::caption::kSearchResultsFor) + std::string(text) +
           std::string(texts::caption::kSearchResultsForEnd);
}

std::string SearchCountText(std::size_t found, std::size_t total) {
    // An empty table has its own texts, joined without separate blanks. A table with rows but no
    // match, such as 0 of 12, takes the general form below.
    if (total == 0) {
        return std::string(texts::caption::kSearchZeroCount) +
               std::string(texts::caption::kSearchCountOf) +
               std::string(texts::caption::kSearchZeroTotal) +
               std::string(texts::caption::kSearchRowsFound);
    }
    const std::string blank(texts::caption::kSearchCountBlank);
    return std::to_string(found) + blank + std::string(texts::caption::kSearchCountOf) + blank +
           std::to_string(total) + blank + std::string(texts::caption::kSearchRowsFound);
}

std::vector<SearchResultLine> SearchEverywhere(ManagementWindow& window, std::string_view text) {
    // An empty text returns before any table is loaded or filtered.
    if (text.empty()) {
        return {};
    }
    std::array<SearchResultLine, kSearchOrder.size()> counted;
    for (std::size_t index = 0; index < kSearchOrder.size(); ++index) {
        const SearchedList& list = kSearchOrder[index];
        try {
            counted[index] = countList(window, list, text);
        } catch (const std::exception& error) {
            window.ui().showError(error.what());
            // The assignment never took place, so the line is still in its default state. Page,
            // log and caption are filled in here, while found stays 0 and the line is not
            // clickable.
            counted[index].page = list.page;
            counted[index].log = list.log;
            counted[index].caption = std::string(list.caption);
            counted[index].text = SearchCountText(0, 0);
        }
    }
    std::vector<SearchResultLine> lines;
    lines.reserve(kShownOrder.size());
    for (const std::size_t index : kShownOrder) {
        // Moving is possible because each index occurs once in kShownOrder. The first, 4, picks
        // Quarantine, and the last, 6, the block list.
        lines.push_back(std::move(counted[index]));
    }
    return lines;
}

}  // namespace kestrova
