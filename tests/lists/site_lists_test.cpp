/*
 * Checks how the lists of excluded sites and host prefixes are cleaned, split into lines, read
 * from disk, edited as text and written back. The first tests call the free functions directly;
 * the others drive a SiteRegistration over a temporary data directory. There, text passes through
 * TakeUrlLists into the lists in memory, SaveUrlLists writes them to the .dat files, and the two
 * Load calls bring them back. The scripted user interface collects messages, so a test can tell a
 * silent outcome from a reported one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/options.h"
#include "lists/site_registration.h"
#include "lists/url_lists.h"
#include "platform/browser_history.h"
#include "platform/user_interface.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The constructor of SiteRegistration needs a browser history, but these tests read no visits. The
// `{}` returned by readVisits is an empty optional, the sign of a failed read, and not an empty
// vector.
class NoBrowserHistory final : public BrowserHistory {
  public:
    bool open() override { return false; }
    std::optional<std::vector<BrowserVisit>> readVisits(DayNumber) override { return {}; }
};

TEST(UrlListNormalizeTest, CleansEveryEntryAndSorts) {
    struct Case {
        const char* name;
        std::vector<std::string> entries;
        std::vector<std::string> expected;
    };
    // A www label goes up to and including its dot, so "www2.mirror.example" gives
    // "mirror.example", while "www" has no dot and stays. The name ends at the first comma, blank
    // or control character: ",x" leaves nothing and is removed. One literal is split after "\x01"
    // because the letters "ba" that follow are hexadecimal digits and would become part of the
    // escape.
    const std::vector<Case> cases = {
        {"trimmed and lower-cased", {"  Shop.EXAMPLE\t"}, {"shop.example"}},
        {"leading www label dropped", {"www.bank.example"}, {"bank.example"}},
        {"www alone stays", {"www"}, {"www"}},
        {"www after upper case", {"WWW.Bank.Example"}, {"bank.example"}},
        {"anything beginning with www", {"www2.mirror.example"}, {"mirror.example"}},
        {"www labels dropped until none is left",
         {"www.www2.mirror.example", "www.\x01www.x"},
         {"mirror.example", "x"}},
        {"host, comma and remark", {"Bank.Example, my bank"}, {"bank.example"}},
        {"host and remark", {"bank.example my bank"}, {"bank.example"}},
        {"comma without blank", {"mail,news"}, {"mail"}},
        {"control characters before a remark",
         {"bank.example\x01 my bank", "mail\x02\x03,news"},
         {"bank.example", "mail"}},
        {"control character after the www label",
         {"www.\x01"
          "bank.example"},
         {"bank.example"}},
        {"blank entries removed", {"", "   ", "\t", ",x", "a.example"}, {"a.example"}},
        {"sorted", {"news", "Accounts", "mail"}, {"accounts", "mail", "news"}},
        {"duplicates kept", {"b", "B"}, {"b", "b"}},
        {"Cyrillic lower-cased", {"ПРИМЕР.РФ"}, {"пример.рф"}},
        {"Cyrillic Io lower-cased", {"ЁЖ.рф"}, {"ёж.рф"}},
        {"Latin-1 lower-cased", {"CAFÉ.example"}, {"café.example"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // NormalizeUrlList changes the vector in place, so it works on a copy of the constant
        // case.
        auto entries = c.entries;
        NormalizeUrlList(entries);
        EXPECT_EQ(entries, c.expected);
    }
}

TEST(UrlListTextTest, SplitsNonBlankLinesOfAnyLineEnd) {
    // The text mixes CRLF, a lone LF and a lone CR. The empty line after "a" and the line of two
    // blanks after "c" give no entries.
    EXPECT_THAT(SplitUrlListText("a\r\n\r\nb\nc\r  \r\nd"), ElementsAre("a", "b", "c", "d"));
    EXPECT_THAT(SplitUrlListText(""), IsEmpty());
    // The last line gets its line end too, so an empty list composes to an empty text and not to a
    // lone line end.
    EXPECT_EQ(ComposeUrlListText({"a", "b"}), "a\r\nb\r\n");
    EXPECT_EQ(ComposeUrlListText({}), "");
}

class SiteListsTest : public ::testing::Test {
  protected:
    std::string exclusionsFile() const { return m_data.path("UrlExclusions.dat").string(); }

    // The order of these members matters: m_sites is built from the four above it, and members are
    // initialised in the order of declaration.
    test::TempDataDir m_data;
    Options m_options;
    ScriptedUserInterface m_ui;
    NoBrowserHistory m_browser;
    SiteRegistration m_sites{m_browser, m_data.dir(), m_options, m_ui};
};

TEST_F(SiteListsTest, MissingFilesGiveEmptyListsSilently) {
    // The lists start filled, so finding them empty later proves that loading a missing file
    // replaces the old entries and still counts as success.
    m_sites.TakeUrlLists({"x.example", "mail"});
    EXPECT_TRUE(m_sites.LoadUrlExclusions());
    EXPECT_TRUE(m_sites.LoadUrlPrefixes());
    EXPECT_THAT(m_sites.exclusions(), IsEmpty());
    EXPECT_THAT(m_sites.prefixes(), IsEmpty());
    EXPECT_THAT(m_ui.messages(), IsEmpty());
}

TEST_F(SiteListsTest, LoadNormalisesWhatTheFilesHold) {
    m_data.write("UrlExclusions.dat",
                 "www.Bank.example, my bank\r\nshop.example\r\n\r\n  \r\n"
                 "\xCF\xD0\xC8\xCC\xC5\xD0.\xD0\xD4\r\n");  // windows-1251
    // Lone LF line ends and a last line without one are accepted. "www" has no dot after it, so it
    // survives as a prefix, and the list comes back sorted.
    m_data.write("UrlPrefixes.dat", "mail\nwww\naccounts");
    EXPECT_TRUE(m_sites.LoadUrlExclusions());
    EXPECT_TRUE(m_sites.LoadUrlPrefixes());
    EXPECT_THAT(m_sites.exclusions(), ElementsAre("bank.example", "shop.example", "пример.рф"));
    EXPECT_THAT(m_sites.prefixes(), ElementsAre("accounts", "mail", "www"));
    EXPECT_THAT(m_ui.messages(), IsEmpty());
}

TEST_F(SiteListsTest, LoadFallsBackToTheBackupOfAnEmptiedFile) {
    m_data.write("UrlExclusions.dat", "");
    // The .dat file exists but is empty, so the entries have to come from the .bak file beside it.
    m_data.write("UrlExclusions.bak", "saved.example\r\n");
    EXPECT_TRUE(m_sites.LoadUrlExclusions());
    EXPECT_THAT(m_sites.exclusions(), ElementsAre("saved.example"));
}

TEST_F(SiteListsTest, UnreadableFileLeavesTheListEmptyWithItsMessage) {
    m_data.write("UrlPrefixes.dat", "mail\r\n");
    m_sites.TakeUrlLists({"keep.example", ""});
    // A directory under the file's name makes the path exist yet impossible to read as a file,
    // which unlike a missing file is an error. The failed load must also drop "keep.example", and
    // must not stop the prefixes from loading.
    std::filesystem::create_directory(m_data.path("UrlExclusions.dat"));

    EXPECT_FALSE(m_sites.LoadUrlExclusions());
    EXPECT_TRUE(m_sites.LoadUrlPrefixes());
    EXPECT_THAT(m_sites.exclusions(), IsEmpty());
    EXPECT_THAT(m_sites.prefixes(), ElementsAre("mail"));
    const auto messages = m_ui.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, MessageIcon::Error);
    EXPECT_THAT(messages[0].text, ::testing::StartsWith("Error loading url exclusions list from "
                                                        "file: " +
                                                        exclusionsFile() + "\r\n"));
    // Something has to follow the fixed text and the path: the message carries a reason after its
    // first line.
    EXPECT_GT(messages[0].text.size(),
              ("Error loading url exclusions list from file: " + exclusionsFile() + "\r\n").size());
}

TEST_F(SiteListsTest, TakeSaveLoadShowRoundTrip) {
    m_sites.TakeUrlLists({"Shop.example\r\nwww.bank.example , bank\r\n\r\n", "news\r\nmail\r\n"});
    EXPECT_TRUE(m_sites.SaveUrlLists());
    EXPECT_EQ(m_data.read("UrlExclusions.dat"), "bank.example\r\nshop.example\r\n");
    EXPECT_EQ(m_data.read("UrlPrefixes.dat"), "mail\r\nnews\r\n");

    // A second object over the same directory has nothing in memory, so what it shows can only
    // come from the saved files.
    SiteRegistration reloaded(m_browser, m_data.dir(), m_options, m_ui);
    EXPECT_TRUE(reloaded.LoadUrlExclusions());
    EXPECT_TRUE(reloaded.LoadUrlPrefixes());
    const auto shown = reloaded.ShowUrlLists();
    EXPECT_EQ(shown.exclusions, "bank.example\r\nshop.example\r\n");
    EXPECT_EQ(shown.prefixes, "mail\r\nnews\r\n");

    // A second save keeps the previous file as the backup.
    m_sites.TakeUrlLists({"", "mail"});
    EXPECT_TRUE(m_sites.SaveUrlLists());
    EXPECT_EQ(m_data.read("UrlExclusions.dat"), "");
    EXPECT_EQ(m_data.read("UrlPrefixes.dat"), "mail\r\n");
    EXPECT_EQ(m_data.read("UrlPrefixes.bak"), "mail\r\nnews\r\n");
    EXPECT_THAT(m_ui.messages(), IsEmpty());
}

TEST_F(SiteListsTest, FailedSaveReportsAndKeepsTheLists) {
    // The directory is never created, so neither file can be written. Both are still attempted,
    // which gives two messages, and the lists in memory keep their entries.
    const DataDirectory gone(m_data.root() / "no-such-directory");
    SiteRegistration sites(m_browser, gone, m_options, m_ui);
    sites.TakeUrlLists({"a.example", "mail"});
    EXPECT_FALSE(sites.SaveUrlLists());
    EXPECT_THAT(sites.exclusions(), ElementsAre("a.example"));
    EXPECT_THAT(sites.prefixes(), ElementsAre("mail"));
    const auto messages = m_ui.messages();
    ASSERT_EQ(messages.size(), 2u);  // one per file
    for (const auto& message : messages) {
        EXPECT_EQ(message.icon, MessageIcon::Error);
        EXPECT_FALSE(message.text.empty());
    }
}

}  // namespace
}  // namespace kestrova
