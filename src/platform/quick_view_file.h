#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/day_number.h"

namespace kestrova {

class RandomSource;

// The extension a quick-view file gets: `configured` when it is 1 to 8 ASCII letters
// and digits, otherwise "txt" (the name is handed to the desktop, which picks the
// program by it).
std::string quickViewExtension(std::string_view configured);

// The name of a quick-view file: "QV" + `now` as a decimal number with "_" for its
// separator + "-" + a number below 9999 drawn from `random` + "." + the extension.
std::string quickViewFileName(DayNumber now, RandomSource& random, std::string_view extension);

// Writes `text` to a new file in `directory` named by quickViewFileName (extension
// limited as quickViewExtension says), readable by the owner only. The file is created
// exclusively; a name already taken is drawn again, so no file is ever overwritten.
// Returns the path, or nullopt when no file could be created or written (a partly
// written file is removed).
std::optional<std::filesystem::path> WriteQuickViewFile(const std::filesystem::path& directory,
                                                        std::string_view text,
                                                        std::string_view extension,
                                                        RandomSource& random,
                                                        DayNumber now = nowDayNumber());

}  // namespace kestrova
