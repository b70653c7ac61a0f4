/*
 * Reads and writes window placements in an ini file, driven by one table that ties each section
 * name to a member of FormStorage. Loading and saving both walk that table, so a window added
 * there is handled in both directions. SaveFormPlacement changes a single window by a full load
 * and save.
 */
#include "management/form_storage.h"

#include <array>

#include "platform/data_directory.h"
#include "platform/ini_file.h"

namespace kestrova {
namespace {

struct FormSection {
    std::string_view name;
    bool sized;
    // A pointer to member, so the constant table can select the field in whichever FormStorage
    // object is being filled or written.
    std::optional<FormPlacement> FormStorage::*placement;
};

constexpr std::array kSections = {
    FormSection{"SystemStateForm", true, &FormStorage::mainWindow},
    FormSection{"AskMeForm", false, &FormStorage::askMe},
    FormSection{"ProgressForm", false, &FormStorage::progress},
    FormSection{"ViewInLogForm", true, &FormStorage::incomingLog},
    FormSection{"ViewOutLogForm", true, &FormStorage::outgoingLog},
};

constexpr std::string_view kLeft = "Left";
constexpr std::string_view kTop = "Top";
constexpr std::string_view kWidth = "Width";
constexpr std::string_view kHeight = "Height";

// Values are read straight into the local placement, and a partial read is dropped with it.
// Negative positions are accepted, as a window on a monitor left of the main one may have a left
// of -1200.
std::optional<FormPlacement> readPlacement(const IniFile& ini, const FormSection& section) {
    FormPlacement placement;
    if (!ini.tryReadInt(section.name, kLeft, placement.left) ||
        !ini.tryReadInt(section.name, kTop, placement.top)) {
        return std::nullopt;
    }
    // For a window without a size the two keys are not even looked up, and width and height stay
    // 0.
    if (section.sized && (!ini.tryReadInt(section.name, kWidth, placement.width) ||
                          !ini.tryReadInt(section.name, kHeight, placement.height) ||
                          placement.width < 1 || placement.height < 1)) {
        return std::nullopt;
    }
    return placement;
}

}  // namespace

FormStorage LoadFormStorage(const DataDirectory& dir) {
    FormStorage storage;
    IniFile ini;
    if (!ini.load(dir.file(std::string(kFormStorageFileName)))) {
        return storage;
    }
    for (const FormSection& section : kSections) {
        storage.*section.placement = readPlacement(ini, section);
    }
    return storage;
}

bool SaveFormStorage(const DataDirectory& dir, const FormStorage& storage) {
    const auto file = dir.file(std::string(kFormStorageFileName));
    IniFile ini;
    // An unreadable file is written anew rather than leaving every placement unsaved.
    static_cast<void>(ini.load(file));
    for (const FormSection& section : kSections) {
        const std::optional<FormPlacement>& placement = storage.*section.placement;
        if (!placement) {
            continue;
        }
        ini.writeInt(section.name, kLeft, placement->left);
        ini.writeInt(section.name, kTop, placement->top);
        if (section.sized) {
            ini.writeInt(section.name, kWidth, placement->width);
            ini.writeInt(section.name, kHeight, placement->height);
        }
    }
    return ini.save(file);
}

bool SaveFormPlacement(const DataDirectory& dir, std::optional<FormPlacement> FormStorage::*window,
                       const FormPlacement& placement) {
    // A section that fails to read comes back empty here, and saving then skips it, so its keys in
    // the file are not overwritten unless it belongs to the window being stored.
    FormStorage storage = LoadFormStorage(dir);
    storage.*window = placement;
    return SaveFormStorage(dir, storage);
}

}  // namespace kestrova
