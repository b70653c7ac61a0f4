#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// What the command line asks for.
struct CommandLine {
    enum class Action { Run, Help, Version, UsageError, Account, Uninstall };

    Action action = Action::Run;
    std::optional<std::filesystem::path> dataDir;  // --data-dir DIR or --data-dir=DIR
    bool headless = false;                         // --headless
    std::string error;                             // why the line was refused (UsageError)
    std::vector<std::string> accountArguments;     // Account: everything after "account"
};

// Parses the arguments after the program name. --help and --version win over any
// other argument that follows them; an unknown argument or a --data-dir without its
// directory is a UsageError. "--uninstall" or "/UNINSTALL" (any letter case) asks for the
// uninstall run (Uninstall), which gives the mail clients their servers back. The word
// "account" ends the program's own options: the
// arguments after it belong to the account command (see account_command.h).
CommandLine parseCommandLine(std::span<const std::string_view> arguments);

// True when a run (Action::Run) opens windows: not with --headless, and only when a
// display can be reached (DISPLAY or WAYLAND_DISPLAY set and not empty, or a Qt platform
// chosen through QT_QPA_PLATFORM). `environment` looks a variable up (null: unset).
bool runsWithWindows(const CommandLine& commandLine,
                     const std::function<const char*(const char*)>& environment);

// The text of --help (also printed, after the error, for a usage error).
std::string usageText();

}  // namespace kestrova
