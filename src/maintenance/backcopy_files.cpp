/*
 * Finds, names and lists the backcopy archives in a directory, and ties each restore group to the
 * files it covers. No state is kept between calls: listing and naming both scan the directory
 * again, and a directory that cannot be opened counts as empty instead of raising an error. The
 * list of files to pack is read from the data directory, while the default text for that list and
 * the restore groups both come from kBackcopyDefaultFiles, so the order of that table matters
 * here.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "core/option_files.h"
#include "core/texts.h"
#include "lists/block_list_operations.h"
#include "lists/keys_file.h"
#include "lists/known_file.h"
#include "lists/site_registration.h"
#include "lists/welcome_file.h"
#include "maintenance/backcopy.h"
#include "platform/data_directory.h"
#include "platform/day_number.h"
#include "platform/file_io.h"

namespace kestrova {
namespace {

namespace names = texts::names;

// A group is a start and a length: {5, 2} covers entries 5 and 6 of the table.
struct GroupEntry {
    std::string_view name;
    std::size_t first;  // into kBackcopyDefaultFiles
    std::size_t count;
};

// Each group's files are a run of the shipped file list, which keeps the groups and
// backcopyfiles.txt from drifting apart.
constexpr std::array<GroupEntry, kRestoreGroupCount> kGroups = {{
    {names::kRestoreGroupKeysAndKnown, 0, 2},
    {names::kPageWelcomeRules, 2, 1},
    {names::kRestoreGroupBlackList, 3, 1},
    {names::kRestoreGroupProxyAccounts, 4, 1},
    {names::kRestoreGroupChallengeSettings, 5, 2},
    {names::kRestoreGroupGeneralSettings, 7, 1},
    {names::kRestoreGroupMailSettings, 8, 1},
    {names::kRestoreGroupScreenSettings, 9, 2},
    {names::kRestoreGroupUrlLists, 11, 2},
}};

// These checks pin the positions that kGroups counts on, so moving a pinned file stops the build.
// Entries 5 to 10 are not pinned by name; after reordering those, compare the runs in kGroups by
// hand.
static_assert(kBackcopyDefaultFiles[0] == std::string_view(kKeysFileName));
static_assert(kBackcopyDefaultFiles[1] == std::string_view(kKnownFileName));
static_assert(kBackcopyDefaultFiles[2] == std::string_view(kWelcomeRulesFileName));
static_assert(kBackcopyDefaultFiles[3] == kBlockListFileName);
static_assert(kBackcopyDefaultFiles[4] == kAccountsIniFile);
static_assert(kBackcopyDefaultFiles[11] == kUrlExclusionsFileName);
static_assert(kBackcopyDefaultFiles[12] == kUrlPrefixesFileName);
// The last run has to end where the table ends, here 11 + 2 = 13, so a file appended without a
// group does not compile.
static_assert(kGroups.back().first + kGroups.back().count == kBackcopyDefaultFiles.size());

constexpr std::string_view kArchivePrefix = "kvb_";
constexpr std::string_view kArchiveSuffix = ".zip";
constexpr int kLastArchiveNumber = 999;

// The match is case-sensitive and does not ask for digits: "kvb_old.zip" counts as an archive, and
// "kvb_.zip" is the shortest name accepted.
bool isArchiveName(std::string_view name) {
    return name.size() >= kArchivePrefix.size() + kArchiveSuffix.size() &&
           name.starts_with(kArchivePrefix) && name.ends_with(kArchiveSuffix);
}

// The number in the three characters after "kvb_", when they are digits.
std::optional<int> archiveNumber(std::string_view name) {
    // A shorter name would leave fewer than three characters for the loop, and a partial number
    // would pass as a whole one.
    if (name.size() < kArchivePrefix.size() + 3) {
        return std::nullopt;
    }
    int number = 0;
    for (char c : name.substr(kArchivePrefix.size(), 3)) {
        // The cast is needed because std::isdigit is undefined for negative values, which a plain
        // char can hold for non-ASCII bytes.
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
        // For "kvb_042.zip" the value goes 0, 4, 42. Characters after the third are not looked at,
        // so "kvb_1234.zip" gives 123.
        number = number * 10 + (c - '0');
    }
    return number;
}

std::string_view trimmed(std::string_view text) {
    // "\r" is in the set so that lines ending in CR LF lose the CR as well.
    const auto first = text.find_first_not_of(" \t\r\v\f");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\v\f");
    return text.substr(first, last - first + 1);
}

}  // namespace

// The enumerator's value is the index into kGroups, so both must keep the same order; a value past
// the table makes at() throw std::out_of_range.
std::string_view RestoreGroupName(RestoreGroup group) {
    return kGroups.at(static_cast<std::size_t>(group)).name;
}

std::span<const std::string_view> RestoreGroupFiles(RestoreGroup group) {
    const GroupEntry& entry = kGroups.at(static_cast<std::size_t>(group));
    return std::span<const std::string_view>(kBackcopyDefaultFiles)
        .subspan(entry.first, entry.count);
}

// Rows come back oldest first, by modification time. BackcopyTool::list depends on this when it
// takes the last row as the newest.
std::vector<BackcopyRow> ListBackcopies(const std::filesystem::path& directory) {
    struct Found {
        BackcopyRow row;
        // The row keeps whole seconds only, so the full time is held beside it for sorting.
        std::timespec written;
    };
    std::vector<Found> found;
    std::error_code error;
    std::filesystem::directory_iterator it(directory, error);
    if (error) {
        return {};
    }
    // A failure while stepping ends the scan, and the rows found up to then are still returned.
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) {
            break;
        }
        const std::string name = it->path().filename().string();
        struct stat info {};
        // The name is tested first, so stat runs only on candidates. It follows links, so a link
        // to a regular file is listed, while a directory with an archive's name or a file that has
        // just vanished is skipped.
        if (!isArchiveName(name) || ::stat(it->path().c_str(), &info) != 0 ||
            !S_ISREG(info.st_mode)) {
            continue;
        }
        found.push_back({{name, info.st_mtim.tv_sec}, info.st_mtim});
    }
    // Backcopies made within one clock tick keep the order of their names.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.written.tv_sec != b.written.tv_sec) {
            return a.written.tv_sec < b.written.tv_sec;
        }
        if (a.written.tv_nsec != b.written.tv_nsec) {
            return a.written.tv_nsec < b.written.tv_nsec;
        }
        return a.row.BkFileName < b.row.BkFileName;
    });
    std::vector<BackcopyRow> rows;
    rows.reserve(found.size());
    for (Found& entry : found) {
        rows.push_back(std::move(entry.row));
    }
    return rows;
}

// Counts on from the highest number present and does not fill gaps: with kvb_001.zip and
// kvb_004.zip the answer is kvb_005.zip. An empty or unreadable directory gives kvb_001.zip.
std::string NextBackcopyName(const std::filesystem::path& directory) {
    int largest = 0;
    std::error_code error;
    std::filesystem::directory_iterator it(directory, error);
    if (!error) {
        for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
            if (error) {
                break;
            }
            const std::string name = it->path().filename().string();
            if (!isArchiveName(name)) {
                continue;
            }
            if (auto number = archiveNumber(name)) {
                largest = std::max(largest, *number);
            }
        }
    }
    const int next = std::min(largest + 1, kLastArchiveNumber);
    char digits[12];  // room for any int, though the number stops at 999
    // The zero padding matters because archiveNumber reads exactly three digits: 7 has to be
    // written as "007" to be found again.
    std::snprintf(digits, sizeof digits, "%03d", next);
    return std::string(kArchivePrefix) + digits + std::string(kArchiveSuffix);
}

// A missing list file and one with only blank lines both give an empty result, so the caller
// cannot tell them apart.
std::vector<std::string> ReadBackcopyFileList(const DataDirectory& directory) {
    std::vector<std::string> files;
    const auto text = readWholeFile(directory.file(std::string(kBackcopyFileListFile)));
    if (!text) {
        return files;
    }
    std::string_view rest = *text;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = trimmed(rest.substr(0, end));
        if (!line.empty()) {
            files.emplace_back(line);
        }
        // On a last line without "\n", end is npos, and npos + 1 wraps to 0; without this test the
        // same line would be read forever.
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    return files;
}

// Writes one name per line, the form that ReadBackcopyFileList takes apart.
std::string DefaultBackcopyFileList() {
    std::string text;
    for (std::string_view name : kBackcopyDefaultFiles) {
        text.append(name).append("\n");
    }
    return text;
}

std::string backcopyDateTimeText(std::time_t time) {
    std::tm local{};
    ::localtime_r(&time, &local);
    CalendarTime calendar;
    // std::tm counts years from 1900 and months from 0, so March 2024 arrives as 124 and 2.
    calendar.year = local.tm_year + 1900;
    calendar.month = local.tm_mon + 1;
    calendar.day = local.tm_mday;
    calendar.hour = local.tm_hour;
    calendar.minute = local.tm_min;
    calendar.second = local.tm_sec;
    return formatShortDateTime(toDayNumber(calendar));
}

}  // namespace kestrova
