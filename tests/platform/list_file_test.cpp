/*
 * Checks list files, made of a version line followed by tab-separated records. Reading falls back
 * to the backup, splits lines at CR LF, LF or CR, converts each line to UTF-8 by itself and leaves
 * the splitting at tabs to fields(). composeListFile goes the other way, and saveFileAtomically
 * stores its text, which the reader then takes back in.
 */
#include "platform/list_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file_io.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

TEST(ListFileTest, ReadsRecordsAfterTheVersionLine) {
    struct Case {
        const char* name;
        std::string content;
    };
    const std::vector<Case> cases = {
        {"CR LF", "1.0.0.7\r\nKEY000001\tfamily\r\n\r\nKEY000002\tfriends\r\n"},
        {"LF", "1.0.0.7\nKEY000001\tfamily\n\nKEY000002\tfriends\n"},
        {"mixed, no final line end", "1.0.0.7\r\nKEY000001\tfamily\n\r\nKEY000002\tfriends"},
        {"lone CR", "1.0.0.7\rKEY000001\tfamily\r\rKEY000002\tfriends\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDataDir dir;
        dir.write("Keys.dat", c.content);
        const auto list = readListFile(dir.path("Keys.dat"));
        ASSERT_TRUE(list.opened);
        EXPECT_EQ(list.version, "1.0.0.7");
        ASSERT_EQ(list.records.size(), 3u);
        EXPECT_EQ(list.records[0].number, 2);
        EXPECT_EQ(list.records[0].fields(), (std::vector<std::string>{"KEY000001", "family"}));
        EXPECT_EQ(list.records[1].number, 3);
        EXPECT_EQ(list.records[1].text, "");
        EXPECT_EQ(list.records[2].number, 4);
        EXPECT_EQ(list.records[2].text, "KEY000002\tfriends");
    }
}

TEST(ListFileTest, LegacyLinesAreConvertedOneByOne) {
    test::TempDataDir dir;
    // The first record is in windows-1251, the second in UTF-8. Converting the file as a whole
    // with one code page would garble one of them.
    dir.write("Known.dat",
              "1.0.0.7\r\nivan@example.ru\t\xC8\xE2\xE0\xED\r\npetr@example.ru\tПётр\r\n");
    const auto list = readListFile(dir.path("Known.dat"));
    ASSERT_EQ(list.records.size(), 2u);
    EXPECT_EQ(list.records[0].fields()[1], "Иван");
    EXPECT_EQ(list.records[1].fields()[1], "Пётр");

    const auto koi = readListFile(dir.path("Known.dat"), "KOI8-R");
    EXPECT_NE(koi.records[0].fields()[1], "Иван");
    EXPECT_TRUE(isValidUtf8(koi.records[0].text));
}

TEST(ListFileTest, MissingFileIsReportedAndBackupIsUsed) {
    test::TempDataDir dir;
    const auto missing = readListFile(dir.path("BlockList.dat"));
    EXPECT_FALSE(missing.opened);
    EXPECT_FALSE(missing.error.empty());
    EXPECT_TRUE(missing.records.empty());

    dir.write("BlockList.dat", "");
    dir.write("BlockList.bak", "1.0.0.6\r\nspam@example.com\r\n");
    const auto fromBackup = readListFile(dir.path("BlockList.dat"));
    ASSERT_TRUE(fromBackup.opened);
    EXPECT_EQ(fromBackup.version, "1.0.0.6");
    ASSERT_EQ(fromBackup.records.size(), 1u);
    EXPECT_EQ(fromBackup.records[0].text, "spam@example.com");
}

TEST(ListFileTest, ComposeWritesCrLfAndReadsBack) {
    const std::vector<std::vector<std::string>> records = {
        {"KEY123456", "Permanent", "", "friends"},
        {},
        {"Иван"},
    };
    const std::string text = composeListFile("1.2.3.4", records);
    EXPECT_EQ(text, "1.2.3.4\r\nKEY123456\tPermanent\t\tfriends\r\n\r\nИван\r\n");

    test::TempDataDir dir;
    ASSERT_TRUE(saveFileAtomically(dir.path("Keys.dat"), text).ok);
    const auto list = readListFile(dir.path("Keys.dat"));
    // Record 1 is counted but not compared: an empty list is written as an empty line, and that
    // reads back as one empty field, not none.
    ASSERT_EQ(list.records.size(), 3u);
    EXPECT_EQ(list.records[0].fields(), records[0]);
    EXPECT_EQ(list.records[2].fields(), records[2]);
}

TEST(ListFileTest, SplitTabs) {
    struct Case {
        const char* line;
        std::vector<std::string> fields;
    };
    // A line with n tabs gives n + 1 fields, so the three tabs in the fourth row give four, two of
    // them empty.
    const std::vector<Case> cases = {
        {"a\tb", {"a", "b"}},
        {"", {""}},
        {"\t", {"", ""}},
        {"a\t\tb\t", {"a", "", "b", ""}},
        {"one field with spaces", {"one field with spaces"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(splitTabs(c.line), c.fields);
    }
}

}  // namespace
}  // namespace kestrova
