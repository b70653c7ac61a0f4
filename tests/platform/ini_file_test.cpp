/*
 * Checks reading, editing and saving of INI text. parse or load fills an IniFile, lookups ignore
 * the case of section and key names and treat sections whose names differ only in case as one, and
 * a write changes the line of its key or adds one, so comments and other keys survive. text()
 * gives the result with CR LF line ends, and a save keeps the previous file as a backup that load
 * can fall back on. Three tests share kMailOptions, so a change to that text shifts their expected
 * results together.
 */
#include "platform/ini_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

// The shape of an options file written by earlier versions: two spellings of one
// section, comments, a key before any section, LF-only line ends mixed in.
constexpr std::string_view kMailOptions =
    "; options of the mail check\r\n"
    "Stray=1\r\n"
    "[Incoming Mail]\r\n"
    "DeleteOthers=S\r\n"
    "ShellLife = 7 \r\n"
    "# a note\n"
    "\r\n"
    "[Outgoing mail]\r\n"
    "AutoAdd=2\r\n"
    "Quoted=\"  spaced  \"\r\n"
    "\r\n"
    "[Outgoing Mail]\r\n"
    "AutoAdd=0\r\n"
    "KeyInSubject=-1\r\n"
    "BadFlag=x\r\n"
    "Padded=01\r\n"
    "Trailing=1x\r\n"
    "Empty=\r\n"
    ";Commented=1\r\n";

TEST(IniFileTest, ReadsWithWindowsSemantics) {
    IniFile ini;
    ini.parse(kMailOptions);
    struct Case {
        const char* section;
        const char* key;
        const char* asString;  // with "<default>" as the default
        int asInt;             // with -99 as the default
        bool asBool;           // with true as the default
    };
    // Spaces around "=" and the value are dropped, and one pair of quotes is removed while the
    // spaces inside it stay. A present but empty value reads as "" rather than the string default,
    // yet as a number it gives the default, since it holds no digits.
    const std::vector<Case> cases = {
        {"Incoming Mail", "DeleteOthers", "S", -99, true},
        {"incoming mail", "deleteothers", "S", -99, true},
        {"INCOMING MAIL", "ShellLife", "7", 7, true},
        // Both spellings are one section; the first key in file order wins.
        {"Outgoing mail", "AutoAdd", "2", 2, true},
        {"Outgoing Mail", "AutoAdd", "2", 2, true},
        {"outgoing MAIL", "KeyInSubject", "-1", -1, true},
        {"Outgoing mail", "BadFlag", "x", -99, true},
        {"Outgoing mail", "Padded", "01", 1, true},
        {"Outgoing mail", "Trailing", "1x", -99, true},
        {"Outgoing mail", "Empty", "", -99, true},
        {"Outgoing mail", "Quoted", "  spaced  ", -99, true},
        {"Outgoing mail", "Commented", "<default>", -99, true},
        {"Outgoing mail", "Missing", "<default>", -99, true},
        {"No Such Section", "AutoAdd", "<default>", -99, true},
        {"Incoming Mail", "AutoAdd", "<default>", -99, true},
        {"Incoming Mail", "a note", "<default>", -99, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(ini.readString(c.section, c.key, "<default>"), c.asString);
        EXPECT_EQ(ini.readInt(c.section, c.key, -99), c.asInt);
        EXPECT_EQ(ini.readBool(c.section, c.key, true), c.asBool);
    }
}

TEST(IniFileTest, FlagsAreAnyNonZeroWholeNumber) {
    struct Case {
        const char* value;
        bool defaultValue;
        bool expected;
    };
    // The value is parsed as a whole number first: "00" is 0 and so false, and -1 is true. What
    // does not parse, such as "x", "1.0" or even "true", gives the default.
    const std::vector<Case> cases = {
        {"1", false, true},   {"0", true, false},    {"2", false, true},     {"-1", false, true},
        {" 0 ", true, false}, {"00", true, false},   {"x", false, false},    {"x", true, true},
        {"", true, true},     {"1.0", false, false}, {"true", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.value + "\" default " +
                     (c.defaultValue ? "true" : "false"));
        IniFile ini;
        ini.parse(std::string("[General]\r\nFlag=") + c.value + "\r\n");
        EXPECT_EQ(ini.readBool("General", "Flag", c.defaultValue), c.expected);
    }
}

TEST(IniFileTest, WholeNumbers) {
    struct Case {
        const char* text;
        bool ok;
        int value;
    };
    // The lowest int is written as -2147483647 - 1 because 2147483648 by itself does not fit a
    // 32-bit int. One step past either end is refused rather than wrapped or clamped.
    const std::vector<Case> cases = {
        {"0", true, 0},
        {"01", true, 1},
        {" 42 ", true, 42},
        {"\t-7", true, -7},
        {"+5", true, 5},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"", false, 0},
        {" ", false, 0},
        {"-", false, 0},
        {"1x", false, 0},
        {"1 2", false, 0},
        {"0x10", false, 0},
        {"1.5", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        // 12345 stands in for a caller's preset value; a failed parse must leave it untouched.
        int value = 12345;
        EXPECT_EQ(parseWholeNumber(c.text, value), c.ok);
        EXPECT_EQ(value, c.ok ? c.value : 12345);
    }
}

TEST(IniFileTest, WritingTouchesOnlyTheWrittenKeys) {
    IniFile ini;
    ini.parse(kMailOptions);
    // A write looks for the key under both spellings of the section before adding it, and the
    // file's own spelling of the key stays: KeyInSubject=0.
    ini.writeString("outgoing mail", "KEYINSUBJECT", "0");  // lives in the second spelling
    ini.writeInt("Incoming Mail", "ShellLife", 14);
    ini.writeBool("Incoming Mail", "NewFlag", true);     // appended after the last key
    ini.writeString("Outgoing Mail", "NewText", "a b");  // first section of that name
    ini.writeInt("Security", "Level", 3);                // new section at the end

    // The rewritten ShellLife line loses its spaces around "=", and new keys go in directly after
    // the last key of their section, ahead of a comment or blank line. The LF line end after the
    // note comes out as CR LF.
    EXPECT_EQ(ini.text(),
              "; options of the mail check\r\n"
              "Stray=1\r\n"
              "[Incoming Mail]\r\n"
              "DeleteOthers=S\r\n"
              "ShellLife=14\r\n"
              "NewFlag=1\r\n"
              "# a note\r\n"
              "\r\n"
              "[Outgoing mail]\r\n"
              "AutoAdd=2\r\n"
              "Quoted=\"  spaced  \"\r\n"
              "NewText=a b\r\n"
              "\r\n"
              "[Outgoing Mail]\r\n"
              "AutoAdd=0\r\n"
              "KeyInSubject=0\r\n"
              "BadFlag=x\r\n"
              "Padded=01\r\n"
              "Trailing=1x\r\n"
              "Empty=\r\n"
              ";Commented=1\r\n"
              "\r\n"
              "[Security]\r\n"
              "Level=3\r\n");
    EXPECT_EQ(ini.readInt("OUTGOING MAIL", "keyinsubject", -1), 0);
    EXPECT_EQ(ini.readString("Outgoing mail", "NewText", ""), "a b");
}

TEST(IniFileTest, WritingIntoAnEmptyFile) {
    IniFile ini;
    ini.writeBool("General", "FirstRun", false);
    ini.writeString("General", "LegacyCodePage", "windows-1251");
    EXPECT_EQ(ini.text(), "[General]\r\nFirstRun=0\r\nLegacyCodePage=windows-1251\r\n");
}

TEST(IniFileTest, SectionsAndErasing) {
    IniFile ini;
    ini.parse(kMailOptions);
    // Two spellings give one entry, under the spelling met first. The key before the first section
    // adds no nameless section.
    EXPECT_EQ(ini.sections(), (std::vector<std::string>{"Incoming Mail", "Outgoing mail"}));
    EXPECT_TRUE(ini.hasSection("OUTGOING MAIL"));
    EXPECT_TRUE(ini.hasKey("outgoing mail", "padded"));
    EXPECT_FALSE(ini.hasKey("outgoing mail", "Commented"));

    // Erasing must take both spellings; leaving the second would bring its AutoAdd=0 into view,
    // which AutoAdd=2 had hidden.
    ini.eraseSection("outgoing mail");
    EXPECT_FALSE(ini.hasSection("Outgoing mail"));
    EXPECT_FALSE(ini.hasKey("Outgoing Mail", "AutoAdd"));
    EXPECT_EQ(ini.readString("Incoming Mail", "DeleteOthers", ""), "S");
}

TEST(IniFileTest, ByteOrderMarkAndLegacyLines) {
    IniFile ini;
    // The mark has to be dropped before the first line is read, or that line would not start with
    // a bracket. The name is in windows-1251 bytes and is decoded without a code page being
    // passed.
    ini.parse("\xEF\xBB\xBF[Account1]\nFromName=\xC8\xE2\xE0\xED\n");
    EXPECT_TRUE(ini.hasSection("Account1"));
    EXPECT_EQ(ini.readString("Account1", "FromName", ""), "Иван");

    // A file that got its mark twice reads the same before and after it is saved.
    IniFile twice;
    twice.parse("\xEF\xBB\xBF\xEF\xBB\xBF[Account1]\nName=x\n");
    EXPECT_TRUE(twice.hasSection("Account1"));
    EXPECT_EQ(twice.text(), "[Account1]\r\nName=x\r\n");
}

TEST(IniFileTest, FileRoundTrip) {
    test::TempDataDir dir;
    const auto file = dir.path("Accounts.ini");

    IniFile missing;
    // A missing file counts as a successful load of an empty one, so a caller needs no check of
    // its own before the file first exists.
    EXPECT_TRUE(missing.load(file));
    EXPECT_TRUE(missing.sections().empty());

    dir.write("Accounts.ini", "; keep me\n[Account0]\nName=first\n");
    IniFile ini;
    ASSERT_TRUE(ini.load(file));
    ini.writeString("Account0", "Name", "second");
    ASSERT_TRUE(ini.save(file, 0600));
    EXPECT_EQ(dir.read("Accounts.ini"), "; keep me\r\n[Account0]\r\nName=second\r\n");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A crash between the renames leaves only the backup; it is what loads.
    std::filesystem::remove(file);
    IniFile fromBackup;
    ASSERT_TRUE(fromBackup.load(file));
    EXPECT_EQ(fromBackup.readString("Account0", "Name", ""), "first");
}

TEST(IniFileTest, UnreadableFileFailsToLoad) {
    test::TempDataDir dir;
    // A directory under the file's name exists but cannot be read as a file; that must be an
    // error, not the empty result of a missing file.
    std::filesystem::create_directory(dir.path("Kestrova.ini"));
    IniFile ini;
    EXPECT_FALSE(ini.load(dir.path("Kestrova.ini")));
    EXPECT_FALSE(ini.error().empty());
}

}  // namespace
}  // namespace kestrova
