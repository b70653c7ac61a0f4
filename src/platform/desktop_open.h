#pragma once

#include <filesystem>
#include <functional>

namespace kestrova {

// Opens a file with the program the desktop associates with it.
using DesktopOpener = std::function<bool(const std::filesystem::path& file)>;

// Starts "xdg-open FILE" (the file is one argument of the vector; no shell reads it)
// with its input and output on /dev/null, and returns at once: the child is reaped by
// a thread of its own. False when it could not be started.
bool OpenWithDesktop(const std::filesystem::path& file);

}  // namespace kestrova
