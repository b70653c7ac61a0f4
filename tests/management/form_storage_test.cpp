/*
 * Checks that window placements survive a save and a load through FormStorage.ini, with one
 * section per window. Each placement is optional: saving writes those that are set and leaves the
 * rest of the file alone, and loading gives a placement only if its section is complete. The main
 * and log windows store position and size, the AskMe and progress windows a position only.
 */
#include "management/form_storage.h"

#include <gtest/gtest.h>

#include <array>

#include "platform/ini_file.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

TEST(FormStorage, RoundTripKeepsEveryPlacementAndOtherKeys) {
    test::TempDataDir data;
    // Maximized is a foreign key inside a section that the save rewrites, and Other is a foreign
    // section. Both must still be there afterwards.
    data.write("FormStorage.ini", "[SystemStateForm]\r\nMaximized=1\r\n[Other]\r\nX=2\r\n");
    FormStorage saved;
    saved.mainWindow = FormPlacement{10, 20, 800, 600};
    // A negative position is valid. The zero sizes are not written, and they must come back as 0
    // for the comparison with the saved value to hold.
    saved.askMe = FormPlacement{-5, 7, 0, 0};
    saved.progress = FormPlacement{300, 400, 0, 0};
    saved.incomingLog = FormPlacement{1, 2, 640, 480};
    saved.outgoingLog = FormPlacement{3, 4, 320, 240};
    ASSERT_TRUE(SaveFormStorage(data.dir(), saved));

    EXPECT_EQ(LoadFormStorage(data.dir()), saved);
    const std::string text = data.read("FormStorage.ini");
    EXPECT_NE(text.find("Maximized=1"), std::string::npos);
    EXPECT_NE(text.find("[Other]"), std::string::npos);
    // Position-only windows store no size.
    IniFile ini;
    ini.parse(text);
    EXPECT_FALSE(ini.hasKey("AskMeForm", "Width"));
    EXPECT_FALSE(ini.hasKey("ProgressForm", "Height"));
}

TEST(FormStorage, SavingSomePlacementsKeepsTheOthersStored) {
    test::TempDataDir data;
    FormStorage first;
    first.mainWindow = FormPlacement{10, 20, 800, 600};
    first.incomingLog = FormPlacement{1, 2, 640, 480};
    ASSERT_TRUE(SaveFormStorage(data.dir(), first));
    // Only the main window is set here. The empty incomingLog means "leave what is stored", not
    // "delete it".
    FormStorage second;
    second.mainWindow = FormPlacement{11, 21, 801, 601};
    ASSERT_TRUE(SaveFormStorage(data.dir(), second));

    const FormStorage loaded = LoadFormStorage(data.dir());
    EXPECT_EQ(loaded.mainWindow, second.mainWindow);
    EXPECT_EQ(loaded.incomingLog, first.incomingLog);
}

TEST(FormStorage, IncompleteOrUnusableSectionsGiveNoPlacement) {
    struct Case {
        const char* name;
        const char* file;
        bool mainWindowStored;
        bool askMeStored;
    };
    // The main window needs all four numbers and a width other than zero, and one bad value
    // discards the whole placement. AskMe needs only Left and Top, so the same two keys are enough
    // for it and too few for the main window.
    const std::array cases = {
        Case{"no file", nullptr, false, false},
        Case{"complete",
             "[SystemStateForm]\nLeft=1\nTop=2\nWidth=3\nHeight=4\n[AskMeForm]\nLeft=1\nTop=2\n",
             true, true},
        Case{"size missing", "[SystemStateForm]\nLeft=1\nTop=2\nWidth=3\n", false, false},
        Case{"zero width", "[SystemStateForm]\nLeft=1\nTop=2\nWidth=0\nHeight=4\n", false, false},
        Case{"not a number", "[SystemStateForm]\nLeft=a\nTop=2\nWidth=3\nHeight=4\n", false, false},
        Case{"position only needs no size", "[AskMeForm]\nLeft=1\nTop=2\n", false, true},
        Case{"top missing", "[AskMeForm]\nLeft=1\n", false, false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        test::TempDataDir data;
        if (item.file != nullptr) {
            data.write("FormStorage.ini", item.file);
        }
        const FormStorage loaded = LoadFormStorage(data.dir());
        EXPECT_EQ(loaded.mainWindow.has_value(), item.mainWindowStored);
        EXPECT_EQ(loaded.askMe.has_value(), item.askMeStored);
        // No case has a section for the progress window, so it must stay empty even when others
        // load.
        EXPECT_FALSE(loaded.progress.has_value());
    }
}

}  // namespace
}  // namespace kestrova
