#pragma once

#include <filesystem>
#include <functional>

namespace kestrova {

// Hands a help page to the desktop's program for it; false when it could not be handed
// over. The main window takes one so that tests can see what would be opened.
using HelpOpener = std::function<bool(const std::filesystem::path& file)>;

// Opens `file` with the program the desktop associates with it (xdg-open on Linux, with
// the path as one argument, never through a shell).
bool openWithDesktop(const std::filesystem::path& file);

}  // namespace kestrova
