/*
 * Builds small Firefox and Chromium history databases in a temporary home folder and checks which
 * visits LinuxBrowserHistory reports from them. The write helpers create a database and close it
 * again, while the tests for a running browser keep their own SqliteFile open during the read.
 * Most tests then call read() of the fixture, which opens the history, reads the visits and
 * verifies that no temporary copies remain. Visit times start as Unix seconds, are stored in the
 * browser's own unit and must come back as local day numbers.
 */
#include "platform/browser_history.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Chromium counts microseconds from 1601 and Unix time starts in 1970; this is the distance in
// seconds.
constexpr long long kSeconds1601To1970 = 11'644'473'600;

// The tables as the browsers create them (columns this reader does not use included).
constexpr const char* kFirefoxSchema =
    "CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR,"
    " rev_host LONGVARCHAR, visit_count INTEGER DEFAULT 0, hidden INTEGER DEFAULT 0 NOT NULL,"
    " typed INTEGER DEFAULT 0 NOT NULL, frecency INTEGER DEFAULT -1 NOT NULL,"
    " last_visit_date INTEGER, guid TEXT, foreign_count INTEGER DEFAULT 0 NOT NULL,"
    " url_hash INTEGER DEFAULT 0 NOT NULL, description TEXT, preview_image_url TEXT,"
    " origin_id INTEGER);";
// last_visit_time is NOT NULL here, so a page without a visit is stored with 0, whereas the
// Firefox column can hold NULL.
constexpr const char* kChromiumSchema =
    "CREATE TABLE urls(id INTEGER PRIMARY KEY AUTOINCREMENT, url LONGVARCHAR,"
    " title LONGVARCHAR, visit_count INTEGER DEFAULT 0 NOT NULL,"
    " typed_count INTEGER DEFAULT 0 NOT NULL, last_visit_time INTEGER NOT NULL,"
    " hidden INTEGER DEFAULT 0 NOT NULL);";

struct Row {
    std::string url;
    std::optional<long long> time;  // browser's own unit; nullopt stores NULL
    std::string title = "Title";
};

// Owns one SQLite connection for its lifetime. While it lives it can play the running browser; its
// destructor closes the connection.
class SqliteFile {
  public:
    explicit SqliteFile(const fs::path& file) {
        // SQLite creates a missing file but not missing folders, so the profile folder has to
        // exist first.
        fs::create_directories(file.parent_path());
        EXPECT_EQ(sqlite3_open(file.c_str(), &m_db), SQLITE_OK);
    }
    ~SqliteFile() { sqlite3_close(m_db); }
    // A copy would close the same connection a second time.
    SqliteFile(const SqliteFile&) = delete;
    SqliteFile& operator=(const SqliteFile&) = delete;

    void exec(const std::string& sql) {
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << sql << ": " << (error ? error : "");
        // The message is allocated by SQLite and must go back through sqlite3_free, which accepts
        // the null left by a successful call.
        sqlite3_free(error);
    }

    // Table and column names are joined into the text because SQL parameters can stand for values
    // only; the values themselves are bound.
    void insert(const std::string& table, const std::string& timeColumn,
                const std::vector<Row>& rows) {
        const std::string sql =
            "INSERT INTO " + table + " (url, title, " + timeColumn + ") VALUES (?1, ?2, ?3)";
        for (const auto& row : rows) {
            sqlite3_stmt* statement = nullptr;
            // ASSERT leaves just this function, so a caller carries on after a failed prepare,
            // with the test already marked as failed.
            ASSERT_EQ(sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
            // SQLITE_TRANSIENT makes SQLite take its own copy of the text, and -1 lets it find the
            // length by the terminating null.
            sqlite3_bind_text(statement, 1, row.url.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(statement, 2, row.title.c_str(), -1, SQLITE_TRANSIENT);
            if (row.time) {
                sqlite3_bind_int64(statement, 3, *row.time);
            } else {
                sqlite3_bind_null(statement, 3);
            }
            EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
            // Each row has its own statement, and it must be finalized because sqlite3_close
            // refuses to close a connection with open statements.
            sqlite3_finalize(statement);
        }
    }

  private:
    sqlite3* m_db = nullptr;
};

// The connection closes on return, so the rows are committed and the file is unlocked before a
// test reads it.
void writeFirefox(const fs::path& file, const std::vector<Row>& rows) {
    SqliteFile db(file);
    db.exec(kFirefoxSchema);
    db.insert("moz_places", "last_visit_date", rows);
}

void writeChromium(const fs::path& file, const std::vector<Row>& rows) {
    SqliteFile db(file);
    db.exec(kChromiumSchema);
    db.insert("urls", "last_visit_time", rows);
}

// Turns a local wall-clock time into Unix seconds, so the expected values hold in whatever time
// zone the tests run.
long long localSeconds(int year, int month, int day, int hour, int minute, int second) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving time applies on that date.
    local.tm_isdst = -1;
    return static_cast<long long>(std::mktime(&local));
}

// Firefox stores microseconds since 1970. The extra 123 microseconds check that a fraction of a
// second does not change the result.
long long firefoxTime(long long unixSeconds) {
    return unixSeconds * 1'000'000 + 123;
}
long long chromiumTime(long long unixSeconds) {
    // The offset is in seconds, so it is added before the scaling to microseconds.
    return (unixSeconds + kSeconds1601To1970) * 1'000'000 + 456;
}

std::vector<std::string> urlsOf(const std::vector<BrowserVisit>& visits) {
    std::vector<std::string> urls;
    for (const auto& visit : visits) {
        urls.push_back(visit.url);
    }
    return urls;
}

class BrowserHistoryTest : public ::testing::Test {
  protected:
    // Nothing creates this folder up front; it appears when a test writes its first database.
    fs::path home() const { return m_data.root() / "home"; }

    // Runs one full read with the home and temp folders of the fixture. The default of 0 sets a
    // lower bound that recent visits lie far above.
    std::vector<BrowserVisit> read(DayNumber notBefore = 0) {
        LinuxBrowserHistory history(home(), m_data.dir().temp());
        EXPECT_TRUE(history.open());
        auto visits = history.readVisits(notBefore);
        EXPECT_TRUE(visits.has_value());
        // Every private copy is gone again.
        EXPECT_TRUE(fs::is_empty(m_data.dir().temp()));
        // If the read failed, the check above has recorded it, and the empty list lets the test
        // continue without touching an empty optional.
        return visits.value_or(std::vector<BrowserVisit>{});
    }

    test::TempDataDir m_data;
    // Taken once per test, so the visits a test writes share the same moment.
    long long m_now = static_cast<long long>(std::time(nullptr));
};

// A URL of its own for each database file.
std::string urlFor(const fs::path& relative) {
    std::string name = relative.parent_path().string();
    std::replace_if(
        name.begin(), name.end(), [](char c) { return c == '/' || c == ' '; }, '-');
    return "http://" + name + ".test/";
}

TEST_F(BrowserHistoryTest, FindsEveryProfileOfEveryInstall) {
    struct Case {
        fs::path relative;
        BrowserKind kind;
        bool found;
    };
    const std::vector<Case> cases = {
        {".mozilla/firefox/abc.default-release/places.sqlite", BrowserKind::Firefox, true},
        {".mozilla/firefox/xyz.second/places.sqlite", BrowserKind::Firefox, true},
        {"snap/firefox/common/.mozilla/firefox/s.default/places.sqlite", BrowserKind::Firefox,
         true},
        {".var/app/org.mozilla.firefox/.mozilla/firefox/f.default/places.sqlite",
         BrowserKind::Firefox, true},
        {".config/chromium/Default/History", BrowserKind::Chromium, true},
        {".config/chromium/Profile 2/History", BrowserKind::Chromium, true},
        {".config/google-chrome/Default/History", BrowserKind::Chromium, true},
        {".config/google-chrome/System Profile/History", BrowserKind::Chromium, false},
        {".config/google-chrome/Guest Profile/History", BrowserKind::Chromium, false},
    };
    for (const auto& c : cases) {
        const auto url = urlFor(c.relative);
        if (c.kind == BrowserKind::Firefox) {
            writeFirefox(home() / c.relative, {{url, firefoxTime(m_now)}});
        } else {
            writeChromium(home() / c.relative, {{url, chromiumTime(m_now)}});
        }
    }
    // A profile folder without a database must not be listed.
    fs::create_directories(home() / ".mozilla/firefox/no-places-here");

    const auto databases = findHistoryDatabases(home());
    const auto visits = urlsOf(read());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative.string());
        const auto url = urlFor(c.relative);
        const bool listed =
            std::any_of(databases.begin(), databases.end(), [&](const HistoryDatabase& d) {
                // The kind has to match too, since it tells which table and time unit the file
                // uses.
                return d.file == home() / c.relative && d.kind == c.kind;
            });
        EXPECT_EQ(listed, c.found);
        // A count of exactly 1 also catches a profile that is read twice.
        EXPECT_EQ(std::count(visits.begin(), visits.end(), url), c.found ? 1 : 0);
    }
    // Seven of the nine cases are to be found. The total catches extra entries that the loop would
    // not notice, such as the folder without a database.
    EXPECT_EQ(databases.size(), 7u);
}

TEST_F(BrowserHistoryTest, ConvertsBothBrowsersTimesToLocalDayNumbers) {
    struct Case {
        const char* name;
        long long unixSeconds;
        int hour, minute, second;  // expected local time of day
    };
    // The time has an odd second on purpose. Day numbers here have a resolution of two seconds,
    // rounded down: 53 becomes 52, while 54 from base + 1 stays.
    const long long base = localSeconds(2026, 3, 14, 9, 26, 53);
    const std::vector<Case> cases = {
        {"odd second falls to the even one before", base, 9, 26, 52},
        {"even second stays", base + 1, 9, 26, 54},
        {"just after midnight", localSeconds(2026, 7, 1, 0, 0, 1), 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::time_t value = static_cast<std::time_t>(c.unixSeconds);
        std::tm local{};
        // The date comes from the system's own conversion and the time of day from the case, so
        // rounding down may not move a visit to another day: 00:00:01 becomes 00:00:00 of the same
        // date.
        localtime_r(&value, &local);
        CalendarTime expected;
        expected.year = local.tm_year + 1900;
        expected.month = local.tm_mon + 1;
        expected.day = local.tm_mday;
        expected.hour = c.hour;
        expected.minute = c.minute;
        expected.second = c.second;
        EXPECT_DOUBLE_EQ(firefoxTimeToDayNumber(firefoxTime(c.unixSeconds)), toDayNumber(expected));
        EXPECT_DOUBLE_EQ(chromiumTimeToDayNumber(chromiumTime(c.unixSeconds)),
                         toDayNumber(expected));
    }
    // Zero and negative times mean no usable visit and give day number 0.
    EXPECT_EQ(firefoxTimeToDayNumber(0), 0);
    EXPECT_EQ(chromiumTimeToDayNumber(0), 0);
    EXPECT_EQ(firefoxTimeToDayNumber(-5), 0);
}

TEST_F(BrowserHistoryTest, ReadsUrlTitleAndTimeInTheBrowsersOrder) {
    // The second is even, so rounding leaves the time as it is and the expected day number can be
    // written directly.
    const long long visited = localSeconds(2026, 12, 1, 15, 30, 0);
    // The b page is stored before the a page with the same visit time, so sorting by URL would
    // show up in the result.
    writeFirefox(home() / ".mozilla/firefox/p.default/places.sqlite",
                 {{"https://b.example/", firefoxTime(visited), "Bee"},
                  {"https://never-visited.example/", std::nullopt},
                  {"https://a.example/", firefoxTime(visited), "Ay"}});
    writeChromium(
        home() / ".config/chromium/Default/History",
        {{"http://c.example/x?y", chromiumTime(visited), "Cee"}, {"http://unvisited.example/", 0}});

    const auto visits = read();
    // Five rows were stored, but the one with NULL and the one with 0 have no visit and are left
    // out.
    ASSERT_EQ(visits.size(), 3u);
    // Firefox visits come before Chromium visits, and within one database the stored order is
    // kept.
    EXPECT_THAT(urlsOf(visits),
                ElementsAre("https://b.example/", "https://a.example/", "http://c.example/x?y"));
    EXPECT_EQ(visits[0].title, "Bee");
    EXPECT_EQ(visits[2].title, "Cee");
    const DayNumber expected = toDayNumber(CalendarTime{2026, 12, 1, 15, 30, 0, 0});
    for (const auto& visit : visits) {
        SCOPED_TRACE(visit.url);
        EXPECT_DOUBLE_EQ(visit.lastVisited, expected);
    }
}

TEST_F(BrowserHistoryTest, LeavesOutVisitsBeforeTheGivenDay) {
    // The limit is inclusive: a visit exactly at midnight stays, while one two seconds earlier
    // belongs to the day before and is left out.
    const long long midnight = localSeconds(2026, 12, 10, 0, 0, 0);
    writeFirefox(home() / ".mozilla/firefox/p.default/places.sqlite",
                 {{"http://before.example/", firefoxTime(midnight - 2)},
                  {"http://at.example/", firefoxTime(midnight)},
                  {"http://after.example/", firefoxTime(midnight + 3600)}});
    writeChromium(home() / ".config/google-chrome/Default/History",
                  {{"http://chrome-before.example/", chromiumTime(midnight - 2)},
                   {"http://chrome-after.example/", chromiumTime(midnight + 60)}});

    EXPECT_THAT(
        urlsOf(read(toDayNumber(2026, 12, 10))),
        ElementsAre("http://at.example/", "http://after.example/", "http://chrome-after.example/"));
}

TEST_F(BrowserHistoryTest, ReadsVisitsStillInTheWriteAheadLogOfARunningBrowser) {
    const fs::path file = home() / ".mozilla/firefox/p.default/places.sqlite";
    // This connection stays open during the read. Closing the last connection would move the log
    // into the main file and delete it, and the test would no longer cover the log.
    SqliteFile browser(file);
    browser.exec("PRAGMA journal_mode=WAL;");
    browser.exec(kFirefoxSchema);
    // Turns off automatic checkpoints, so the new row stays in the log and a reader that looked at
    // the main file alone would miss it.
    browser.exec("PRAGMA wal_autocheckpoint=0;");
    browser.insert("moz_places", "last_visit_date",
                   {{"https://just-registered.example/", firefoxTime(m_now)}});
    // Confirms the setup: without a log file the check below would prove nothing.
    ASSERT_TRUE(fs::exists(file.string() + "-wal"));

    EXPECT_THAT(urlsOf(read()), ElementsAre("https://just-registered.example/"));
}

TEST_F(BrowserHistoryTest, ReadsADatabaseTheBrowserHoldsLocked) {
    const fs::path file = home() / ".config/chromium/Default/History";
    writeChromium(file, {{"https://locked.example/", chromiumTime(m_now)}});
    SqliteFile browser(file);
    // An exclusive transaction keeps other connections from reading the file in the default
    // journal mode, so opening it in place would fail as busy.
    browser.exec("BEGIN EXCLUSIVE;");
    // This row is never committed, so it must not turn up among the visits.
    browser.exec("INSERT INTO urls (url, last_visit_time) VALUES ('http://pending/', 1)");

    EXPECT_THAT(urlsOf(read()), ElementsAre("https://locked.example/"));
    // The rollback comes after the read, so the lock is held for its whole duration.
    browser.exec("ROLLBACK;");
}

TEST_F(BrowserHistoryTest, SkipsUnreadableProfilesWithoutAWord) {
    const auto good = home() / ".mozilla/firefox/z.good/places.sqlite";
    writeFirefox(good, {{"https://good.example/", firefoxTime(m_now)}});

    // The length 16 takes in the terminating null, which belongs to the SQLite file header. The
    // file therefore looks like a database at first, and the 4080 bytes that follow, making 4096
    // in total, are what breaks it.
    std::string corrupt("SQLite format 3", 16);
    corrupt += std::string(4080, '\x7f');
    m_data.write("home/.mozilla/firefox/a.corrupt/places.sqlite", corrupt);
    // This file lacks even the header, so it is no SQLite database at all.
    m_data.write("home/.config/chromium/Default/History", std::string(4096, '\x5a'));
    {
        // A valid database without the urls table: it opens normally, and the query for visits is
        // what fails. The block closes it before the read.
        SqliteFile other(home() / ".config/google-chrome/Default/History");
        other.exec("CREATE TABLE meta (key TEXT, value TEXT);");
    }

    // Three bad profiles neither stop the read nor make it fail; the good one is still reported.
    EXPECT_THAT(urlsOf(read()), ElementsAre("https://good.example/"));
}

TEST_F(BrowserHistoryTest, MissingHomeFindsNothing) {
    // The home folder was never created. open() must still succeed, and the result is an empty
    // list rather than a missing value.
    EXPECT_THAT(read(), IsEmpty());
    // An empty home path gives the same result, here even without a call to open() first.
    LinuxBrowserHistory noHome({}, m_data.dir().temp());
    auto visits = noHome.readVisits(0);
    ASSERT_TRUE(visits.has_value());
    EXPECT_THAT(*visits, IsEmpty());
}

}  // namespace
}  // namespace kestrova
