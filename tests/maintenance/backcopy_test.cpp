/*
 * Checks the backup of a data directory into numbered ZIP archives and the restore from them. The
 * tool under test asks before it stops the program, packs or unpacks files, and then resumes the
 * former mode or ends the program. Archives are read and built here with libzip directly, so the
 * results do not depend on the code being tested. A fake host records the tool's calls while it
 * drives the real mode switch, and a scripted interface gives answers that must be queued before
 * each call. Files start with "v1" contents and are rewritten as "v2", so their text shows what a
 * restore brought back.
 */
#include <sys/stat.h>
#include <zip.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/modes.h"
#include "core/option_files.h"
#include "core/texts.h"
#include "maintenance/backcopy.h"
#include "platform/user_interface.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace fs = std::filesystem;

// Returns the nine permission bits only. A file that cannot be examined gives 0, which fails a
// comparison with 0600 or 0700 without a check of its own.
unsigned modeOf(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return 0;
    }
    return info.st_mode & 0777;
}

// Every entry of a ZIP archive with its content.
std::map<std::string, std::string> readArchive(const fs::path& archive) {
    std::map<std::string, std::string> entries;
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
    // Adds a failure but does not end the test; the caller goes on with an empty map.
    if (zip == nullptr) {
        ADD_FAILURE() << "cannot open " << archive << ": error " << error;
        return entries;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        std::string content;
        zip_file_t* file = zip_fopen_index(zip, index, 0);
        char buffer[4096];
        zip_int64_t got = 0;
        // The loop ends both at the end of the entry, where zip_fread gives 0, and on a read
        // error, where it gives a negative number. An entry that cannot be opened stays in the map
        // with empty content.
        while (file != nullptr && (got = zip_fread(file, buffer, sizeof buffer)) > 0) {
            content.append(buffer, static_cast<std::size_t>(got));
        }
        if (file != nullptr) {
            zip_fclose(file);
        }
        entries[zip_get_name(zip, index, 0)] = content;
    }
    // Frees the handle without writing anything back, which fits an archive opened for reading.
    zip_discard(zip);
    return entries;
}

// One entry of an archive the test builds itself.
struct TestEntry {
    // Stored byte for byte, so a test can use names such as "../x" that a careful packer would not
    // write.
    std::string name;
    std::string content;
    bool link = false;      // stored as a unix symbolic link
    std::size_t zeros = 0;  // instead of `content`: this many zero bytes, deflated
};

// Returns nothing because the ASSERT macros need a void function. A failed one leaves only this
// helper, and the calling test goes on.
void writeArchive(const fs::path& archive, const std::vector<TestEntry>& entries) {
    fs::create_directories(archive.parent_path());
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr) << error;
    std::vector<std::string> buffers;
    // libzip does not copy the buffers and reads them only in zip_close. The reserve keeps the
    // vector from growing in the loop, which would move the strings and leave the earlier sources
    // with dangling pointers.
    buffers.reserve(entries.size());
    for (const TestEntry& entry : entries) {
        buffers.push_back(entry.zeros > 0 ? std::string(entry.zeros, '\0') : entry.content);
        zip_source_t* source =
            zip_source_buffer(zip, buffers.back().data(), buffers.back().size(), 0);
        ASSERT_NE(source, nullptr);
        const zip_int64_t index = zip_file_add(zip, entry.name.c_str(), source, ZIP_FL_ENC_RAW);
        ASSERT_GE(index, 0) << zip_strerror(zip);
        // Unix keeps the file type and permissions in the upper 16 bits of the external
        // attributes, hence the shift. The content of the entry then serves as the target of the
        // link.
        if (entry.link) {
            ASSERT_EQ(zip_file_set_external_attributes(
                          zip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                          static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16),
                      0);
        }
        // Zeros shrink to a small part of their size, so an entry of 101 MB makes a small archive;
        // level 1 is the fastest.
        if (entry.zeros > 0) {
            zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
        }
    }
    // The data is read and the file written here, so most errors show up only now. The buffers
    // must live until this call returns.
    ASSERT_EQ(zip_close(zip), 0) << zip_strerror(zip);
}

// The window around the backcopy tab: answers from the test, modes through the real
// mode switch over servers that always start.
class FakeHost : public BackcopyHost {
  public:
    class Servers : public ServerControl {
      public:
        void StartServers() override { m_active = true; }
        void StopServers() override { m_active = false; }
        bool AnyServerActive() const override { return m_active; }

      private:
        bool m_active = false;
    };

    bool hasUnsavedEdits() const override { return unsavedEdits; }
    void saveEdits() override { ++saves; }
    void writeColumnSettings() override { ++columnWrites; }
    const ModeState& modes() const override { return state; }
    // The command is recorded before the switch runs, so the list shows what the tool asked for,
    // while the state shows what came of it.
    bool setMode(Mode mode) override {
        modeCommands.push_back(mode);
        return SetMode(state, servers, mode);
    }
    // An empty answer stands for a cancelled dialog. That is also the default, so a test that
    // wants a restore must set restoreAnswer first.
    std::optional<RestoreSelection> askRestoreSelection(const std::string& title) override {
        dialogTitles.push_back(title);
        return restoreAnswer;
    }
    void exitAfterRestore() override { ++exits; }

    // Puts the program into a starting mode and empties the record, so that modeCommands
    // afterwards holds only what the tool did.
    void enter(Mode mode) {
        SetMode(state, servers, mode);
        modeCommands.clear();
    }

    ModeState state;
    Servers servers;
    bool unsavedEdits = false;
    int saves = 0;
    int columnWrites = 0;
    std::vector<Mode> modeCommands;
    std::optional<RestoreSelection> restoreAnswer;
    std::vector<std::string> dialogTitles;
    int exits = 0;
};

const std::string kStopQuestion(texts::msg::kSwitchToStopModeQuestion);

TEST(BackcopyNames, NextNumberIsTheLargestThreeDigitNumberPlusOne) {
    struct Case {
        const char* label;
        std::vector<std::string> files;
        std::string next;
    };
    // Only the three characters behind "kvb_" are read: "kvb_1000.zip" counts as 100 and leads to
    // 101, while "12." from "kvb_12.zip" is no number. At 999 the number stops growing, so the
    // next backcopy goes into the existing file.
    const std::vector<Case> cases = {
        {"empty directory", {}, "kvb_001.zip"},
        {"a name that is no number is skipped", {"kvb_007.zip", "kvb_abc.zip"}, "kvb_008.zip"},
        {"after 999 the last one is reused", {"kvb_999.zip", "kvb_004.zip"}, "kvb_999.zip"},
        {"only three characters count", {"kvb_1000.zip", "kvb_12.zip"}, "kvb_101.zip"},
        {"other files do not count",
         {"kvb_500.txt", "old_kvb_600.zip", "kvb_003.zip"},
         "kvb_004.zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        test::TempDataDir data;
        for (const std::string& file : c.files) {
            data.write("backcopy/" + file, "x");
        }
        // The cases with files have the directory already; this makes it for the empty one.
        fs::create_directories(data.path("backcopy"));
        EXPECT_EQ(NextBackcopyName(data.path("backcopy")), c.next);
    }
}

TEST(BackcopyNames, TheListHoldsTheArchivesOldestFirst) {
    test::TempDataDir data;
    const fs::path dir = data.path("backcopy");
    const auto now = fs::file_time_type::clock::now();
    // Ages in minutes, in another order than the names, so sorting by name would fail. "notes.zip"
    // is the oldest but lacks the prefix, and a directory with a fitting name is added below;
    // neither may appear in the list.
    const std::vector<std::pair<std::string, int>> files = {
        {"kvb_001.zip", -10}, {"kvb_002.zip", -30}, {"kvb_003.zip", -20}, {"notes.zip", -40}};
    for (const auto& [name, age] : files) {
        data.write("backcopy/" + name, "x");
        fs::last_write_time(dir / name, now + std::chrono::minutes(age));
    }
    fs::create_directories(dir / "kvb_dir.zip");

    const std::vector<BackcopyRow> rows = ListBackcopies(dir);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].BkFileName, "kvb_002.zip");
    EXPECT_EQ(rows[1].BkFileName, "kvb_003.zip");
    EXPECT_EQ(rows[2].BkFileName, "kvb_001.zip");
    struct stat info {};
    ASSERT_EQ(::stat((dir / "kvb_001.zip").c_str(), &info), 0);
    // The time of a row is the modification time of the file in whole seconds, as stat gives it.
    EXPECT_EQ(rows[2].BkDateTime, info.st_mtime);
    // A directory that does not exist gives an empty list instead of an exception.
    EXPECT_TRUE(ListBackcopies(data.path("missing")).empty());
}

TEST(BackcopyNames, DateTextIsLocalTime) {
    std::tm local{};
    // The fields of tm count years from 1900 and months from 0, so month 2 is March.
    local.tm_year = 2026 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 4;
    local.tm_hour = 5;
    local.tm_min = 6;
    local.tm_sec = 7;
    // Lets mktime find out whether summer time applies. Since mktime and the function under test
    // both use local time, the result is the same in every time zone.
    local.tm_isdst = -1;
    EXPECT_EQ(backcopyDateTimeText(std::mktime(&local)), "03/04/2026 05:06:07");
}

TEST(BackcopyFiles, TheListFileIsReadTrimmedWithoutEmptyLines) {
    test::TempDataDir data;
    // A missing list file reads as an empty list, just like a file with nothing in it.
    EXPECT_TRUE(ReadBackcopyFileList(data.dir()).empty());
    // Mixes both kinds of line end, blank lines with spaces, a leading tab and a last line without
    // an end. Folders inside a name are kept.
    data.write("backcopyfiles.txt", "  Keys.dat \r\n\r\n   \n\tKnown.dat\nsub/Notes.txt");
    EXPECT_THAT(ReadBackcopyFileList(data.dir()),
                ElementsAre("Keys.dat", "Known.dat", "sub/Notes.txt"));
}

TEST(BackcopyFiles, GroupsNameTheirFiles) {
    struct Case {
        RestoreGroup group;
        std::string_view name;
        std::vector<std::string_view> files;
    };
    const std::vector<Case> cases = {
        {RestoreGroup::KeysAndKnown, "Keys and \"Known\"", {"Keys.dat", "Known.dat"}},
        {RestoreGroup::WelcomeRules, "\"Welcome\" rules", {"WelcomeRules.dat"}},
        {RestoreGroup::BlackList, "\"Black\" list", {"BlockList.dat"}},
        {RestoreGroup::ProxyAccounts, "Proxy accounts", {"Accounts.ini"}},
        {RestoreGroup::ChallengeSettings,
         "Settings of the challenge/response system",
         {"ChallengeResponse.ini", "ChallengeTemplate.txt"}},
        {RestoreGroup::GeneralSettings, "General settings", {"Kestrova.ini"}},
        {RestoreGroup::MailSettings, "Settings of incoming and outgoing mail", {"MailOptions.ini"}},
        {RestoreGroup::ScreenSettings,
         "Screen settings",
         {"ColumnsSettings.ini", "FormStorage.ini"}},
        {RestoreGroup::UrlLists,
         "Exclusions list for  auto-detect registration",
         {"UrlExclusions.dat", "UrlPrefixes.dat"}},
    };
    // Fails as soon as a group is added to the program without a row in this table.
    ASSERT_EQ(cases.size(), kRestoreGroupCount);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RestoreGroupName(c.group), c.name);
        const auto files = RestoreGroupFiles(c.group);
        EXPECT_EQ(std::vector<std::string_view>(files.begin(), files.end()), c.files);
    }
}

TEST(BackcopyFiles, FirstStartWritesTheListOfEveryGroupFileOnlyWhenMissing) {
    test::TempDataDir data;
    // The returned text is empty on success; otherwise it tells what went wrong.
    ASSERT_TRUE(CreateDefaultFiles(data.dir()).empty());
    EXPECT_EQ(data.read("backcopyfiles.txt"), DefaultBackcopyFileList());
    // Sets leave order and repeats out of the comparison: the default list must name the same
    // files as all groups together, so that each group can be restored from a default backcopy.
    std::set<std::string> listed;
    for (const std::string& file : ReadBackcopyFileList(data.dir())) {
        listed.insert(file);
    }
    std::set<std::string> grouped;
    for (std::size_t group = 0; group < kRestoreGroupCount; ++group) {
        for (std::string_view file : RestoreGroupFiles(static_cast<RestoreGroup>(group))) {
            grouped.emplace(file);
        }
    }
    EXPECT_EQ(listed, grouped);
    EXPECT_EQ(grouped.size(), 13u);

    // A list edited by the user must outlive the next start, so the second call may not write the
    // default over it.
    data.write("backcopyfiles.txt", "Keys.dat\n");
    ASSERT_TRUE(CreateDefaultFiles(data.dir()).empty());
    EXPECT_EQ(data.read("backcopyfiles.txt"), "Keys.dat\n");
}

// A data directory holding every group's file (content "v1 NAME") and the shipped list,
// with the tab over its "backcopy" folder and the program in "Ask me".
class BackcopyToolTest : public ::testing::Test {
  protected:
    // The order matters: the defaults are created first, then the group files get known contents.
    // The file list is not among those and keeps its default text.
    void SetUp() override {
        ASSERT_TRUE(CreateDefaultFiles(m_data.dir()).empty());
        writeAll("v1");
        m_tool.setDirectory(m_data.path("backcopy"));
        m_host.enter(Mode::AskMe);
    }

    void writeAll(const std::string& version) {
        for (std::string_view file : kBackcopyDefaultFiles) {
            m_data.write(std::string(file), version + " " + std::string(file));
        }
    }

    fs::path archive(const std::string& name) const { return m_data.path("backcopy/" + name); }

    // The filter by icon and caption lets a test count the errors without being disturbed by the
    // success message of the same run.
    std::vector<std::string> shown(MessageIcon icon, std::string_view caption) const {
        std::vector<std::string> texts;
        for (const auto& message : m_ui.messages()) {
            if (message.icon == icon && message.caption == caption) {
                texts.push_back(message.text);
            }
        }
        return texts;
    }

    // A backcopy of the files as they are now.
    void createBackcopy() {
        // Answers the stop question. The messages, questions and mode commands of this run are
        // dropped afterwards, so a test sees only those of its own step.
        m_ui.setNextAnswers({true});
        m_tool.create();
        m_ui.clear();
        m_host.modeCommands.clear();
    }

    test::TempDataDir m_data;
    ScriptedUserInterface m_ui;
    FakeHost m_host;
    // Declared last, because it takes the directory, the interface and the host in its constructor
    // and must be destroyed before them.
    BackcopyTool m_tool{m_data.dir(), m_ui, m_host};
};

TEST_F(BackcopyToolTest, CreatingStopsArchivesTheListedFilesAndResumesAskMe) {
    // Tries several ways to write a name. "./Known.dat", "/Accounts.ini" and "sub/./Notes.txt" end
    // up as plain names relative to the data directory, and "../Keys.dat" adds neither a second
    // entry nor an error.
    m_data.write("backcopyfiles.txt",
                 "Keys.dat\n./Known.dat\n/Accounts.ini\n../Keys.dat\nMissing.dat\n"
                 "sub/./Notes.txt\n");
    m_data.write("Keys.dat", "keys");
    m_data.write("sub/Notes.txt", "notes");
    m_ui.setNextAnswers({true});

    m_tool.create();

    EXPECT_THAT(m_ui.questions(), ElementsAre(kStopQuestion));
    EXPECT_EQ(m_host.columnWrites, 1);
    EXPECT_EQ(m_host.saves, 0);
    // The way back to Ask me leads through On duty, so two commands follow the stop.
    EXPECT_THAT(m_host.modeCommands, ElementsAre(Mode::Stop, Mode::OnDuty, Mode::AskMe));
    EXPECT_EQ(m_host.state.current(), Mode::AskMe);
    const auto errors = shown(MessageIcon::Error, "Error");
    // A listed file that is missing is reported, but the others are still packed and the success
    // message still appears.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], HasSubstr("Missing.dat"));
    EXPECT_THAT(shown(MessageIcon::Information, "Information"),
                ElementsAre("The backcopy's been created succesfully."));

    const auto entries = readArchive(archive("kvb_001.zip"));
    EXPECT_EQ(entries, (std::map<std::string, std::string>{{"Accounts.ini", "v1 Accounts.ini"},
                                                           {"Keys.dat", "keys"},
                                                           {"Known.dat", "v1 Known.dat"},
                                                           {"sub/Notes.txt", "notes"}}));
    // The archive holds copies of keys and account settings, so file and folder are open to the
    // owner only.
    EXPECT_EQ(modeOf(archive("kvb_001.zip")), 0600u);
    EXPECT_EQ(modeOf(m_data.path("backcopy")), 0700u);
    ASSERT_EQ(m_tool.rows().size(), 1u);
    EXPECT_EQ(m_tool.rows()[0].BkFileName, "kvb_001.zip");
    EXPECT_EQ(m_tool.currentRow(), 0u);
    EXPECT_TRUE(m_tool.rowActionsEnabled());
}

TEST_F(BackcopyToolTest, UnsavedEditsAreSavedOnYesBeforeTheStopQuestion) {
    m_host.unsavedEdits = true;
    // The answers are used up in order: the first goes to the question about edits, the second to
    // the stop question.
    m_ui.setNextAnswers({true, true});
    m_tool.create();
    EXPECT_THAT(m_ui.questions(), ElementsAre("Do you want to save chages?", kStopQuestion));
    EXPECT_EQ(m_host.saves, 1);
    EXPECT_EQ(readArchive(archive("kvb_001.zip")).size(), kBackcopyDefaultFiles.size());
}

TEST_F(BackcopyToolTest, NoToTheStopQuestionLeavesModeAndFiles) {
    m_ui.setNextAnswers({false});
    m_tool.create();
    EXPECT_TRUE(m_host.modeCommands.empty());
    EXPECT_EQ(m_host.state.current(), Mode::AskMe);
    // The question comes before any work, so not even the folder has been made.
    EXPECT_FALSE(fs::exists(m_data.path("backcopy")));

    createBackcopy();
    writeAll("v2");
    m_ui.setNextAnswers({false});
    m_tool.restore();
    EXPECT_TRUE(m_host.modeCommands.empty());
    // On restore the stop question comes before the selection dialog, so a No means that the
    // dialog never opens.
    EXPECT_TRUE(m_host.dialogTitles.empty());
    EXPECT_EQ(m_data.read("Keys.dat"), "v2 Keys.dat");
    EXPECT_EQ(m_host.exits, 0);
}

TEST_F(BackcopyToolTest, AnEmptyFileListIsAnErrorAndTheProgramStaysStopped) {
    for (const char* content : {"", " \r\n\t\n"}) {
        SCOPED_TRACE(testing::Message() << '"' << content << '"');
        // The pass before left the program stopped; without this the second pass would start from
        // the wrong mode.
        m_host.enter(Mode::AskMe);
        m_ui.clear();
        m_data.write("backcopyfiles.txt", content);
        m_ui.setNextAnswers({true});
        m_tool.create();
        // No command follows the stop: with an empty list the program is not brought back to its
        // former mode, in contrast to a failed write or a cancelled restore.
        EXPECT_THAT(m_host.modeCommands, ElementsAre(Mode::Stop));
        EXPECT_EQ(m_host.state.current(), Mode::Stop);
        EXPECT_THAT(shown(MessageIcon::Error, "Error"),
                    ElementsAre("List of files to backcopy is empty! Process will be stopped."));
        EXPECT_FALSE(fs::exists(archive("kvb_001.zip")));
    }
}

TEST_F(BackcopyToolTest, BackcopiesAreNumberedAndTheLastNumberIsReused) {
    createBackcopy();
    createBackcopy();
    ASSERT_EQ(m_tool.rows().size(), 2u);
    EXPECT_EQ(m_tool.rows()[1].BkFileName, "kvb_002.zip");
    // The newest backcopy becomes the current row; as the list runs from old to new, that is the
    // last one.
    EXPECT_EQ(m_tool.currentRow(), 1u);

    // kvb_999.zip takes the new files; an entry the list no longer names stays.
    writeArchive(archive("kvb_999.zip"), {{"Keys.dat", "old keys"}, {"Old.txt", "old"}});
    ::chmod(archive("kvb_999.zip").c_str(), 0644);
    writeAll("v2");
    createBackcopy();
    const auto entries = readArchive(archive("kvb_999.zip"));
    EXPECT_EQ(entries.at("Keys.dat"), "v2 Keys.dat");
    EXPECT_EQ(entries.at("Old.txt"), "old");
    // The archive is updated and not replaced: the listed files take the place of entries with
    // their names, and "Old.txt" makes the one more.
    EXPECT_EQ(entries.size(), kBackcopyDefaultFiles.size() + 1);
    // The file had been opened to 0644 above, so the rights are set on reuse as well and not only
    // when an archive is first created.
    EXPECT_EQ(modeOf(archive("kvb_999.zip")), 0600u);
    EXPECT_EQ(m_tool.rows().size(), 3u);
}

TEST_F(BackcopyToolTest, AnArchiveThatCannotBeWrittenIsNotReportedAsCreated) {
    // A plain file under the folder's name makes it impossible to create the directory, whatever
    // rights the test runs with.
    m_data.write("backcopy", "a file where the directory should be");
    m_ui.setNextAnswers({true});
    m_tool.create();
    EXPECT_EQ(shown(MessageIcon::Error, "Error").size(), 1u);
    EXPECT_TRUE(shown(MessageIcon::Information, "Information").empty());
    // After a failed write the former mode comes back, as it does after success.
    EXPECT_EQ(m_host.state.current(), Mode::AskMe);
}

TEST_F(BackcopyToolTest, RestoringOneGroupReplacesOnlyItsFilesAndEndsTheProgram) {
    createBackcopy();
    writeAll("v2");
    RestoreSelection selection;
    // With all switched off, only the groups marked below are restored; the array is indexed by
    // the value of the enum.
    selection.all = false;
    selection.groups[static_cast<std::size_t>(RestoreGroup::ScreenSettings)] = true;
    m_host.restoreAnswer = selection;
    m_host.enter(Mode::AskMe);
    m_ui.setNextAnswers({true});

    m_tool.restore();

    EXPECT_THAT(m_ui.questions(), ElementsAre(kStopQuestion));
    // After a successful restore the mode is not resumed, since the program closes and reads the
    // restored files at its next start.
    EXPECT_THAT(m_host.modeCommands, ElementsAre(Mode::Stop));
    ASSERT_EQ(m_host.dialogTitles.size(), 1u);
    EXPECT_EQ(m_host.dialogTitles[0], "Restore from backcopy (created " +
                                          backcopyDateTimeText(m_tool.rows()[0].BkDateTime) + ")");
    for (std::string_view file : kBackcopyDefaultFiles) {
        SCOPED_TRACE(file);
        const bool restored = file == "ColumnsSettings.ini" || file == "FormStorage.ini";
        EXPECT_EQ(m_data.read(std::string(file)),
                  std::string(restored ? "v1 " : "v2 ") + std::string(file));
    }
    EXPECT_THAT(shown(MessageIcon::Information, "Information"),
                ElementsAre("To make the restoration valid the program should be restarted.\r"
                            "The program will be closed now."));
    EXPECT_EQ(m_host.exits, 1);
}

TEST_F(BackcopyToolTest, RestoringEverythingReplacesEveryGroupFilePrivately) {
    // Packs a file that belongs to no group, so the archive holds more than a restore of
    // everything may bring back.
    m_data.write("backcopyfiles.txt", DefaultBackcopyFileList() + "Extra.txt\n");
    m_data.write("Extra.txt", "v1 extra");
    createBackcopy();
    writeAll("v2");
    m_data.write("Extra.txt", "v2 extra");
    // A file that no longer exists must be created again, not just replaced.
    fs::remove(m_data.path("FormStorage.ini"));
    // A selection made by default means everything, without a group being marked.
    m_host.restoreAnswer = RestoreSelection{};
    m_ui.setNextAnswers({true});

    m_tool.restore();

    for (std::string_view file : kBackcopyDefaultFiles) {
        SCOPED_TRACE(file);
        EXPECT_EQ(m_data.read(std::string(file)), "v1 " + std::string(file));
    }
    // Only the groups' files come back.
    EXPECT_EQ(m_data.read("Extra.txt"), "v2 extra");
    EXPECT_EQ(modeOf(m_data.path("Accounts.ini")), 0600u);
    EXPECT_EQ(m_host.exits, 1);
    // New contents pass through temporary files with ".restore-" in their names; none of them may
    // be left over.
    for (const auto& entry : fs::directory_iterator(m_data.root())) {
        EXPECT_THAT(entry.path().filename().string(), ::testing::Not(HasSubstr(".restore-")));
    }
}

TEST_F(BackcopyToolTest, CancellingTheRestoreDialogResumesAskMe) {
    createBackcopy();
    writeAll("v2");
    m_host.restoreAnswer.reset();
    m_ui.setNextAnswers({true});
    m_tool.restore();
    EXPECT_THAT(m_host.modeCommands, ElementsAre(Mode::Stop, Mode::OnDuty, Mode::AskMe));
    EXPECT_EQ(m_host.state.current(), Mode::AskMe);
    EXPECT_EQ(m_data.read("Keys.dat"), "v2 Keys.dat");
    EXPECT_EQ(m_host.exits, 0);
}

TEST_F(BackcopyToolTest, ResumingSleepAndOnDuty) {
    // Both modes must come back after the stop. Each pass makes one more archive, which does not
    // disturb the check.
    for (Mode mode : {Mode::Sleep, Mode::OnDuty}) {
        SCOPED_TRACE(modeName(mode));
        m_host.enter(mode);
        createBackcopy();
        EXPECT_EQ(m_host.state.current(), mode);
    }
}

TEST_F(BackcopyToolTest, ABrokenArchiveIsAnErrorAndTheModeIsResumed) {
    createBackcopy();
    // A backcopy cut in half, and a file that is no ZIP at all.
    std::string whole = m_data.read("backcopy/kvb_001.zip");
    // A ZIP keeps its table of contents at the end, so the first half alone cannot be opened as an
    // archive.
    m_data.write("backcopy/kvb_001.zip", whole.substr(0, whole.size() / 2));
    m_data.write("backcopy/kvb_002.zip", "this is not a zip archive");
    // The files were changed behind the tool's back, so its rows must be read again before the
    // second archive can be chosen.
    m_tool.list();
    writeAll("v2");
    m_host.restoreAnswer = RestoreSelection{};
    for (std::size_t row : {0u, 1u}) {
        SCOPED_TRACE(m_tool.rows()[row].BkFileName);
        m_ui.clear();
        m_host.enter(Mode::AskMe);
        m_tool.setCurrentRow(row);
        m_ui.setNextAnswers({true});
        m_tool.restore();
        const auto errors = shown(MessageIcon::Error, "Error");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_THAT(errors[0], StartsWith("Can't open the backcopy " +
                                          archive(m_tool.rows()[row].BkFileName).string()));
        // The archive is opened only after the program has stopped, so a failure at this point has
        // to bring the former mode back.
        EXPECT_EQ(m_host.state.current(), Mode::AskMe);
        EXPECT_EQ(m_host.exits, 0);
        EXPECT_EQ(m_data.read("Keys.dat"), "v2 Keys.dat");
    }
}

TEST_F(BackcopyToolTest, CraftedArchivesAreRefusedBeforeAnythingIsWritten) {
    // Built from the name of the temporary directory, so that runs side by side do not look at the
    // same file next to it.
    const std::string outside = "../" + m_data.root().filename().string() + "-evil";
    struct Case {
        const char* label;
        TestEntry bad;
        std::string named;  // what the error names
    };
    // Four names would leave the data directory or hold backslashes. The other two use the name of
    // a real group file but are a link or too large, so a check of names alone would let them
    // pass. "sub/../../x" goes down one level and up two, and so ends above the root.
    const std::vector<Case> cases = {
        {"parent directory", {outside, "evil"}, outside},
        {"absolute name", {"/tmp/kestrova-evil", "evil"}, "/tmp/kestrova-evil"},
        {"backslashes", {"a\\..\\b", "evil"}, "a\\..\\b"},
        {"nested parent", {"sub/../../x", "evil"}, "sub/../../x"},
        {"symbolic link", {"Known.dat", "/etc/passwd", true}, "Known.dat"},
        {"over 100 MB", {"Known.dat", "", false, 101u * 1024u * 1024u}, "Known.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The good entry stands first. If entries were checked and written one by one, Keys.dat
        // would already be replaced when the bad one is found.
        writeArchive(archive("kvb_001.zip"), {{"Keys.dat", "restored keys"}, c.bad});
        const std::string error =
            ExtractBackcopy(archive("kvb_001.zip"), m_data.dir(), RestoreSelection{});
        EXPECT_THAT(error, StartsWith("Can't restore the file " + c.named + ": "));
        EXPECT_EQ(m_data.read("Keys.dat"), "v1 Keys.dat");
        // Comparing the size is enough here, as each bad entry would leave a different length.
        EXPECT_EQ(fs::file_size(m_data.path("Known.dat")), std::string("v1 Known.dat").size());
        EXPECT_FALSE(fs::exists(m_data.root().parent_path() /
                                (m_data.root().filename().string() + "-evil")));
        EXPECT_FALSE(fs::exists("/tmp/kestrova-evil"));
    }
}

// Sets the uncompressed size of the only entry of archive `name`, in its local header and in
// the central directory, to `size`.
void claimSize(const test::TempDataDir& data, const std::string& name, std::uint32_t size) {
    std::string bytes = data.read(name);
    // ZIP stores numbers with the lowest byte first: a size of 10 is written as 0A 00 00 00.
    const auto patch = [&](std::size_t at) {
        for (int i = 0; i < 4; ++i) {
            bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((size >> (8 * i)) & 0xff);
        }
    };
    ASSERT_EQ(bytes.compare(0, 4, "PK\x03\x04"), 0);
    // The uncompressed size stands 22 bytes into the local header, which begins the file, and 24
    // bytes into the central record.
    patch(22);
    // The search starts from the end, where the central directory lies, so the same four bytes
    // inside the packed data would not be taken for it.
    const std::size_t central = bytes.rfind("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    patch(central + 24);
    // Only bytes of the same number are exchanged, so the offsets stored at the end of the archive
    // stay valid.
    data.write(name, bytes);
}

TEST_F(BackcopyToolTest, AnEntryLargerThanItsHeaderSaysIsCutOffWhileReading) {
    writeArchive(archive("kvb_001.zip"), {{"Known.dat", "", false, 101u * 1024u * 1024u}});
    // With a claimed size of 10 bytes the entry passes a check of its header. The limit must then
    // be enforced by counting what is really unpacked, up to 100 MB of the 101.
    claimSize(m_data, "backcopy/kvb_001.zip", 10);
    const std::string error =
        ExtractBackcopy(archive("kvb_001.zip"), m_data.dir(), RestoreSelection{});
    EXPECT_EQ(error, "Can't restore the file Known.dat: it is larger than 100 MB");
    EXPECT_EQ(fs::file_size(m_data.path("Known.dat")), std::string("v1 Known.dat").size());
    for (const auto& entry : fs::directory_iterator(m_data.root())) {
        EXPECT_THAT(entry.path().filename().string(), ::testing::Not(HasSubstr(".restore-")));
    }
}

TEST_F(BackcopyToolTest, EntriesOfOtherNamesAreNotRestored) {
    writeArchive(archive("kvb_001.zip"),
                 {{"Keys.dat", "restored keys"}, {"keys.dat", "wrong case"}, {"New.txt", "new"}});
    // Entries that match no group file are passed over without an error. Names are compared with
    // their letter case, so "keys.dat" does not overwrite Keys.dat or appear beside it.
    EXPECT_EQ(ExtractBackcopy(archive("kvb_001.zip"), m_data.dir(), RestoreSelection{}), "");
    EXPECT_EQ(m_data.read("Keys.dat"), "restored keys");
    EXPECT_FALSE(m_data.exists("New.txt"));
    EXPECT_FALSE(m_data.exists("keys.dat"));
}

TEST_F(BackcopyToolTest, DeletingAskesThenRemovesTheFileAndTheRow) {
    createBackcopy();
    createBackcopy();
    // Selects the second row, so the removal also tests that the current row moves when the last
    // row disappears.
    m_tool.setCurrentRow(1);
    m_ui.setNextAnswers({false});
    m_tool.remove();
    EXPECT_EQ(m_tool.rows().size(), 2u);
    EXPECT_TRUE(fs::exists(archive("kvb_002.zip")));

    m_ui.setNextAnswers({true});
    m_tool.remove();
    EXPECT_EQ(m_ui.questions().back(), "Do you want to delete the backcopy file?");
    EXPECT_FALSE(fs::exists(archive("kvb_002.zip")));
    ASSERT_EQ(m_tool.rows().size(), 1u);
    EXPECT_EQ(m_tool.currentRow(), 0u);

    // A file already gone is not an error.
    fs::remove(archive("kvb_001.zip"));
    m_ui.setNextAnswers({true});
    m_tool.remove();
    EXPECT_TRUE(m_tool.rows().empty());
    // With no rows left there is no current row at all, and the actions that need one are switched
    // off.
    EXPECT_FALSE(m_tool.currentRow().has_value());
    EXPECT_FALSE(m_tool.rowActionsEnabled());
    EXPECT_TRUE(shown(MessageIcon::Error, "Error").empty());
}

}  // namespace
}  // namespace kestrova
