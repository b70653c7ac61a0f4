/*
 * Writes the demo data into a temporary directory and checks it in two ways. The first test starts
 * the real program on that directory and compares what it loaded with the counts in the summary
 * the writer returned, so writer and loaders have to agree. The second writes the data twice for
 * the same moment and compares the two trees file by file. The data must be written before Program
 * is started, since starting up is what reads it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "core/startup.h"
#include "lists/key_syntax.h"
#include "lists/trash.h"
#include "platform/browser_history.h"
#include "platform/file_io.h"
#include "platform/random_source.h"
#include "platform/user_interface.h"
#include "pop3/quarantine_record.h"
#include "smtp/program.h"
#include "support/demo_data.h"
#include "support/no_browser_history.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

using test::NoBrowserHistory;

// Every file below `root` with its content, by path relative to `root`.
std::map<std::string, std::string> filesBelow(const fs::path& root) {
    // Relative paths as keys let trees under different roots be compared. Folders are skipped, so
    // an empty folder makes no difference.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), root).string()] =
                readWholeFile(entry.path()).value_or("<unreadable>");
        }
    }
    return files;
}

// The members outlive the Program that a test builds from them as a local. The 0.6 added in now()
// is a fraction of a day, which makes it 14:24.
class DemoDataTest : public ::testing::Test {
  protected:
    // A fixed moment in the afternoon, so that nothing dated "today" crosses midnight.
    DayNumber now() const { return todayDayNumber() + 0.6; }

    test::TempDataDir m_dir;
    ScriptedUserInterface m_ui;
    StartupHooks m_hooks;
};

TEST_F(DemoDataTest, ProgramStartsOnItAndLoadsEveryList) {
    const test::DemoDataSummary summary = test::writeDemoData(m_dir.dir(), now());
    // A problem text is streamed only when the assertion fails, so front() is not reached on an
    // empty list.
    ASSERT_TRUE(summary.problems.empty()) << summary.problems.front();

    Program program(m_dir.dir(), m_ui, systemRandom(), m_hooks,
                    std::make_unique<NoBrowserHistory>());
    ASSERT_EQ(program.startUp(), Program::StartResult::Running);
    // A message shown during the start means that some file was not accepted. Each one is reported
    // with its text, and the test goes on to the counts.
    for (const auto& message : m_ui.messages()) {
        ADD_FAILURE() << "shown while starting: " << message.text;
    }
    EXPECT_EQ(program.modes().current(), Mode::Stop);

    // Accounts without a name are left out before comparing. The rest must match the summary in
    // order as well as in number.
    std::vector<std::string> names;
    for (const auto& account : program.accounts()) {
        if (!account.Name.empty()) {
            names.push_back(account.Name);
        }
    }
    EXPECT_EQ(names, summary.accountNames);

    const auto keys = program.keys().snapshot();
    const auto countState = [&](int state) {
        return static_cast<int>(std::count_if(
            keys.begin(), keys.end(), [&](const AVPostBox& key) { return key.State == state; }));
    };
    EXPECT_EQ(static_cast<int>(keys.size()), summary.keys);
    EXPECT_EQ(countState(kKeyEnabled), summary.enabledKeys);
    EXPECT_EQ(countState(kKeyDisabled), summary.disabledKeys);
    EXPECT_EQ(countState(kKeyExpired), summary.expiredKeys);
    // Equal counts would also hold at zero, so each key state has to occur at least once.
    // Temporary keys must be some of the keys but not all of them.
    EXPECT_GT(summary.enabledKeys, 0);
    EXPECT_GT(summary.disabledKeys, 0);
    EXPECT_GT(summary.expiredKeys, 0);
    EXPECT_GT(summary.temporaryKeys, 0);
    EXPECT_LT(summary.temporaryKeys, summary.keys);

    const auto known = program.known().snapshot();
    EXPECT_EQ(static_cast<int>(known.size()), summary.known);
    // MyKeyForHim holds its keys in one string, so a length above kKeyLength means more than one
    // key.
    EXPECT_TRUE(std::any_of(known.begin(), known.end(), [](const AFriend& f) {
        return f.MyKeyForHim.size() > kKeyLength;
    })) << "no known addressee holds several keys";

    EXPECT_EQ(static_cast<int>(program.welcomeRules().size()), summary.welcomeRules);
    EXPECT_GT(summary.regexRules, 0);
    EXPECT_EQ(static_cast<int>(program.blockList().snapshot().size()), summary.blockEntries);

    // The view decodes every stored header, so each row shows who sent it.
    const auto rows = program.quarantineView().snapshot();
    EXPECT_EQ(static_cast<int>(rows.size()), summary.quarantine);
    // Collects the states that occur in the rows. The loop further down requires each listed state
    // at least once and does not limit how often.
    std::set<char> states;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.FileName);
        EXPECT_FALSE(row.KarantinFrom.empty());
        EXPECT_FALSE(row.KarantinSubject.empty());
        EXPECT_NE(row.MsgStateText, "Unknown");
        EXPECT_FALSE(row.AccountName.empty());
        states.insert(row.MsgState);
    }
    for (const char state : {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'D'}) {
        EXPECT_TRUE(states.contains(state)) << "no quarantined message in state " << state;
    }

    EXPECT_EQ(static_cast<int>(program.candidateView().rows.size()), summary.candidates);
    EXPECT_EQ(static_cast<int>(ListTrashEntries(m_dir.dir()).size()), summary.trashFiles);
    EXPECT_EQ(static_cast<int>(ReadIncomingLog(program.logs(), m_ui).rows.size()),
              summary.incomingLogLines);
    EXPECT_EQ(static_cast<int>(ReadOutgoingLog(program.logs(), m_ui).rows.size()),
              summary.outgoingLogLines);

    // Shutting down must return 0 and add no message to those checked after the start.
    EXPECT_EQ(program.shutDown(), 0);
    EXPECT_TRUE(m_ui.messages().empty());
}

// Screenshots of two runs are compared, so the same moment must give the same files.
TEST_F(DemoDataTest, SameMomentGivesTheSameFiles) {
    test::TempDataDir other;
    ASSERT_TRUE(test::writeDemoData(m_dir.dir(), now()).problems.empty());
    ASSERT_TRUE(test::writeDemoData(other.dir(), now()).problems.empty());

    const auto first = filesBelow(m_dir.root());
    const auto second = filesBelow(other.root());
    // Without this check two empty trees would pass as equal.
    ASSERT_FALSE(first.empty());
    for (const auto& [name, content] : first) {
        SCOPED_TRACE(name);
        const auto found = second.find(name);
        ASSERT_NE(found, second.end());
        EXPECT_EQ(found->second, content);
    }
    // The loop only finds files that the second tree lacks or holds differently. The equal count
    // rules out extra files there.
    EXPECT_EQ(first.size(), second.size());
}

}  // namespace
}  // namespace kestrova
