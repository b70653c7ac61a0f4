/*
 * Checks how program arguments become an action, a data directory and the headless switch, and
 * when that result leads to windows. Accepted and refused lines stand in separate tables, since a
 * refusal is judged by its action and error text alone. The window test feeds parsed results to
 * runsWithWindows together with a fake environment, so the outcome doesn't depend on the machine
 * running it.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <vector>

namespace kestrova {
namespace {

using Action = CommandLine::Action;

TEST(CommandLineTest, ParsesTheAcceptedForms) {
    struct Case {
        const char* name;
        std::vector<std::string_view> arguments;
        Action action;
        // Stays nullopt when no directory was given, which differs from any given path.
        std::optional<std::filesystem::path> dataDir;
        bool headless;
    };
    // --help settles the action before the unknown --bogus behind it is looked at. The uninstall
    // switch doesn't end parsing, so a directory after it still counts, and its case is ignored.
    // The word after --data-dir is taken as it stands, even when it looks like an option.
    const std::array cases = {
        Case{"nothing", {}, Action::Run, std::nullopt, false},
        Case{"help", {"--help"}, Action::Help, std::nullopt, false},
        Case{"short help", {"-h"}, Action::Help, std::nullopt, false},
        Case{"version", {"--version"}, Action::Version, std::nullopt, false},
        Case{"data dir", {"--data-dir", "/tmp/k"}, Action::Run, "/tmp/k", false},
        Case{"data dir assigned", {"--data-dir=/tmp/k"}, Action::Run, "/tmp/k", false},
        Case{"headless and data dir", {"--headless", "--data-dir", "d"}, Action::Run, "d", true},
        Case{"last data dir wins", {"--data-dir", "a", "--data-dir", "b"}, Action::Run, "b", false},
        Case{"version after data dir",
             {"--data-dir", "a", "--version"},
             Action::Version,
             "a",
             false},
        Case{"help before unknown", {"--help", "--bogus"}, Action::Help, std::nullopt, false},
        Case{"uninstall", {"--uninstall"}, Action::Uninstall, std::nullopt, false},
        Case{"uninstall switch", {"/UNINSTALL"}, Action::Uninstall, std::nullopt, false},
        Case{"uninstall switch in lower case",
             {"/uninstall"},
             Action::Uninstall,
             std::nullopt,
             false},
        Case{"uninstall switch mixed case",
             {"/UnInstall", "--data-dir", "d"},
             Action::Uninstall,
             "d",
             false},
        Case{"directory named like an option",
             {"--data-dir", "--help"},
             Action::Run,
             "--help",
             false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = parseCommandLine(c.arguments);
        EXPECT_EQ(parsed.action, c.action);
        EXPECT_EQ(parsed.dataDir, c.dataDir);
        EXPECT_EQ(parsed.headless, c.headless);
        // An accepted line must leave no error text behind.
        EXPECT_TRUE(parsed.error.empty()) << parsed.error;
    }
}

TEST(CommandLineTest, RefusesWhatItDoesNotKnow) {
    struct Case {
        const char* name;
        std::vector<std::string_view> arguments;
        std::string_view errorPart;
    };
    // An empty directory is refused in both spellings, just like a missing one. With --bogus ahead
    // of --help the error wins, the reverse of the accepted order, so the first deciding argument
    // counts.
    const std::array cases = {
        Case{"unknown option", {"--bogus"}, "--bogus"},
        Case{"bare word", {"run"}, "run"},
        Case{"data dir without value", {"--data-dir"}, "--data-dir"},
        Case{"data dir with empty value", {"--data-dir", ""}, "--data-dir"},
        Case{"data dir assigned nothing", {"--data-dir="}, "--data-dir"},
        Case{"unknown before help", {"--bogus", "--help"}, "--bogus"},
        Case{"single dash version", {"-version"}, "-version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = parseCommandLine(c.arguments);
        EXPECT_EQ(parsed.action, Action::UsageError);
        // The message has to name the argument at fault, whatever its other words are.
        EXPECT_NE(parsed.error.find(c.errorPart), std::string::npos) << parsed.error;
    }
}

TEST(CommandLineTest, WindowsOpenOnlyWithADisplayAndWithoutHeadless) {
    struct Case {
        const char* name;
        std::vector<std::string_view> arguments;
        std::map<std::string, std::string> environment;
        bool windows;
    };
    // One non-empty variable out of the three is enough. A variable that is set but empty counts
    // as no display, and --headless outweighs a display that is present.
    const std::vector<Case> cases = {
        {"X display", {}, {{"DISPLAY", ":0"}}, true},
        {"Wayland display", {}, {{"WAYLAND_DISPLAY", "wayland-0"}}, true},
        {"Qt platform chosen", {}, {{"QT_QPA_PLATFORM", "offscreen"}}, true},
        {"no display", {}, {{"HOME", "/home/u"}}, false},
        {"empty display", {}, {{"DISPLAY", ""}}, false},
        {"headless with a display", {"--headless"}, {{"DISPLAY", ":0"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = parseCommandLine(c.arguments);
        // Stops the test if parsing went wrong, because the window question is asked here for a
        // normal run.
        ASSERT_EQ(parsed.action, Action::Run);
        // Behaves like getenv: a null pointer for an unset variable, otherwise the text, which can
        // be empty. The pointer refers into the case's own map and stays valid for the call.
        auto lookUp = [&c](const char* name) -> const char* {
            auto found = c.environment.find(name);
            return found == c.environment.end() ? nullptr : found->second.c_str();
        };
        EXPECT_EQ(runsWithWindows(parsed, lookUp), c.windows);
    }
}

}  // namespace
}  // namespace kestrova
