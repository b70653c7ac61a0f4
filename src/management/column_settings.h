#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kestrova {

class DataDirectory;

// One column of a list view: its field name (columns without one are not stored) and its
// width in pixels.
struct ColumnWidth {
    std::string fieldName;
    int width = 0;
};

// A list view by the name its section in ColumnsSettings.ini carries ("KeysGrid", ...).
struct ViewColumns {
    std::string viewName;
    std::vector<ColumnWidth> columns;
};

// The widths of every list view and of the side bar, as the window holds them.
struct ColumnLayout {
    std::vector<ViewColumns> views;
    std::optional<int> sideBarWidth;  // empty: the window's default
};

inline constexpr const char* kColumnsSettingsFileName = "ColumnsSettings.ini";

// Reads ColumnsSettings.ini into `layout`: a stored width other than -1 replaces a
// column's width; a side-bar width below 2 (or none) leaves the default. Views, columns
// and sections the file does not name keep what they have; errors are ignored.
void LoadColumnSettings(const DataDirectory& dir, ColumnLayout& layout);

// Writes every named column's width of every view, and the side-bar width when it is
// greater than 1; other keys of the file stay. Errors are ignored (false reports one).
bool SaveColumnSettings(const DataDirectory& dir, const ColumnLayout& layout);

}  // namespace kestrova
