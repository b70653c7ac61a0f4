/*
 * Checks how visits from a browser's history become host records and how a mail sender's domain is
 * matched against them. MakeUrlRecord is tested alone; the other tests put visits into a fake
 * history, or into a Firefox database on disk, and ask a SiteRegistration. The order of calls is
 * OpenUrlHistory once, then RefreshUrlHistory to add records, with ClearUrlHistory before it where
 * old records must go. FindVisitedSite then answers for a domain, and RegistrationSiteOf takes
 * that domain from the From field of a header. An empty string means that no visited site was
 * found.
 */
#include "lists/site_registration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "core/options.h"
#include "platform/browser_history.h"
#include "platform/user_interface.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

using ::testing::IsEmpty;

// A history whose answers the tests set through its public fields, even after a SiteRegistration
// has been built on it. `available` decides only what open() returns; readVisits does not look at
// it, so a caller that ignores a failed open() would still receive visits.
class FakeBrowserHistory final : public BrowserHistory {
  public:
    bool open() override {
        ++openCalls;
        return available;
    }
    // The day limit is recorded but not applied: older visits are returned as well. Tests of the
    // history depth therefore check the filtering done by SiteRegistration itself.
    std::optional<std::vector<BrowserVisit>> readVisits(DayNumber notBefore) override {
        lastNotBefore = notBefore;
        if (failEnumeration) {
            return std::nullopt;
        }
        return visits;
    }

    bool available = true;
    bool failEnumeration = false;
    int openCalls = 0;
    // Starts at -1, which no real day gives, so a test can tell that readVisits was called.
    DayNumber lastNotBefore = -1;
    std::vector<BrowserVisit> visits;
};

class SiteRegistrationTest : public ::testing::Test {
  protected:
    SiteRegistrationTest() {
        // Auto detection has to be on, since RegistrationSiteOf answers with an empty string when
        // it is off. A depth of 2 accepts visits from midnight two days ago onwards.
        m_options.incoming.EnableAutoDetect = true;
        m_options.incoming.AutoDetectHistoryDepth = 2;
    }

    // Loads `visits` into the history list as a mail check does.
    void refresh(std::vector<BrowserVisit> visits) {
        m_browser.visits = std::move(visits);
        m_sites.OpenUrlHistory();
        // RefreshUrlHistory appends, so without this call the records of an earlier case would
        // stay and could answer for the next one. Opening again in each round is harmless, as only
        // the first call connects.
        m_sites.ClearUrlHistory();
        m_sites.RefreshUrlHistory();
    }

    // Day numbers count whole days, with the time of day as the fraction: kToday - 1 + 0.5 is noon
    // yesterday.
    static constexpr DayNumber kToday = 46368;  // 2026-12-12, midnight

    test::TempDataDir m_data;
    Options m_options;
    ScriptedUserInterface m_ui;
    FakeBrowserHistory m_browser;
    SiteRegistration m_sites{m_browser, m_data.dir(), m_options, m_ui};
};

TEST(UrlRecordTest, TakesTheHostOutOfTheUrl) {
    struct Case {
        std::string url;
        std::optional<std::string> host;  // nullopt: the URL is not taken
        // Empty when the host has no www label to drop. "www2.mirror.example" gives
        // "mirror.example", while a bare "www" gives nothing.
        std::string hostWithoutWww;
    };
    const std::vector<Case> cases = {
        {"http://www.shop.example/account/confirm", "www.shop.example", "shop.example"},
        {"https://shop.example/", "shop.example", ""},
        {"https://shop.example?ref=1", "shop.example", ""},
        {"https://shop.example", "shop.example", ""},
        {"http://user@shop.example:8080/x", "user@shop.example:8080", ""},
        {"view-source:https://src.example/", "src.example", ""},
        {"https://a.example/?next=http://b.example/", "b.example", ""},
        {"http://www2.mirror.example/", "www2.mirror.example", "mirror.example"},
        {"http://www/", "www", ""},
        {"http://127.0.0.1/admin", "", ""},
        {"http://LocalHost/", "", ""},
        {"http://localhost:8080/", "localhost:8080", ""},
        {"ftp://files.example/", std::nullopt, ""},
        {"file:///home/user/page.html", std::nullopt, ""},
        {"about:blank", std::nullopt, ""},
        {std::string(1000, 'x') + "http://late.example/", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        // Only the start of the URL goes into the trace, because one case is longer than 1000
        // characters.
        SCOPED_TRACE(c.url.substr(0, 60));
        const auto record = MakeUrlRecord(BrowserVisit{c.url, "Title", 46000.25});
        // Stops the test on a mismatch, so that `*c.host` below is read only when the case has a
        // host.
        ASSERT_EQ(record.has_value(), c.host.has_value());
        if (record) {
            EXPECT_EQ(record->Host, *c.host);
            EXPECT_EQ(record->HostWithoutWww, c.hostWithoutWww);
            EXPECT_EQ(record->URL, c.url);
            EXPECT_EQ(record->Title, "Title");
            EXPECT_EQ(record->LastVisited, 46000.25);
        }
    }
}

TEST(UrlRecordTest, CutsLongUrlsAndTitles) {
    // The address has 21 characters before the filler, 2021 in all, and is cut to 1000. The host
    // ends well before the cut and stays whole. The title is cut to the same length.
    const std::string url = "https://long.example/" + std::string(2000, 'p');
    const auto record = MakeUrlRecord(BrowserVisit{url, std::string(1500, 't'), 1});
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->URL, url.substr(0, 1000));
    EXPECT_EQ(record->Title.size(), 1000u);
    EXPECT_EQ(record->Host, "long.example");
}

TEST_F(SiteRegistrationTest, FindsTheVisitedSiteAMailDomainBelongsTo) {
    m_sites.TakeUrlLists({"www.excluded.example\r\nblocked.example\r\n", "accounts\r\nmail\r\n"});
    // With a depth of 2 the limit is kToday - 2. "old.example" lies at kToday - 2.1 and is too
    // old, while "edge.example" at kToday - 1.9999 still counts.
    refresh({
        {"http://www.shop.example/register", "Shop", kToday - 1 + 0.5},
        {"https://accounts.forum.example/login", "Forum", kToday + 0.1},
        {"https://www.mail.portal.example/", "Portal", kToday + 0.1},
        {"http://www.excluded.example/", "", kToday + 0.1},
        {"http://blocked.example/", "", kToday + 0.1},
        {"http://old.example/", "", kToday - 3 + 0.9},
        {"http://edge.example/", "", kToday - 2 + 0.0001},
        {"http://127.0.0.1/", "", kToday + 0.1},
        {"http://LOCALHOST/", "", kToday + 0.1},
        {"http://lower.example/", "", kToday + 0.1},
        {"ftp://ftp.example/", "", kToday + 0.1},
    });

    struct Case {
        std::string domain;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"shop.example", "shop.example"},  // through the host without www
        {"www.shop.example", "www.shop.example"},
        {"forum.example", "accounts.forum.example"},  // through a prefix
        {"portal.example", "mail.portal.example"},    // prefix, host without www
        {"accounts.forum.example", "accounts.forum.example"},
        {"sub.shop.example", ""},  // no suffix matching
        {"example", ""},
        {"excluded.example", ""},
        {"www.excluded.example", ""},
        {"blocked.example", ""},
        {"old.example", ""},               // three days ago, depth 2
        {"edge.example", "edge.example"},  // just after midnight two days ago
        {"127.0.0.1", ""},
        {"localhost", ""},
        {"", ""},
        {"ftp.example", ""},
        {"LOWER.EXAMPLE", "lower.example"},  // letter case does not matter
        {"Forum.Example", "accounts.forum.example"},
        {"Shop.Example", "shop.example"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.domain);
        EXPECT_EQ(m_sites.FindVisitedSite(c.domain, kToday), c.expected);
    }
}

TEST_F(SiteRegistrationTest, ExclusionsApplyWhateverTheLetterCaseOfTheHost) {
    m_sites.TakeUrlLists({"bank.example\r\n", ""});
    // The exclusion is stored in lower case while the browser reports the host in mixed case, so
    // the comparison has to ignore case. Otherwise the excluded bank would be found.
    refresh({{"https://WWW.Bank.Example/", "", kToday}});
    EXPECT_EQ(m_sites.FindVisitedSite("bank.example", kToday), "");
}

TEST_F(SiteRegistrationTest, HistoryDepthCountsWholeDaysBackFromMidnight) {
    struct Case {
        int depth;
        DayNumber visited;
        bool found;
    };
    // The limit is today's midnight minus the depth, and the limit itself counts: depth 1 accepts
    // kToday - 1 but not kToday - 1.5. Depth 0 leaves only today. A visit later than the day
    // passed in, such as kToday + 0.999, is accepted.
    const std::vector<Case> cases = {
        {0, kToday, true},         {0, kToday - 0.0001, false}, {1, kToday - 1, true},
        {1, kToday - 1.5, false},  {5, kToday - 4.99, true},    {5, kToday - 5.01, false},
        {2, kToday + 0.999, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("depth " + std::to_string(c.depth) + " visited " +
                     std::to_string(c.visited - kToday));
        // Changed after m_sites was built: the depth has to be read when the history is used, not
        // stored at construction.
        m_options.incoming.AutoDetectHistoryDepth = c.depth;
        refresh({{"http://site.example/", "", c.visited}});
        EXPECT_EQ(m_sites.FindVisitedSite("site.example", kToday), c.found ? "site.example" : "");
    }
}

TEST_F(SiteRegistrationTest, FirstMatchingEntryInTheBrowsersOrderAnswers) {
    refresh({{"http://www.news.example/", "", kToday}, {"http://news.example/", "", kToday}});
    EXPECT_EQ(m_sites.FindVisitedSite("news.example", kToday), "news.example");
    // The first record, "news.example", does not match the longer domain, so the search must go on
    // to the second one, whose full host does.
    refresh({{"http://news.example/", "", kToday}, {"http://www.news.example/", "", kToday}});
    EXPECT_EQ(m_sites.FindVisitedSite("www.news.example", kToday), "www.news.example");
}

TEST_F(SiteRegistrationTest, RegistrationSiteOfLooksAtTheSendersDomain) {
    refresh({{"https://www.shop.example/", "", kToday}});
    struct Case {
        const char* name;
        std::string header;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"plain sender", "From: Shop <noreply@shop.example>\r\nTo: me@home.example\r\n",
         "shop.example"},
        {"capital letters", "FROM: NOREPLY@SHOP.EXAMPLE\r\n", "shop.example"},
        {"sub-domain", "From: a@mail.shop.example\r\n", ""},
        {"only the recipient matches", "From: x@other.example\r\nTo: y@shop.example\r\n", ""},
        {"no address", "From: Shop Team\r\nSubject: shop.example\r\n", ""},
        {"no From field", "Subject: hello\r\nReply-To: a@shop.example\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m_sites.RegistrationSiteOf(c.header, kToday), c.expected);
    }

    // The header below would match the loaded visit, so the empty answer comes from the option
    // alone.
    m_options.incoming.EnableAutoDetect = false;
    EXPECT_EQ(m_sites.RegistrationSiteOf("From: noreply@shop.example\r\n", kToday), "");
}

TEST_F(SiteRegistrationTest, RefreshAppendsClearEmpties) {
    // The ftp visit gives no record, so each refresh adds one entry and two refreshes give two.
    m_browser.visits = {{"https://a.example/", "", kToday}, {"ftp://b.example/", "", kToday}};
    m_sites.OpenUrlHistory();
    m_sites.RefreshUrlHistory();
    m_sites.RefreshUrlHistory();
    const auto history = m_sites.history();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].Host, "a.example");
    EXPECT_EQ(history[1].Host, "a.example");
    // Visits that can no longer count are not asked for.
    EXPECT_LE(m_browser.lastNotBefore, todayDayNumber() - 2);
    // A value of zero or more shows that readVisits was called, since the field starts at -1.
    EXPECT_GE(m_browser.lastNotBefore, 0);

    m_sites.ClearUrlHistory();
    EXPECT_THAT(m_sites.history(), IsEmpty());
}

TEST_F(SiteRegistrationTest, UnavailableOrFailingHistoryEmptiesTheList) {
    m_browser.available = false;
    m_browser.visits = {{"https://a.example/", "", kToday}};
    m_sites.OpenUrlHistory();
    // The browser becomes available only after the first attempt. The second OpenUrlHistory must
    // not try again, so the history stays unavailable for this object and a refresh adds nothing.
    m_browser.available = true;
    m_sites.OpenUrlHistory();  // connects once per run
    EXPECT_EQ(m_browser.openCalls, 1);
    EXPECT_FALSE(m_sites.historyAvailable());
    m_sites.RefreshUrlHistory();
    EXPECT_THAT(m_sites.history(), IsEmpty());

    // A new pair of objects is needed here, because m_sites has already used up its one attempt to
    // connect.
    FakeBrowserHistory failing;
    SiteRegistration sites(failing, m_data.dir(), m_options, m_ui);
    failing.visits = {{"https://a.example/", "", kToday}};
    sites.OpenUrlHistory();
    sites.RefreshUrlHistory();
    ASSERT_EQ(sites.history().size(), 1u);
    // The read now fails after a good one. The record loaded before must go, so that a failing
    // browser does not leave outdated sites behind, and the user is told nothing.
    failing.failEnumeration = true;
    sites.RefreshUrlHistory();
    EXPECT_THAT(sites.history(), IsEmpty());
    EXPECT_EQ(sites.FindVisitedSite("a.example", kToday), "");
    EXPECT_THAT(m_ui.messages(), IsEmpty());
}

// The whole path from a browser profile on disk to the answer for a header.
class SiteRegistrationOnDiskTest : public ::testing::Test {
  protected:
    std::filesystem::path home() const { return m_data.root() / "home"; }

    // Adds one visit to the profile's database, creating the database at the first call. The URL
    // is placed straight into the SQL text, so it must hold no single quote. A failed ASSERT in
    // here ends only this helper, not the test that called it.
    void writeFirefoxVisit(const std::string& url, long long unixSeconds) {
        const auto file = home() / ".mozilla/firefox/k.default/places.sqlite";
        // SQLite creates a missing database file but not the directories above it. A second call
        // finds them in place and changes nothing.
        std::filesystem::create_directories(file.parent_path());
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        // IF NOT EXISTS lets a second call add its row to the same table. Firefox stores
        // last_visit_date in microseconds since 1970, hence the factor of a million on the
        // seconds.
        const std::string sql =
            "CREATE TABLE IF NOT EXISTS moz_places (id INTEGER PRIMARY KEY, url LONGVARCHAR,"
            " title LONGVARCHAR, rev_host LONGVARCHAR, visit_count INTEGER DEFAULT 0,"
            " hidden INTEGER DEFAULT 0 NOT NULL, typed INTEGER DEFAULT 0 NOT NULL,"
            " frecency INTEGER DEFAULT -1 NOT NULL, last_visit_date INTEGER, guid TEXT);"
            "INSERT INTO moz_places (url, title, last_visit_date) VALUES ('" +
            url + "', 't', " + std::to_string(unixSeconds * 1'000'000) + ");";
        // An EXPECT lets the helper go on after a failure, so the database is closed in either
        // case.
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

    test::TempDataDir m_data;
    Options m_options;
    ScriptedUserInterface m_ui;
};

TEST_F(SiteRegistrationOnDiskTest, FindsASiteVisitedInFirefox) {
    // The visits are placed relative to the real clock, because the RegistrationSiteOf calls below
    // pass no day of their own.
    const long long now = static_cast<long long>(std::time(nullptr));
    writeFirefoxVisit("https://www.recent.example/signup", now);
    // Ten days is 864,000 seconds. The options are left at their defaults here, so the test relies
    // on those having auto detection on and a depth that takes in today but not ten days ago.
    writeFirefoxVisit("https://stale.example/", now - 10 * 86400);

    LinuxBrowserHistory browser(home(), m_data.dir().temp());
    SiteRegistration sites(browser, m_data.dir(), m_options, m_ui);
    sites.OpenUrlHistory();
    sites.RefreshUrlHistory();
    EXPECT_EQ(sites.RegistrationSiteOf("From: robot@recent.example\r\n"), "recent.example");
    EXPECT_EQ(sites.RegistrationSiteOf("From: robot@stale.example\r\n"), "");
}

TEST_F(SiteRegistrationOnDiskTest, NoBrowserFindsNothingSilently) {
    // The home directory does not exist, which stands for a machine without a browser: the history
    // stays empty, the answer is empty and no message appears.
    LinuxBrowserHistory browser(m_data.root() / "no-such-home", m_data.dir().temp());
    SiteRegistration sites(browser, m_data.dir(), m_options, m_ui);
    sites.OpenUrlHistory();
    sites.RefreshUrlHistory();
    EXPECT_THAT(sites.history(), IsEmpty());
    EXPECT_EQ(sites.RegistrationSiteOf("From: robot@recent.example\r\n"), "");
    EXPECT_THAT(m_ui.messages(), IsEmpty());
}

}  // namespace
}  // namespace kestrova
