/*
 * Drives a progress window and its tray icon through the user interface object that sessions call.
 * Rows are set and removed on separate threads and reach the window through the Qt event loop, so
 * the tests wait until a change shows. Depending on a switch, running tasks bring up the window or
 * animate the tray icon. Cancelling goes the other way: it is made in the window, and a session
 * asks for it by row.
 */
#include "ui/progress_window.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "ui/qt_user_interface.h"
#include "ui/tray_icon.h"

namespace kestrova {
namespace {

// An upper limit, not a pause: a wait ends as soon as its condition holds.
constexpr int kWaitMs = 5000;

// The first part is the account id, which the window turns into a name. kSender shares "0001" with
// kPop3, so rows cannot be told apart by account alone.
const ProgressRowId kPop3{"0001", '0', false};
const ProgressRowId kSmtp{"0002", '1', false};
const ProgressRowId kSender{"0001", '2', true};

// A window over the bridge as the run wires it, with a tray icon that is never shown.
class ProgressWindowTest : public testing::Test {
  protected:
    ProgressWindowTest()
        : tray(nullptr),
          window(
              ui, accounts, [this] { return showWindow.load(); }, &tray) {
        // Filled in after the window was built, so the names show only because the window looks
        // them up in this table later.
        accounts[0].Name = "Home";
        accounts[0].AccountId = "0001";
        accounts[1].Name = "Office";
        accounts[1].AccountId = "0002";
        ui.setProgressPresenter(&window);
    }
    // The window is declared last and so destroyed first; detaching it here keeps `ui` from
    // holding a pointer to it beyond that.
    ~ProgressWindowTest() override { ui.setProgressPresenter(nullptr); }

    // Runs `task` on a thread of its own, as a session would, and waits for it.
    static void onSessionThread(const std::function<void()>& task) { std::thread(task).join(); }

    // Asks from another thread and blocks for the answer. The GUI thread's event loop stands still
    // meanwhile, so the reply must not depend on it.
    bool isCancelledSeenBySession(const ProgressRowId& row) {
        return std::async(std::launch::async, [this, row] { return ui.isTaskCancelled(row); })
            .get();
    }

    int rowCount() const { return window.view().topLevelItemCount(); }
    // The row has to exist, as topLevelItem() returns null otherwise; callers wait for the row
    // count first.
    QString cell(int row, int column) const {
        return window.view().topLevelItem(row)->text(column);
    }
    bool iconIs(TrayIcon::State state) const { return tray.state() == state; }
    // Counts on the four frames being consecutive values of the enum.
    bool iconShowsOnDutyFrame() const {
        const int state = static_cast<int>(tray.state());
        return state >= static_cast<int>(TrayIcon::State::OnDutyFrame1) &&
               state <= static_cast<int>(TrayIcon::State::OnDutyFrame4);
    }

    AccountTable accounts{};
    std::atomic<bool> showWindow{true};
    QtUserInterface ui;
    TrayIcon tray;
    ProgressWindow window;
};

TEST_F(ProgressWindowTest, RowsFromSessionThreadsAppearAndTheWindowFollowsThem) {
    EXPECT_EQ(window.windowTitle(), "Progress window");
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window.testAttribute(Qt::WA_ShowWithoutActivating));

    onSessionThread([this] {
        ui.setProgressRow(kPop3, "Connecting...", "");
        ui.setProgressRow(kSmtp, "Connecting...", "");
        // A second change for a row already there has to update it in place, not add a third row.
        ui.setProgressRow(kPop3, "Checking messages...", "3/9");
    });
    ASSERT_TRUE(QTest::qWaitFor([this] { return rowCount() == 2; }, kWaitMs));
    // The count can reach 2 before the last change has arrived, so its text gets a wait of its
    // own.
    EXPECT_TRUE(QTest::qWaitFor([this] { return cell(0, 2) == "3/9"; }, kWaitMs));
    EXPECT_EQ(cell(0, 1), "Checking messages...");
    EXPECT_EQ(cell(0, 3), "Home");
    EXPECT_EQ(cell(1, 3), "Office");
    EXPECT_FALSE(window.view().headerItem()->text(1).isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([this] { return window.isVisible(); }, kWaitMs));

    window.hideButton().click();
    EXPECT_FALSE(window.isVisible());
    // The next change shows it again.
    onSessionThread([this] { ui.setProgressRow(kSmtp, "Sending...", "1"); });
    EXPECT_TRUE(QTest::qWaitFor([this] { return window.isVisible(); }, kWaitMs));

    onSessionThread([this] {
        ui.removeProgressRow(kPop3);
        ui.removeProgressRow(kSmtp);
    });
    ASSERT_TRUE(QTest::qWaitFor([this] { return rowCount() == 0; }, kWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([this] { return !window.isVisible(); }, kWaitMs));
    EXPECT_FALSE(window.animationTimer().isActive());
}

TEST_F(ProgressWindowTest, OnlyAChallengeSendersTaskCanBeCancelledAndOnlyWhileItRuns) {
    onSessionThread([this] {
        ui.setProgressRow(kPop3, "Connecting...", "");
        ui.setProgressRow(kSender, "Sending challenges...", "2/5");
    });
    ASSERT_TRUE(QTest::qWaitFor([this] { return rowCount() == 2; }, kWaitMs));

    window.view().setCurrentItem(window.view().topLevelItem(0));
    EXPECT_FALSE(window.cancelButton().isEnabled());
    // Called directly because a disabled button passes on no clicks; the method itself has to
    // refuse this row too.
    window.cancelCurrentTask();
    EXPECT_FALSE(isCancelledSeenBySession(kPop3));

    window.view().setCurrentItem(window.view().topLevelItem(1));
    ASSERT_TRUE(window.cancelButton().isEnabled());
    window.cancelButton().click();
    EXPECT_EQ(cell(1, 1), "Deleting...");
    EXPECT_EQ(cell(1, 2), "");
    EXPECT_TRUE(isCancelledSeenBySession(kSender));
    // The other row has the same account id, so the cancel must be tied to the whole row id.
    EXPECT_FALSE(isCancelledSeenBySession(kPop3));
    // The current row stays where it was.
    EXPECT_EQ(window.view().indexOfTopLevelItem(window.view().currentItem()), 1);

    // The sender's step that crossed the cancel leaves it in place.
    onSessionThread([this] {
        // An ignored change leaves nothing to wait for, so the kSmtp row sent after it serves as a
        // marker: once that row shows, this change has been dealt with.
        ui.setProgressRow(kSender, "Sending challenges...", "3/5");
        ui.setProgressRow(kSmtp, "Connecting...", "");  // arrives after it
    });
    ASSERT_TRUE(QTest::qWaitFor([this] { return rowCount() == 3; }, kWaitMs));
    EXPECT_EQ(cell(1, 1), "Deleting...");
    EXPECT_TRUE(isCancelledSeenBySession(kSender));

    // The sender sees it, ends its pass and removes its row; its next task runs.
    onSessionThread([this] {
        if (ui.isTaskCancelled(kSender)) {
            ui.removeProgressRow(kSender);
        }
    });
    // Removing the row has to drop the cancel as well, or the next task under the same id would
    // start out cancelled.
    EXPECT_FALSE(isCancelledSeenBySession(kSender));
    ASSERT_TRUE(QTest::qWaitFor([this] { return rowCount() == 2; }, kWaitMs));
    onSessionThread([this] { ui.setProgressRow(kSender, "Sending challenges...", "1/2"); });
    ASSERT_TRUE(QTest::qWaitFor([this] { return rowCount() == 3; }, kWaitMs));
    // The row comes back behind kPop3 and kSmtp, so it is at index 2 now instead of 1.
    EXPECT_EQ(cell(2, 1), "Sending challenges...");
    EXPECT_FALSE(isCancelledSeenBySession(kSender));
}

TEST_F(ProgressWindowTest, WithoutTheWindowTheTrayIconRunsAndReturnsToItsMode) {
    showWindow = false;
    // The mode set here is the one that the icon has to return to when the last row is gone.
    tray.setState(TrayIcon::State::OnDuty);
    onSessionThread([this] { ui.setProgressRow(kPop3, "Connecting...", ""); });
    ASSERT_TRUE(QTest::qWaitFor([this] { return window.animationTimer().isActive(); }, kWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([this] { return iconShowsOnDutyFrame(); }, kWaitMs));
    EXPECT_FALSE(window.isVisible());

    onSessionThread([this] { ui.removeProgressRow(kPop3); });
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return iconIs(TrayIcon::State::OnDuty) && !window.animationTimer().isActive(); },
        kWaitMs));
    EXPECT_FALSE(window.isVisible());
}

TEST_F(ProgressWindowTest, SwitchingTheWindowOnTakesEffectAtTheNextChange) {
    showWindow = false;
    tray.setState(TrayIcon::State::AskMe);
    onSessionThread([this] { ui.setProgressRow(kPop3, "Connecting...", ""); });
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            return static_cast<int>(tray.state()) >= 5 && static_cast<int>(tray.state()) <= 8;
        },
        kWaitMs));

    // With the next row change the window appears, the animation ends and the icon goes back to
    // its mode, although the task is still running.
    showWindow = true;
    onSessionThread([this] { ui.setProgressRow(kPop3, "Downloading messages list...", ""); });
    EXPECT_TRUE(QTest::qWaitFor([this] { return window.isVisible(); }, kWaitMs));
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return iconIs(TrayIcon::State::AskMe) && !window.animationTimer().isActive(); },
        kWaitMs));
}

TEST_F(ProgressWindowTest, AStoppedProgramsIconNeverRuns) {
    showWindow = false;
    for (const TrayIcon::State state :
         {TrayIcon::State::Stopped, TrayIcon::State::Sleep, TrayIcon::State::Starting}) {
        SCOPED_TRACE(static_cast<int>(state));
        tray.setState(state);
        onSessionThread([this] { ui.setProgressRow(kSmtp, "Connecting...", ""); });
        ASSERT_TRUE(QTest::qWaitFor([this] { return rowCount() == 1; }, kWaitMs));
        // Right after the row appears, an animation might not have had the chance to begin, so the
        // icon is judged only when the progress timer has run out.
        ASSERT_TRUE(
            QTest::qWaitFor([this] { return !window.progressTimer().isActive(); }, kWaitMs));
        EXPECT_TRUE(
            QTest::qWaitFor([this] { return !window.animationTimer().isActive(); }, kWaitMs));
        EXPECT_TRUE(iconIs(state));
        // Each round has to begin without rows, or the wait for one row would pass at once for the
        // next state.
        onSessionThread([this] { ui.removeProgressRow(kSmtp); });
        ASSERT_TRUE(QTest::qWaitFor([this] { return rowCount() == 0; }, kWaitMs));
    }
}

// Each frame is a picture of its own, and no frame looks like the mode it animates.
TEST(TrayFramesTest, EveryFrameIsDrawnApart) {
    auto image = [](TrayIcon::State state) {
        return TrayIcon::iconOf(state).pixmap(32, 32).toImage();
    };
    for (const auto& [mode, first] :
         {std::pair{TrayIcon::State::OnDuty, TrayIcon::State::OnDutyFrame1},
          std::pair{TrayIcon::State::AskMe, TrayIcon::State::AskMeFrame1}}) {
        SCOPED_TRACE(static_cast<int>(mode));
        // Starting with the mode's own picture means that each frame is compared with it and with
        // all earlier frames: 1 + 2 + 3 + 4 = 10 comparisons per mode.
        std::vector<QImage> seen{image(mode)};
        for (int frame = 0; frame < 4; ++frame) {
            const QImage picture =
                image(static_cast<TrayIcon::State>(static_cast<int>(first) + frame));
            for (const QImage& earlier : seen) {
                EXPECT_NE(picture, earlier) << "frame " << frame;
            }
            seen.push_back(picture);
        }
    }
}

TEST_F(ProgressWindowTest, KeepsItsPosition) {
    // No value at all tells a window that was never placed from one placed at 0, 0.
    EXPECT_EQ(window.placement(), std::nullopt);
    window.restorePlacement(FormPlacement{120, 80, 0, 0});
    EXPECT_EQ(window.placement(), (FormPlacement{120, 80, 0, 0}));

    window.show();
    window.move(200, 150);
    window.hide();
    // Moved while visible and read after hiding, so the position has to outlast hide() and replace
    // the restored one.
    EXPECT_EQ(window.placement(), (FormPlacement{200, 150, 0, 0}));
}

}  // namespace
}  // namespace kestrova
