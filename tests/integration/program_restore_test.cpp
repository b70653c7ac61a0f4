/*
 * Checks which lists a shutdown writes after a backup restore has replaced files on disk, compared
 * with an ordinary shutdown. Both tests make the same unsaved changes to the block list and the
 * sent list, then look at the files and at what the hooks saw. After keepRestoredFiles() the block
 * list in memory must not overwrite the restored file, while the sent list is still saved.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/startup.h"
#include "lists/block_list_operations.h"
#include "platform/day_number.h"
#include "platform/random_source.h"
#include "platform/user_interface.h"
#include "pop3/sent_list.h"
#include "smtp/program.h"
#include "support/no_browser_history.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Records what the program tells its shutdown hooks about an ended restore.
class RecordingHooks : public StartupHooks {
  public:
    // Each hook adds one value, so a full shutdown leaves two entries in seen. The pointer must be
    // set before either hook runs.
    void afterStopServers() override { seen.push_back(program->restoreEnded()); }
    void afterListsSaved() override { seen.push_back(program->restoreEnded()); }

    const Program* program = nullptr;
    std::vector<bool> seen;
};

// The program on a data directory with one account, started in "Stop".
class ProgramRestoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_dir.write("Kestrova.ini", "[General]\r\nFirstRun=0\r\nListenAtStartUp=3\r\n");
        // The start mode "Stop" binds none of these ports.
        m_dir.write("Accounts.ini",
                    "[ACCOUNT0]\r\nNAME=Home\r\nPOP3LocalPort=6110\r\nPOP3ServerPort=110\r\n"
                    "POP3ServerAddress=127.0.0.1\r\nSMTPLocalPort=6025\r\nSMTPServerPort=25\r\n"
                    "SMTPServerAddress=127.0.0.1\r\nPOP3ServerTimeout=1\r\nSMTPServerTimeout=1\r\n"
                    "AccountId=0042\r\n");
        m_program = std::make_unique<Program>(m_dir.dir(), m_ui, systemRandom(), m_hooks,
                                              std::make_unique<test::NoBrowserHistory>());
        // The hooks are needed to construct the Program, so they can learn its address only
        // afterwards.
        m_hooks.program = m_program.get();
        // A failure here prints the first message shown to the user, which usually tells why the
        // start failed.
        ASSERT_EQ(m_program->startUp(), Program::StartResult::Running)
            << (m_ui.messages().empty() ? "" : m_ui.messages()[0].text);
        ASSERT_EQ(m_program->modes().current(), Mode::Stop);
    }

    // Unsaved changes in a list a restore replaces and in one it does not.
    void changeLists() {
        // The entry expires 30 days from now, so it is still valid when the list is saved.
        ASSERT_TRUE(AddBlockEntryIfNew(m_program->blockList(), "spam@bad.example", "test",
                                       todayDayNumber() + 30));
        m_program->sentList().AddSentRecord("", "<new@home.org>", "me@home.org", "bob@b.example",
                                            false);
    }

    test::TempDataDir m_dir;
    ScriptedUserInterface m_ui;
    RecordingHooks m_hooks;
    std::unique_ptr<Program> m_program;
};

TEST_F(ProgramRestoreTest, AfterARestoreShutdownKeepsTheRestoredFilesAndSavesTheMailState) {
    changeLists();
    // Stands in for the restore. The text is no valid list, so any save of the block list would
    // visibly replace it.
    m_dir.write("BlockList.dat", "restored block list");
    EXPECT_FALSE(m_program->restoreEnded());
    m_program->keepRestoredFiles();
    EXPECT_TRUE(m_program->restoreEnded());

    // Both ways of saving are tried: the save point here and the shutdown below.
    m_program->saveChangedLists();
    EXPECT_EQ(m_dir.read("BlockList.dat"), "restored block list");

    EXPECT_EQ(m_program->shutDown(), 0);
    EXPECT_EQ(m_dir.read("BlockList.dat"), "restored block list");
    EXPECT_THAT(m_dir.read(std::string(kSentListFileName)), HasSubstr("<new@home.org>"));
    // The restore is already marked as ended at both hooks, after the servers stop and after the
    // lists are saved.
    EXPECT_THAT(m_hooks.seen, ElementsAre(true, true));
}

TEST_F(ProgramRestoreTest, AnOrdinaryShutdownSavesEveryChangedList) {
    // Same changes without keepRestoredFiles(), so here the block list must reach the disk too.
    changeLists();
    EXPECT_EQ(m_program->shutDown(), 0);
    EXPECT_THAT(m_dir.read("BlockList.dat"), HasSubstr("spam@bad.example"));
    EXPECT_THAT(m_dir.read(std::string(kSentListFileName)), HasSubstr("<new@home.org>"));
    EXPECT_THAT(m_hooks.seen, ElementsAre(false, false));
}

}  // namespace
}  // namespace kestrova
