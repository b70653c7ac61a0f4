/*
 * Checks that column widths and the side bar width survive a save and a load through
 * ColumnsSettings.ini. Each view is a section with one key per field name, and the side bar width
 * is the Outlook key under General. Loading writes into a layout that already holds defaults, so
 * whatever the file lacks or spoils stays as it was.
 */
#include "management/column_settings.h"

#include <gtest/gtest.h>

#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

// The third KeysGrid column has an empty field name and so no key to be stored under. The side bar
// starts without a width.
ColumnLayout defaults() {
    return {{{"KeysGrid", {{"PostBoxName", 80}, {"Description", 200}, {"", 16}}},
             {"BlockListGrid", {{"AddressField", 150}}}},
            std::nullopt};
}

TEST(ColumnSettings, RoundTripKeepsWidthsAndOtherKeys) {
    test::TempDataDir data;
    data.write("ColumnsSettings.ini", "[KeysGrid]\r\nOther=7\r\n[Elsewhere]\r\nX=1\r\n");
    ColumnLayout saved = defaults();
    saved.views[0].columns[1].width = 321;
    saved.views[0].columns[2].width = 99;  // no field name: not stored
    saved.sideBarWidth = 140;
    ASSERT_TRUE(SaveColumnSettings(data.dir(), saved));

    // Starts from fresh defaults, so 321 can only come from the file, and 16 instead of 99 shows
    // that the unnamed column was skipped.
    ColumnLayout loaded = defaults();
    LoadColumnSettings(data.dir(), loaded);
    EXPECT_EQ(loaded.views[0].columns[0].width, 80);
    EXPECT_EQ(loaded.views[0].columns[1].width, 321);
    EXPECT_EQ(loaded.views[0].columns[2].width, 16);
    EXPECT_EQ(loaded.sideBarWidth, 140);
    const std::string text = data.read("ColumnsSettings.ini");
    EXPECT_NE(text.find("Other=7"), std::string::npos);
    EXPECT_NE(text.find("[Elsewhere]"), std::string::npos);
}

TEST(ColumnSettings, MissingOrUnusableValuesLeaveTheDefaults) {
    struct Case {
        const char* name;
        const char* file;
        int keyWidth;
        std::optional<int> sideBar;
    };
    const Case cases[] = {
        {"no file", nullptr, 80, std::nullopt},
        {"no section for the view", "[General]\r\nOutlook=1\r\n", 80, std::nullopt},
        {"minus one keeps the width", "[KeysGrid]\r\nPostBoxName=-1\r\n", 80, std::nullopt},
        {"not a number", "[KeysGrid]\r\nPostBoxName=wide\r\n[General]\r\nOutlook=x\r\n", 80,
         std::nullopt},
        {"stored values", "[KeysGrid]\r\nPostBoxName=120\r\n[General]\r\nOutlook=2\r\n", 120, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDataDir data;
        if (c.file != nullptr) {
            data.write("ColumnsSettings.ini", c.file);
        }
        ColumnLayout layout = defaults();
        LoadColumnSettings(data.dir(), layout);
        EXPECT_EQ(layout.views[0].columns[0].width, c.keyWidth);
        // No case mentions BlockListGrid, so its width must stay at 150 whatever happens to the
        // other view.
        EXPECT_EQ(layout.views[1].columns[0].width, 150);
        EXPECT_EQ(layout.sideBarWidth, c.sideBar);
    }
}

}  // namespace
}  // namespace kestrova
