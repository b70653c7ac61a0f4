#pragma once

#include <string_view>

// The frame of the main window: its menus, the about box and the splash window. The
// page and command names the frame shows are in the management and start-up areas.
namespace kestrova::texts {

namespace caption {
// Titles of the main menu.
inline constexpr std::string_view kMenuModes = "Modes";
inline constexpr std::string_view kMenuEdit = "Edit";
inline constexpr std::string_view kMenuLists = "Lists";
inline constexpr std::string_view kMenuMailManagement = "Mail management";
inline constexpr std::string_view kMenuHelp = "Help";

// The about box: its title, then the program's name before the version text.
inline constexpr std::string_view kAboutTitle = "About";
inline constexpr std::string_view kAboutProgram = "Kestrova ";
inline constexpr std::string_view kAboutLine = "AntiSpam System";
}  // namespace caption

namespace names {
// Menu entries that open pages where they differ from the side bar's names.
inline constexpr std::string_view kMenuCandidatesToKnown = "Candidates to Known";
inline constexpr std::string_view kMenuBlockList = "Block list";
inline constexpr std::string_view kCommandExit = "Exit";
inline constexpr std::string_view kCommandAbout = "About";
}  // namespace names

}  // namespace kestrova::texts
