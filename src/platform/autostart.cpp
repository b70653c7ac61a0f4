/*
 * Switches starting with the desktop session on and off by writing or removing one desktop entry
 * file. setAutostart() finds the file through autostartEntryPath(), builds its content with
 * autostartEntryText() and reports failures as text. The Exec line passes through two layers of
 * escaping, whose order matters.
 */
#include "platform/autostart.h"

#include <cstdlib>
#include <string_view>
#include <system_error>

#include "platform/file_io.h"

namespace kestrova {
namespace {

constexpr std::string_view kEntryName = "kestrova.desktop";
// Lies in the same folder as the entry, so the rename stays within one file system.
constexpr std::string_view kTemporaryName = ".kestrova.desktop.tmp";

// Quotes one Exec argument: /opt/a$b becomes "/opt/a\$b", and a % becomes %%. The result must
// still go through escapedValue(), which doubles that backslash.
std::string quotedArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        } else if (c == '%') {
            // A lone "%" would start a field code.
            quoted += '%';
        }
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

// The escapes of a string value, applied after the quoting of the argument.
std::string escapedValue(const std::string& value) {
    std::string escaped;
    for (char c : value) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\t':
                escaped += "\\t";
                break;
            case '\r':
                escaped += "\\r";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// Treats an unset, empty or relative value alike as no path, which makes autostartEntryPath() fall
// back from XDG_CONFIG_HOME to HOME.
std::filesystem::path absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return {};
    }
    std::filesystem::path path(value);
    return path.is_absolute() ? path : std::filesystem::path();
}

}  // namespace

std::filesystem::path autostartEntryPath() {
    std::filesystem::path config = absoluteVariable("XDG_CONFIG_HOME");
    if (config.empty()) {
        const std::filesystem::path home = absoluteVariable("HOME");
        if (home.empty()) {
            return {};
        }
        config = home / ".config";
    }
    return config / "autostart" / kEntryName;
}

std::string autostartEntryText(const std::filesystem::path& program) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Kestrova\n"
           "Exec=" +
           escapedValue(quotedArgument(program.string())) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::string setAutostart(bool on, const std::filesystem::path& program) {
    const std::filesystem::path entry = autostartEntryPath();
    if (entry.empty()) {
        return "Can't find the autostart folder: neither XDG_CONFIG_HOME nor HOME is set";
    }
    std::error_code error;
    if (!on) {
        // Removing a missing file sets no error, so switching off twice succeeds.
        std::filesystem::remove(entry, error);
        return error ? "Can't remove " + entry.string() + ": " + error.message() : std::string();
    }
    if (program.empty()) {
        return "Can't find the program's own file";
    }
    const std::filesystem::path folder = entry.parent_path();
    // An existing folder is not an error here.
    std::filesystem::create_directories(folder, error);
    if (error) {
        return "Can't create " + folder.string() + ": " + error.message();
    }
    // Written beside the entry and renamed over it, so a failure leaves the old entry.
    const std::filesystem::path temporary = folder / kTemporaryName;
    if (!writeWholeFile(temporary, autostartEntryText(program), 0644)) {
        // Clears away a partly written file; the outcome of this removal is not reported.
        std::filesystem::remove(temporary, error);
        return "Can't write " + entry.string();
    }
    std::filesystem::rename(temporary, entry, error);
    if (error) {
        // A separate code, so that the cleanup does not overwrite the rename error reported below.
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return "Can't write " + entry.string() + ": " + error.message();
    }
    return {};
}

std::filesystem::path currentProgramPath() {
    std::error_code error;
    // The link names the executable itself, whatever argv[0] or the working directory is.
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : program;
}

}  // namespace kestrova
