/*
 * Checks how a mode command changes the three mode flags and the servers, how ListenAtStartUp
 * picks the first mode, and how the temp directory is prepared at start. The SetMode tests give
 * each case a new ModeState and a counting fake, so expected starts and stops are totals over the
 * whole command list. The start mode test writes a real Kestrova.ini and loads it before asking
 * startModeOf, so it covers the text reading rules as well as the mapping.
 */
#include "core/modes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/option_files.h"
#include "core/startup.h"
#include "platform/user_interface.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

// Servers that start when told to succeed and remember what they were asked.
class FakeServers : public ServerControl {
  public:
    // The call is counted even when the start fails, so a test can tell a failed start from one
    // that was not tried.
    void StartServers() override {
        ++starts;
        active = startSucceeds;
    }
    void StopServers() override {
        ++stops;
        active = false;
    }
    bool AnyServerActive() const override { return active; }

    bool startSucceeds = true;
    bool active = false;
    int starts = 0;
    int stops = 0;
};

struct Flags {
    bool filtering;
    bool askMe;
    bool sleep;
};

// Compares the flags one by one, so a failure names the flag that differs.
void expectFlags(const ModeState& state, Flags flags) {
    EXPECT_EQ(state.FilteringActive.load(), flags.filtering);
    EXPECT_EQ(state.AskMeMode.load(), flags.askMe);
    EXPECT_EQ(state.SleepMode.load(), flags.sleep);
}

TEST(SetModeTest, EachModeSetsItsFlagsAndStartsStoppedServersOnce) {
    struct Case {
        const char* name;
        std::vector<Mode> commands;
        Flags flags;
        int starts;
        int stops;
        bool active;
    };
    // Flags stand in the order filtering, askMe, sleep. In the last case Sleep starts the servers
    // (1 start), Stop ends them (1 stop), and On Duty finds none active and starts them again (2
    // starts).
    const std::vector<Case> cases = {
        {"On Duty", {Mode::OnDuty}, {true, false, false}, 1, 0, true},
        {"Ask me", {Mode::AskMe}, {true, true, false}, 1, 0, true},
        {"Sleep while stopped starts first", {Mode::Sleep}, {false, false, true}, 1, 0, true},
        {"On Duty after Sleep does not restart",
         {Mode::Sleep, Mode::OnDuty},
         {true, false, false},
         1,
         0,
         true},
        {"Ask me after On Duty", {Mode::OnDuty, Mode::AskMe}, {true, true, false}, 1, 0, true},
        {"Stop clears and stops", {Mode::AskMe, Mode::Stop}, {false, false, false}, 1, 1, false},
        {"On Duty after Stop starts again",
         {Mode::Sleep, Mode::Stop, Mode::OnDuty},
         {true, false, false},
         2,
         1,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModeState state;
        FakeServers servers;
        // State and servers carry over from command to command; only then can "does not restart"
        // be seen.
        for (Mode mode : c.commands) {
            EXPECT_TRUE(SetMode(state, servers, mode));
        }
        expectFlags(state, c.flags);
        EXPECT_EQ(state.current(), c.commands.back());
        EXPECT_EQ(servers.starts, c.starts);
        EXPECT_EQ(servers.stops, c.stops);
        EXPECT_EQ(servers.active, c.active);
    }
}

TEST(SetModeTest, ServersThatAllFailToStartLeaveTheModeAsItWas) {
    for (Mode mode : {Mode::OnDuty, Mode::AskMe, Mode::Sleep}) {
        SCOPED_TRACE(std::string(modeName(mode)));
        ModeState state;
        FakeServers servers;
        servers.startSucceeds = false;
        EXPECT_FALSE(SetMode(state, servers, mode));
        expectFlags(state, {false, false, false});
        EXPECT_EQ(state.current(), Mode::Stop);
        // One start shows that the attempt was made and not repeated.
        EXPECT_EQ(servers.starts, 1);
    }
}

// StopServers is called even though no server is active, so Stop does not depend on
// AnyServerActive.
TEST(SetModeTest, StopWhileStoppedStillStopsAndClears) {
    ModeState state;
    FakeServers servers;
    EXPECT_TRUE(SetMode(state, servers, Mode::Stop));
    EXPECT_EQ(servers.stops, 1);
    expectFlags(state, {false, false, false});
}

TEST(StartModeTest, ListenAtStartUpNamesTheStartMode) {
    struct Case {
        const char* name;
        std::optional<std::string> value;  // nullopt: the key is missing
        Mode mode;
    };
    // A value outside 0 to 3 and a word both end as On Duty, while a missing key gives Ask me.
    const std::vector<Case> cases = {
        {"0", "0", Mode::OnDuty},
        {"1", "1", Mode::AskMe},
        {"2", "2", Mode::Sleep},
        {"3", "3", Mode::Stop},
        {"7", "7", Mode::OnDuty},
        {"text", "abc", Mode::OnDuty},
        {"missing", std::nullopt, Mode::AskMe},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDataDir dir;
        // The missing case still writes a [General] section with another key, so only the key
        // itself is absent.
        dir.write(std::string(kKestrovaIniFile),
                  c.value ? "[General]\r\nListenAtStartUp=" + *c.value + "\r\n"
                          : std::string("[General]\r\nSaveDebugInfo=0\r\n"));
        ScriptedUserInterface ui;
        Options options;
        ASSERT_TRUE(LoadStartupOptions(options, dir.dir(), ui));
        EXPECT_EQ(startModeOf(options.general), c.mode);
    }
}

TEST(PrepareTempDirectoryTest, RemovesQuickViewCopiesAndKeepsOtherFiles) {
    test::TempDataDir dir;
    dir.write("temp/QV123.eml", "old copy");
    dir.write("temp/QVabc", "old copy");
    dir.write("temp/keep.txt", "mine");
    // Holds QV, but not at the start of the name, so it must stay.
    dir.write("temp/aQV.txt", "mine");
    ScriptedUserInterface ui;
    EXPECT_TRUE(PrepareTempDirectory(dir.dir(), ui));
    EXPECT_FALSE(dir.exists("temp/QV123.eml"));
    EXPECT_FALSE(dir.exists("temp/QVabc"));
    EXPECT_TRUE(dir.exists("temp/keep.txt"));
    EXPECT_TRUE(dir.exists("temp/aQV.txt"));
    EXPECT_TRUE(ui.messages().empty());
}

TEST(PrepareTempDirectoryTest, CreatesAMissingDirectory) {
    test::TempDataDir dir;
    // remove_all does not fail on a path that is not there, so the test begins without the
    // directory in either case.
    std::filesystem::remove_all(dir.dir().temp());
    ScriptedUserInterface ui;
    EXPECT_TRUE(PrepareTempDirectory(dir.dir(), ui));
    EXPECT_TRUE(std::filesystem::is_directory(dir.dir().temp()));
}

}  // namespace
}  // namespace kestrova
