/*
 * Checks that switching autostart on writes a desktop entry with a correctly quoted program path,
 * and that switching it off removes the entry. The fixture redirects the config folder through the
 * environment, so the tests that write files stay inside a temporary folder. setAutostart reports
 * through its return value: an empty string is success, other text an error.
 */
#include "platform/autostart.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/file_io.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

// Points XDG_CONFIG_HOME at a fresh folder for the test and restores the old value.
class AutostartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The value is copied into a string before setenv runs, because the pointer from getenv
        // may no longer be valid afterwards.
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
            m_oldConfig = old;
        }
        ::setenv("XDG_CONFIG_HOME", m_home.root().c_str(), 1);
    }
    void TearDown() override {
        // An empty optional means the variable was not set before, so it is unset again rather
        // than left as an empty string.
        if (m_oldConfig) {
            ::setenv("XDG_CONFIG_HOME", m_oldConfig->c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
    }

    std::filesystem::path entry() const { return m_home.root() / "autostart" / "kestrova.desktop"; }

    test::TempDataDir m_home;
    std::optional<std::string> m_oldConfig;
};

TEST_F(AutostartTest, WritesTheEntryIntoTheConfigFolderAndRemovesIt) {
    EXPECT_EQ(autostartEntryPath(), entry());
    ASSERT_EQ(setAutostart(true, "/opt/kestrova/bin/kestrova"), "");
    auto text = readWholeFile(entry());
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              "[Desktop Entry]\nType=Application\nName=Kestrova\n"
              "Exec=\"/opt/kestrova/bin/kestrova\"\nTerminal=false\n"
              "X-GNOME-Autostart-enabled=true\n");
    // Nothing else is left in the folder.
    int files = 0;
    // Counts what is in the folder, so a temporary file left behind by the write would make the
    // count 2.
    for ([[maybe_unused]] const auto& item :
         std::filesystem::directory_iterator(entry().parent_path())) {
        ++files;
    }
    EXPECT_EQ(files, 1);

    // Writing again replaces the entry.
    ASSERT_EQ(setAutostart(true, "/usr/bin/kestrova"), "");
    text = readWholeFile(entry());
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("Exec=\"/usr/bin/kestrova\"\n"), std::string::npos);

    ASSERT_EQ(setAutostart(false, "/usr/bin/kestrova"), "");
    EXPECT_FALSE(std::filesystem::exists(entry()));
    // Removing a missing entry is no failure.
    EXPECT_EQ(setAutostart(false, "/usr/bin/kestrova"), "");
}

// Two layers of escaping apply. Quoting the argument puts a backslash before a quote, backtick,
// dollar sign or backslash, and the entry's string format then doubles each backslash. A quote
// thus ends up behind two backslashes, and one backslash becomes four. A percent sign is doubled
// because it would otherwise start a field code.
TEST_F(AutostartTest, ExecQuotesEveryReservedCharacterOfThePath) {
    struct Case {
        const char* path;
        const char* exec;
    };
    const std::array cases = {
        Case{"/home/a b/kestrova", "Exec=\"/home/a b/kestrova\""},
        Case{"/x/\"q\"/k", "Exec=\"/x/\\\\\"q\\\\\"/k\""},
        Case{"/x/$HOME/`id`/k", "Exec=\"/x/\\\\$HOME/\\\\`id\\\\`/k\""},
        Case{"/x/a\\b/k", "Exec=\"/x/a\\\\\\\\b/k\""},
        Case{"/x/100%/k", "Exec=\"/x/100%%/k\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string text = autostartEntryText(c.path);
        // The added newline makes the match run to the end of the line, so extra text after the
        // closing quote would fail.
        EXPECT_NE(text.find(std::string(c.exec) + "\n"), std::string::npos) << text;
    }
}

TEST_F(AutostartTest, AFolderThatCannotBeCreatedIsReportedAndLeavesNoEntry) {
    // A file where the autostart folder should be.
    ASSERT_TRUE(writeWholeFile(m_home.root() / "autostart", "not a folder"));
    const std::string error = setAutostart(true, "/usr/bin/kestrova");
    EXPECT_FALSE(error.empty());
    // The file that blocks the folder must survive the failed attempt.
    EXPECT_TRUE(std::filesystem::is_regular_file(m_home.root() / "autostart"));
}

TEST_F(AutostartTest, WithoutConfigHomeTheEntryGoesUnderHome) {
    const char* home = std::getenv("HOME");
    ::setenv("XDG_CONFIG_HOME", "relative/path", 1);
    // A relative XDG_CONFIG_HOME is ignored and the path falls back to .config under HOME. Without
    // an absolute HOME there is no known path to compare with, so nothing is checked.
    if (home != nullptr && *home == '/') {
        EXPECT_EQ(autostartEntryPath(),
                  std::filesystem::path(home) / ".config" / "autostart" / "kestrova.desktop");
    }
}

}  // namespace
}  // namespace kestrova
