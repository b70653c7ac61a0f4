/*
 * Turns the program's arguments into a CommandLine and decides whether to run with windows.
 * Parsing goes from left to right: help, version and account end it at once, an unknown argument
 * ends it with a usage error, and the remaining options are gathered until the end.
 */
#include "app/command_line.h"

#include <algorithm>
#include <cctype>

namespace kestrova {

namespace {

// "--uninstall" must match exactly, while the slash form is accepted in any mix of case.
bool isUninstallArgument(std::string_view argument) {
    if (argument == "--uninstall") {
        return true;
    }
    std::string upper(argument);
    // The unsigned char parameter matters: toupper is undefined for negative values, which bytes
    // above 127 can be as plain char.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper == "/UNINSTALL";
}

}  // namespace

CommandLine parseCommandLine(std::span<const std::string_view> arguments) {
    constexpr std::string_view kDataDirOption = "--data-dir";
    constexpr std::string_view kDataDirAssign = "--data-dir=";
    CommandLine result;
    // Changes the shared result and returns a copy, so settings read before the error are still in
    // it.
    auto refuse = [&result](std::string error) {
        result.action = CommandLine::Action::UsageError;
        result.error = std::move(error);
        return result;
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view argument = arguments[i];
        // Arguments after this one are not looked at, but an error before it wins: "--x --help" is
        // a usage error.
        if (argument == "--help" || argument == "-h") {
            result.action = CommandLine::Action::Help;
            return result;
        }
        if (argument == "--version") {
            result.action = CommandLine::Action::Version;
            return result;
        }
        // All that follows belongs to the account command, unread here, so --data-dir has to stand
        // before the word. In "--data-dir d account list" i is 2 and the copy starts at 3.
        if (argument == "account") {
            result.action = CommandLine::Action::Account;
            result.accountArguments.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                           arguments.end());
            return result;
        }
        // Does not return, so --data-dir may also follow it.
        if (isUninstallArgument(argument)) {
            result.action = CommandLine::Action::Uninstall;
        } else if (argument == "--headless") {
            result.headless = true;
        } else if (argument == kDataDirOption) {
            if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
                return refuse("--data-dir needs a directory");
            }
            // The increment skips the value, which would otherwise be parsed as an argument.
            result.dataDir = std::filesystem::path(arguments[++i]);
        } else if (argument.starts_with(kDataDirAssign)) {
            auto value = argument.substr(kDataDirAssign.size());
            if (value.empty()) {
                return refuse("--data-dir needs a directory");
            }
            result.dataDir = std::filesystem::path(value);
        } else {
            return refuse("unknown argument: " + std::string(argument));
        }
    }
    return result;
}

// The lookup is passed in and returns null for an unset variable; --headless wins over whatever it
// says.
bool runsWithWindows(const CommandLine& commandLine,
                     const std::function<const char*(const char*)>& environment) {
    if (commandLine.headless) {
        return false;
    }
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = environment(name);
        // A variable that is set but empty counts as unset; one with content is enough.
        if (value != nullptr && *value != '\0') {
            return true;
        }
    }
    return false;
}

std::string usageText() {
    return "Usage: kestrova [--headless] [--data-dir DIR]\n"
           "       kestrova [--data-dir DIR] account list|add|remove ...\n"
           "       kestrova [--data-dir DIR] --uninstall\n"
           "       kestrova --help | --version\n"
           "\n"
           "  --data-dir DIR  keep every list, option file and log in DIR\n"
           "                  (default: $KESTROVA_HOME, else $XDG_DATA_HOME/kestrova)\n"
           "  --headless      run without windows (also chosen when no display is set)\n"
           "  --uninstall     give the mail clients their own servers back (also /UNINSTALL)\n"
           "  --help          show this text\n"
           "  --version       show the version\n"
           "  account         edit the proxy accounts without a window\n"
           "                  (kestrova account --help tells more)\n";
}

}  // namespace kestrova
