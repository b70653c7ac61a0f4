/*
 * Checks the file layer: saving through a temporary with a backup, reading with fallback to that
 * backup, creating files under names not yet taken, and the UTF-8 helpers. A save of NAME writes
 * NAME.tmp, removes the old backup, renames NAME to the backup and then NAME.tmp to NAME; the
 * reading side relies on that order, since a break between the renames leaves the old text in the
 * backup. The file tests work on real files in a temporary directory and force failures through
 * FileFaultHooks or StorageFaultGuard. The text helpers are tested with plain strings.
 */
#include "platform/file_io.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

class AtomicSaveTest : public ::testing::Test {
  protected:
    // Returns nullopt for a missing file, so an expectation can tell it from an existing empty
    // one.
    std::optional<std::string> content(const std::string& name) const {
        if (!m_dir.exists(name)) {
            return std::nullopt;
        }
        return m_dir.read(name);
    }

    test::TempDataDir m_dir;
};

TEST_F(AtomicSaveTest, FirstSaveCreatesFileWithoutLeftovers) {
    const auto result = saveFileAtomically(m_dir.path("Keys.dat"), "new\r\n");
    EXPECT_TRUE(result.ok);
    EXPECT_FALSE(result.backupFailed);
    EXPECT_EQ(content("Keys.dat"), "new\r\n");
    EXPECT_FALSE(m_dir.exists("Keys.dat.tmp"));
    EXPECT_FALSE(m_dir.exists("Keys.bak"));
}

TEST_F(AtomicSaveTest, SaveKeepsPreviousFileAsBackup) {
    m_dir.write("Keys.dat", "old");
    m_dir.write("Keys.bak", "older");
    const auto result = saveFileAtomically(m_dir.path("Keys.dat"), "new");
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(content("Keys.dat"), "new");
    EXPECT_EQ(content("Keys.bak"), "old");
    EXPECT_FALSE(m_dir.exists("Keys.dat.tmp"));
}

TEST_F(AtomicSaveTest, StaleTemporaryFromACrashIsReplaced) {
    m_dir.write("Keys.dat", "old");
    // This text is longer than "new", so its tail would survive in the saved file if the temporary
    // were reopened without being truncated.
    m_dir.write("Keys.dat.tmp", "half written garbage that is longer than the new text");
    ASSERT_TRUE(saveFileAtomically(m_dir.path("Keys.dat"), "new").ok);
    EXPECT_EQ(content("Keys.dat"), "new");
    EXPECT_FALSE(m_dir.exists("Keys.dat.tmp"));
}

TEST_F(AtomicSaveTest, NewFileGetsTheRequestedMode) {
    ASSERT_TRUE(saveFileAtomically(m_dir.path("Accounts.ini"), "x", 0600).ok);
    struct stat info {};
    ASSERT_EQ(::stat(m_dir.path("Accounts.ini").c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries. 0600 has no group or other
    // bits, so a common umask such as 022 does not alter it.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Each step of the save fails in turn; whatever happens, NAME (or, while it is being
// replaced, its backup) holds a whole file and no temporary is left behind.
TEST_F(AtomicSaveTest, SimulatedFailureAtEachStep) {
    enum class Step { Write, RemoveBackup, RenameToBackup, RenameToName };
    struct Case {
        const char* name;
        Step step;
        bool ok;
        bool backupFailed;
        const char* file;
        std::optional<std::string> backup;
    };
    // When NAME cannot become the backup, "older" has already been removed, so no backup remains
    // although the save succeeds. When the last rename fails, putting the old file back uses up
    // the backup, so that is missing too.
    const std::vector<Case> cases = {
        // Nothing is touched when the new text cannot be written.
        {"write of NAME.tmp fails", Step::Write, false, false, "old", "older"},
        // The save goes on without a fresh backup; the old backup stays as it was.
        {"old backup cannot be removed", Step::RemoveBackup, true, true, "new", "older"},
        {"NAME cannot become the backup", Step::RenameToBackup, true, true, "new", std::nullopt},
        // The backup is renamed back, so the old file is NAME again.
        {"NAME.tmp cannot become NAME", Step::RenameToName, false, false, "old", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDataDir dir;
        dir.write("Known.dat", "old");
        dir.write("Known.bak", "older");
        const auto file = dir.path("Known.dat");
        const auto backup = backupPathOf(file);

        FileFaultHooks hooks;
        // Each hook returns true to make its step fail. The lambdas hold references to c, file and
        // backup, so they must not outlive this pass of the loop.
        hooks.failWrite = [&](const std::filesystem::path&) { return c.step == Step::Write; };
        hooks.failRemoveBackup = [&](const std::filesystem::path& path) {
            EXPECT_EQ(path, backup);
            return c.step == Step::RemoveBackup;
        };
        // Both renames ask the same hook, so the target path tells them apart. It would also
        // refuse a rename onto NAME that restores the backup, so the expected "old" in the last
        // row requires that the restoring step is not stopped by it.
        hooks.failRename = [&](const std::filesystem::path& target) {
            return (c.step == Step::RenameToBackup && target == backup) ||
                   (c.step == Step::RenameToName && target == file);
        };

        const auto result = saveFileAtomically(file, "new", 0644, &hooks);
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.backupFailed, c.backupFailed);
        // A failed backup alone leaves error empty; the text is set exactly when the save itself
        // fails.
        EXPECT_EQ(result.error.empty(), c.ok);
        EXPECT_EQ(dir.read("Known.dat"), c.file);
        if (c.backup) {
            EXPECT_EQ(dir.read("Known.bak"), *c.backup);
        } else {
            EXPECT_FALSE(dir.exists("Known.bak"));
        }
        EXPECT_FALSE(dir.exists("Known.dat.tmp"));
        EXPECT_EQ(readFileWithBackup(file), c.file);
    }
}

TEST(ReadFileWithBackupTest, FallsBackOnlyWhenFileIsMissingOrEmpty) {
    struct Case {
        const char* name;
        std::optional<std::string> file;
        std::optional<std::string> backup;
        std::optional<std::string> expected;
    };
    // Without a backup an empty file is a valid result, "", and error stays empty. A nullopt with
    // an error text is kept for the case where both files are missing.
    const std::vector<Case> cases = {
        {"file present", "current", "previous", "current"},
        {"file missing", std::nullopt, "previous", "previous"},
        {"file empty", "", "previous", "previous"},
        {"file empty, no backup", "", std::nullopt, ""},
        {"file present, no backup", "current", std::nullopt, "current"},
        {"both missing", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDataDir dir;
        if (c.file) {
            dir.write("List.dat", *c.file);
        }
        if (c.backup) {
            dir.write("List.bak", *c.backup);
        }
        std::string error;
        EXPECT_EQ(readFileWithBackup(dir.path("List.dat"), &error), c.expected);
        EXPECT_EQ(error.empty(), c.expected.has_value());
    }
}

TEST(ReadWholeFileTest, ReadsBinaryContentAndRefusesDirectories) {
    test::TempDataDir dir;
    // The length is given because a string built from the literal alone would stop at the zero
    // byte and hold just "a".
    const std::string bytes("a\0b\r\n\xFF", 6);
    ASSERT_TRUE(writeWholeFile(dir.path("blob"), bytes));
    EXPECT_EQ(readWholeFile(dir.path("blob")), bytes);
    // The second write is shorter than the first, so old bytes would remain if the file were not
    // truncated.
    ASSERT_TRUE(writeWholeFile(dir.path("blob"), "x"));
    EXPECT_EQ(readWholeFile(dir.path("blob")), "x");
    EXPECT_EQ(readWholeFile(dir.path("missing")), std::nullopt);
    // On Linux a directory can be opened for reading and the failure comes with the read, so a
    // successful open is not enough.
    EXPECT_EQ(readWholeFile(dir.dir().trash()), std::nullopt);
}

TEST(CreateUniqueFileTest, NeverReusesAnExistingName) {
    test::TempDataDir dir;
    dir.write("trash/a.eml", "first");
    dir.write("trash/b.eml", "second");
    const std::vector<std::string> names = {"a.eml", "b.eml", "c.eml"};
    std::size_t next = 0;
    // Two names are taken, so the third call supplies the free one. A fourth call would make at()
    // throw, which holds the search to stopping at its first success.
    const auto created = createUniqueFile(dir.dir().trash(), [&] { return names.at(next++); });
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(*created, dir.dir().trash() / "c.eml");
    EXPECT_EQ(dir.read("trash/a.eml"), "first");
    EXPECT_EQ(dir.read("trash/b.eml"), "second");
    EXPECT_EQ(dir.read("trash/c.eml"), "");
    struct stat info {};
    ASSERT_EQ(::stat(created->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(CreateUniqueFileTest, GivesUpWhenEveryNameIsTaken) {
    test::TempDataDir dir;
    dir.write("temp/QV.txt", "keep");
    int attempts = 0;
    // The generator repeats one taken name, so the call ends only if the number of tries is
    // limited. The test asks for more than one try and leaves the limit open.
    const auto created = createUniqueFile(dir.dir().temp(), [&] {
        ++attempts;
        return std::string("QV.txt");
    });
    EXPECT_FALSE(created.has_value());
    EXPECT_GT(attempts, 1);
    EXPECT_EQ(dir.read("temp/QV.txt"), "keep");
}

TEST(CreateUniqueFileTest, RandomNamesHavePrefixAndSuffixAndDiffer) {
    test::TempDataDir dir;
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const auto created = createUniqueFile(dir.dir().quarantine(), "msg", ".eml");
        ASSERT_TRUE(created.has_value());
        const std::string name = created->filename().string();
        EXPECT_EQ(name.substr(0, 3), "msg");
        EXPECT_EQ(name.substr(name.size() - 4), ".eml");
        EXPECT_TRUE(seen.insert(name).second) << name;
    }
}

TEST(CreateUniqueFileTest, MissingDirectoryFails) {
    test::TempDataDir dir;
    EXPECT_FALSE(createUniqueFile(dir.root() / "absent", "x", ".eml").has_value());
}

TEST(WriteUniqueFileTest, WritesANewFileWholeOrLeavesNone) {
    test::TempDataDir dir;
    dir.write("quarantine/a.eml", "first");
    std::vector<std::string> names = {"a.eml", "b.eml"};
    std::size_t next = 0;
    const auto written = writeUniqueFile(
        dir.dir().quarantine(), [&] { return names.at(next++); }, "header\r\n");
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, dir.dir().quarantine() / "b.eml");
    EXPECT_EQ(dir.read("quarantine/a.eml"), "first");
    EXPECT_EQ(dir.read("quarantine/b.eml"), "header\r\n");
    struct stat info {};
    ASSERT_EQ(::stat(written->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A limit of 3 bytes falls inside the six of "header", so c.eml has already been created and
    // partly written when the fault comes and must be removed again.
    const std::vector<std::pair<std::string, StorageFault>> faults = {
        {"full before the first byte", {StorageFault::Kind::Full, 0}},
        {"full after 3 bytes", {StorageFault::Kind::Full, 3}},
        {"read-only", {StorageFault::Kind::ReadOnly, 0}},
    };
    for (const auto& [name, fault] : faults) {
        SCOPED_TRACE(name);
        const StorageFaultGuard guard(fault);
        EXPECT_FALSE(writeUniqueFile(
                         dir.dir().quarantine(), [] { return std::string("c.eml"); }, "header")
                         .has_value());
        EXPECT_FALSE(std::filesystem::exists(dir.dir().quarantine() / "c.eml"));
    }
}

TEST(Utf8Test, LegacyLinesAreDecoded) {
    struct Case {
        const char* name;
        std::string line;
        std::string codePage;
        std::string expected;
    };
    // Valid UTF-8 is recognised before the code page is applied, so "Привет" is kept even with
    // windows-1251 named. Byte 0x98 has no character in windows-1251, and with an unknown code
    // page the non-ASCII byte turns into a question mark while "ok" stays.
    const std::vector<Case> cases = {
        {"windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2\t\xEC\xE8\xF0", "windows-1251", "Привет\tмир"},
        {"koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4", "KOI8-R", "Привет"},
        {"valid UTF-8 passes unchanged", "Привет", "windows-1251", "Привет"},
        {"ASCII passes unchanged", "KEY123456\tname", "windows-1251", "KEY123456\tname"},
        {"unmapped byte becomes ?", "a\x98z", "windows-1251", "a?z"},
        {"unknown code page keeps ASCII", "ok\xCF", "no-such-charset", "ok?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string converted = lineToUtf8(c.line, c.codePage);
        EXPECT_EQ(converted, c.expected);
        EXPECT_TRUE(isValidUtf8(converted));
    }
}

TEST(Utf8Test, ValidityIsStrict) {
    struct Case {
        const char* name;
        std::string text;
        bool valid;
    };
    // C0 AF would decode to 2F, a slash, in two bytes where one suffices; ED A0 80 is U+D800 and
    // F4 90 80 80 is U+110000, one past the highest code point. The long runs put the deciding
    // bytes at different places in the eight-byte steps: 19 letters are two steps and three more
    // bytes.
    const std::vector<Case> cases = {
        {"empty", "", true},
        {"ASCII", "plain text\r\n", true},
        {"two-byte", "\xD0\x9F", true},
        {"three-byte", "\xE2\x82\xAC", true},
        {"four-byte", "\xF0\x9F\x98\x80", true},
        {"highest code point", "\xF4\x8F\xBF\xBF", true},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three-byte", "\xE0\x80\xAF", false},
        {"overlong four-byte", "\xF0\x80\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"F5 lead", "\xF5\x80\x80\x80", false},
        {"truncated", "a\xD0", false},
        {"stray continuation", "a\x9Fz", false},
        {"windows-1251 text", "\xCF\xF0\xE8", false},
        // Runs of ASCII are passed over eight bytes at a time.
        {"valid after a long ASCII run", std::string(19, 'a') + "\xD0\x9F" + "tail", true},
        {"overlong after a long ASCII run", std::string(13, 'a') + "\xC0\xAF" + std::string(9, 'b'),
         false},
        {"truncated right after eight bytes", "12345678\xD0", false},
        {"stray byte last of sixteen", "123456789012345\x9F", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isValidUtf8(c.text), c.valid);
    }
}

TEST(Utf8Test, CutNeverSplitsACharacter) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t maxBytes;
        std::string expected;
    };
    const std::string euro = "\xE2\x82\xAC";
    const std::string smile = "\xF0\x9F\x98\x80";
    // A cut inside a character moves back to its first byte: "ab" plus a three-byte character,
    // limited to 4, gives "ab". A run of continuation bytes has no first byte to return to, so the
    // cut stays at the limit. One literal is split before "b" because the hex escape would
    // otherwise take that letter as another digit.
    const std::vector<Case> cases = {
        {"shorter than limit", "abc", 5, "abc"},
        {"exact", "abc", 3, "abc"},
        {"ASCII cut", "abcdef", 4, "abcd"},
        {"before two-byte", "a\xD0\x9F", 2, "a"},
        {"after two-byte",
         "a\xD0\x9F"
         "b",
         3, "a\xD0\x9F"},
        {"inside three-byte", "ab" + euro, 4, "ab"},
        {"inside four-byte at 1", smile, 1, ""},
        {"inside four-byte at 3", "x" + smile, 3, "x"},
        {"zero", "abc", 0, ""},
        {"garbage continuation run", "\x80\x80\x80\x80\x80\x80", 5, "\x80\x80\x80\x80\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cutUtf8(c.text, c.maxBytes), c.expected);
    }
}

}  // namespace
}  // namespace kestrova
