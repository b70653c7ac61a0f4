/*
 * Reads the visited pages of Firefox and Chromium-type browsers from their SQLite history files.
 * readVisits() looks up the databases of all known profile folders, copies each to a temporary
 * file, queries the copy and adds its rows to one list. Each browser's own time scale is converted
 * to local day numbers on the way out, and the caller's lower limit is converted the other way for
 * the query. A database that cannot be copied or read is skipped, so the others still count.
 */
#include "platform/browser_history.h"

#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string_view>
#include <system_error>

#include "platform/file_io.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

constexpr long long kMicrosPerSecond = 1'000'000;
// Seconds from 1601-01-01 to 1970-01-01, both UTC.
constexpr long long kSeconds1601To1970 = 11'644'473'600;

// sqlite3_close_v2() also accepts a connection that still has open statements and delays the
// closing until they are finalized.
struct DatabaseCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// A private copy of a browser database (and its write-ahead log, which holds the most
// recent visits until the browser checkpoints it), removed with its side files.
class TemporaryCopy {
  public:
    // Takes over the file: from here on the destructor deletes it.
    explicit TemporaryCopy(fs::path file) : m_file(std::move(file)) {}
    ~TemporaryCopy() {
        std::error_code ignored;
        // SQLite names its side files by adding these suffixes to the database name. Those that do
        // not exist are passed over without an error.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            fs::remove(fs::path(m_file.string() + suffix), ignored);
        }
    }
    // A second owner would delete the files while the first still uses them.
    TemporaryCopy(const TemporaryCopy&) = delete;
    TemporaryCopy& operator=(const TemporaryCopy&) = delete;

    const fs::path& file() const { return m_file; }

  private:
    fs::path m_file;
};

// Copies `source` (and its write-ahead log) over the fresh file `target`.
bool copyDatabase(const fs::path& source, const fs::path& target) {
    std::error_code error;
    // Overwriting has to be allowed because the target was already created to reserve its name.
    fs::copy_file(source, target, fs::copy_options::overwrite_existing, error);
    if (error) {
        return false;
    }
    const fs::path wal(source.string() + "-wal");
    std::error_code missing;
    // A missing log is normal and leaves `error` clear, so the copy still succeeds. The log's copy
    // must be named after the target, since SQLite looks for it under that name.
    if (fs::is_regular_file(wal, missing)) {
        fs::copy_file(wal, fs::path(target.string() + "-wal"), fs::copy_options::overwrite_existing,
                      error);
    }
    return !error;
}

std::string columnText(sqlite3_stmt* statement, int column) {
    // NULL columns come back as a null pointer. The text belongs to the statement and lasts only
    // until the next step, so it is copied, with its length taken after the conversion to text.
    const auto* text = sqlite3_column_text(statement, column);
    if (text == nullptr) {
        return {};
    }
    return {reinterpret_cast<const char*>(text),
            static_cast<std::size_t>(sqlite3_column_bytes(statement, column))};
}

DayNumber unixSecondsToDayNumber(long long seconds) {
    // Rounds a positive time down to an even second: 1,655,526,401 becomes 1,655,526,400.
    seconds -= seconds % 2;
    const auto value = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&value, &local) == nullptr) {
        return 0;
    }
    CalendarTime time;
    // std::tm counts years from 1900 and months from 0.
    time.year = local.tm_year + 1900;
    time.month = local.tm_mon + 1;
    time.day = local.tm_mday;
    time.hour = local.tm_hour;
    time.minute = local.tm_min;
    time.second = local.tm_sec;
    return toDayNumber(time);
}

// The Unix time of a local day number; 0 when it cannot be converted.
long long dayNumberToUnixSeconds(DayNumber value) {
    const CalendarTime time = fromDayNumber(value);
    std::tm local{};
    local.tm_year = time.year - 1900;
    local.tm_mon = time.month - 1;
    local.tm_mday = time.day;
    local.tm_hour = time.hour;
    local.tm_min = time.minute;
    local.tm_sec = time.second;
    // Lets mktime() work out whether daylight saving time applies on that date.
    local.tm_isdst = -1;
    const std::time_t result = std::mktime(&local);
    return result == static_cast<std::time_t>(-1) ? 0 : static_cast<long long>(result);
}

// Appends the visits of one database copy; false (and nothing appended) when it
// cannot be read as a whole.
bool readDatabase(const HistoryDatabase& database, const fs::path& copy, DayNumber notBefore,
                  std::vector<BrowserVisit>& visits) {
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(copy.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    // Owned before the result is checked, because SQLite usually hands out a connection even when
    // opening fails, and it must be closed.
    Database db(raw);
    if (opened != SQLITE_OK) {
        return false;
    }

    const bool firefox = database.kind == BrowserKind::Firefox;
    const char* sql = firefox ? "SELECT url, title, last_visit_date FROM moz_places"
                                " WHERE last_visit_date >= ?1 ORDER BY id"
                              : "SELECT url, title, last_visit_time FROM urls"
                                " WHERE last_visit_time >= ?1 ORDER BY id";
    sqlite3_stmt* rawStatement = nullptr;
    if (sqlite3_prepare_v2(db.get(), sql, -1, &rawStatement, nullptr) != SQLITE_OK) {
        return false;
    }
    // Declared after `db`, so it is destroyed first and the statement is finalized before the
    // connection closes.
    Statement statement(rawStatement);

    long long bound = 1;  // a time of 0 or NULL is a place never visited
    // Both columns count microseconds, Firefox from 1970 and Chromium from 1601, hence the added
    // offset. With a limit of 0, or one that cannot be converted for Firefox, the bound stays 1.
    if (notBefore > 0) {
        long long seconds = dayNumberToUnixSeconds(notBefore);
        if (!firefox) {
            seconds += kSeconds1601To1970;
        }
        bound = std::max(bound, seconds * kMicrosPerSecond);
    }
    sqlite3_bind_int64(statement.get(), 1, bound);

    // Rows are gathered apart from `visits`, so an error halfway through leaves the caller's list
    // untouched.
    std::vector<BrowserVisit> found;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
        BrowserVisit visit;
        visit.url = columnText(statement.get(), 0);
        if (visit.url.empty()) {
            continue;
        }
        visit.title = columnText(statement.get(), 1);
        const long long time = sqlite3_column_int64(statement.get(), 2);
        visit.lastVisited = firefox ? firefoxTimeToDayNumber(time) : chromiumTimeToDayNumber(time);
        found.push_back(std::move(visit));
    }
    // The loop also ends on errors such as a damaged file; SQLITE_DONE alone means that all rows
    // were read.
    if (step != SQLITE_DONE) {
        return false;
    }
    visits.insert(visits.end(), std::make_move_iterator(found.begin()),
                  std::make_move_iterator(found.end()));
    return true;
}

// Returns an empty list for a missing folder, the usual case for a browser that is not installed.
// Sorting gives a repeatable order, since directory iteration has none; it goes by characters, so
// "Profile 10" comes before "Profile 2".
std::vector<fs::path> sortedSubdirectories(const fs::path& root) {
    std::vector<fs::path> result;
    std::error_code error;
    fs::directory_iterator it(root, error);
    if (error) {
        return result;
    }
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) {
            break;
        }
        std::error_code typeError;
        if (it->is_directory(typeError)) {
            result.push_back(it->path());
        }
    }
    std::sort(result.begin(), result.end());
    return result;
}

// Filters out the other folders beside the profiles, for example "Guest Profile".
bool isChromiumProfileName(const std::string& name) {
    return name == "Default" || name.starts_with("Profile ");
}

}  // namespace

DayNumber firefoxTimeToDayNumber(long long microsecondsSinceUnixEpoch) {
    if (microsecondsSinceUnixEpoch <= 0) {
        return 0;
    }
    return unixSecondsToDayNumber(microsecondsSinceUnixEpoch / kMicrosPerSecond);
}

DayNumber chromiumTimeToDayNumber(long long microsecondsSince1601) {
    if (microsecondsSince1601 <= 0) {
        return 0;
    }
    // 13,300,000,001,500,000 microseconds are 13,300,000,001 whole seconds since 1601, which is
    // 1,655,526,401 in Unix time before the rounding to an even second.
    return unixSecondsToDayNumber(microsecondsSince1601 / kMicrosPerSecond - kSeconds1601To1970);
}

std::vector<HistoryDatabase> findHistoryDatabases(const fs::path& home) {
    std::vector<HistoryDatabase> result;
    // With an empty home the roots below would be relative and would be searched in the working
    // directory.
    if (home.empty()) {
        return result;
    }
    std::error_code error;
    const fs::path firefoxRoots[] = {
        home / ".mozilla" / "firefox",
        home / "snap" / "firefox" / "common" / ".mozilla" / "firefox",
        home / ".var" / "app" / "org.mozilla.firefox" / ".mozilla" / "firefox",
    };
    for (const auto& root : firefoxRoots) {
        for (const auto& profile : sortedSubdirectories(root)) {
            auto file = profile / "places.sqlite";
            // `error` is not examined: a profile without the file simply answers false.
            if (fs::is_regular_file(file, error)) {
                result.push_back({BrowserKind::Firefox, std::move(file)});
            }
        }
    }
    const fs::path chromiumRoots[] = {
        home / ".config" / "chromium",
        home / ".config" / "google-chrome",
        home / "snap" / "chromium" / "common" / "chromium",
        home / ".var" / "app" / "org.chromium.Chromium" / "config" / "chromium",
        home / ".var" / "app" / "com.google.Chrome" / "config" / "google-chrome",
    };
    for (const auto& root : chromiumRoots) {
        for (const auto& profile : sortedSubdirectories(root)) {
            auto file = profile / "History";
            if (isChromiumProfileName(profile.filename().string()) &&
                fs::is_regular_file(file, error)) {
                result.push_back({BrowserKind::Chromium, std::move(file)});
            }
        }
    }
    return result;
}

fs::path userHomeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf() may give -1 when there is no fixed limit; then 16384 bytes are used.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry gives result 0 with `found` null, so both are tested. pw_dir points
    // into `buffer`, and the returned path copies it before the buffer goes away.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return {};
}

LinuxBrowserHistory::LinuxBrowserHistory(fs::path home, fs::path tempDirectory)
    : m_home(std::move(home)), m_temp(std::move(tempDirectory)) {}

bool LinuxBrowserHistory::open() {
    // Profiles are looked up at each reading, so a browser installed or first started
    // while the program runs is found too.
    return true;
}

std::optional<std::vector<BrowserVisit>> LinuxBrowserHistory::readVisits(DayNumber notBefore) {
    std::vector<BrowserVisit> visits;
    for (const auto& database : findHistoryDatabases(m_home)) {
        auto target = createUniqueFile(m_temp, "history-", ".sqlite");
        if (!target) {
            continue;
        }
        // Destroyed at the end of each pass, so at most one database copy exists at a time, and it
        // is removed even when copying or reading failed.
        const TemporaryCopy copy(std::move(*target));
        if (copyDatabase(database.file, copy.file())) {
            // A false result needs no handling because nothing was appended. Visits are not merged
            // across databases: an address found in two profiles appears twice.
            readDatabase(database, copy.file(), notBefore, visits);
        }
    }
    return visits;
}

}  // namespace kestrova
