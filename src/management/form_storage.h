#pragma once

#include <optional>
#include <string_view>

namespace kestrova {

class DataDirectory;

inline constexpr std::string_view kFormStorageFileName = "FormStorage.ini";

// Where a window stood: its position, and its size for the windows that keep one.
struct FormPlacement {
    int left = 0;
    int top = 0;
    int width = 0;  // 0 (with height) for the windows that keep their position only
    int height = 0;

    bool operator==(const FormPlacement&) const = default;
};

// The placements FormStorage.ini keeps, one section per window; empty: none stored (the
// window keeps its default placement).
struct FormStorage {
    std::optional<FormPlacement> mainWindow;   // "SystemStateForm", position and size
    std::optional<FormPlacement> askMe;        // "AskMeForm", position
    std::optional<FormPlacement> progress;     // "ProgressForm", position
    std::optional<FormPlacement> incomingLog;  // "ViewInLogForm", position and size
    std::optional<FormPlacement> outgoingLog;  // "ViewOutLogForm", position and size

    bool operator==(const FormStorage&) const = default;
};

// Reads the placements. A section missing a key, holding something other than whole
// numbers or (for a sized window) a width or height below 1 gives no placement for that
// window; an unreadable file gives none at all.
FormStorage LoadFormStorage(const DataDirectory& dir);

// Writes every placement held (position-only windows without a size); sections of
// windows without a placement and other keys stay as they are. False when the file
// could not be written.
bool SaveFormStorage(const DataDirectory& dir, const FormStorage& storage);

// Stores one window's placement (`window` names its member), keeping the others.
bool SaveFormPlacement(const DataDirectory& dir, std::optional<FormPlacement> FormStorage::*window,
                       const FormPlacement& placement);

}  // namespace kestrova
