#pragma once

#include <filesystem>
#include <string>

namespace kestrova {

// Starting with the desktop session: an XDG autostart entry "kestrova.desktop" in
// $XDG_CONFIG_HOME/autostart ($HOME/.config/autostart when the variable is unset, empty
// or not an absolute path). Empty path when neither variable gives a directory.
std::filesystem::path autostartEntryPath();

// The entry's text: a desktop entry of type Application whose Exec= runs `program`. The
// path is always quoted, with the characters the desktop-entry rules reserve inside
// quotes escaped and "%" doubled, then escaped again as a string value (so a backslash
// becomes four), so any path starts exactly that program.
std::string autostartEntryText(const std::filesystem::path& program);

// Writes the entry for `program` (on) or removes it (off). Returns the error's text,
// empty on success; on failure the earlier entry (or its absence) stays as it was.
// Removing an entry that does not exist succeeds.
std::string setAutostart(bool on, const std::filesystem::path& program);

// The running program's own file (/proc/self/exe); empty when it cannot be read.
std::filesystem::path currentProgramPath();

}  // namespace kestrova
