/*
 * Keeps column widths and the side-bar width in an ini file, with one section per view and one key
 * per column field name. Loading lays stored values over the layout passed in, so that layout must
 * already hold its views, columns and defaults. Saving loads the existing file first, which is
 * what preserves keys the layout does not know.
 */
#include "management/column_settings.h"

#include "platform/data_directory.h"
#include "platform/ini_file.h"

namespace kestrova {

namespace {

constexpr const char* kGeneralSection = "General";
constexpr const char* kSideBarKey = "Outlook";
// Serves as the fallback for readInt, so a missing key and a stored -1 look the same.
constexpr int kUnset = -1;

}  // namespace

void LoadColumnSettings(const DataDirectory& dir, ColumnLayout& layout) {
    IniFile file;
    if (!file.load(dir.file(kColumnsSettingsFileName))) {
        return;
    }
    const int sideBar = file.readInt(kGeneralSection, kSideBarKey, kUnset);
    if (sideBar >= 2) {
        layout.sideBarWidth = sideBar;
    }
    for (ViewColumns& view : layout.views) {
        for (ColumnWidth& column : view.columns) {
            if (column.fieldName.empty()) {
                continue;
            }
            const int width = file.readInt(view.viewName, column.fieldName, kUnset);
            if (width != kUnset) {
                column.width = width;
            }
        }
    }
}

bool SaveColumnSettings(const DataDirectory& dir, const ColumnLayout& layout) {
    IniFile file;
    const auto path = dir.file(kColumnsSettingsFileName);
    file.load(path);
    for (const ViewColumns& view : layout.views) {
        for (const ColumnWidth& column : view.columns) {
            if (!column.fieldName.empty()) {
                file.writeInt(view.viewName, column.fieldName, column.width);
            }
        }
    }
    // Skips widths that LoadColumnSettings would ignore anyway.
    if (layout.sideBarWidth && *layout.sideBarWidth > 1) {
        file.writeInt(kGeneralSection, kSideBarKey, *layout.sideBarWidth);
    }
    return file.save(path);
}

}  // namespace kestrova
