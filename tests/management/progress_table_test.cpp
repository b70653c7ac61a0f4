/*
 * Drives a ProgressTable through its calls and checks how rows are added, rewritten, cancelled and
 * removed, then checks the functions that turn that state into a timer action and a tray picture.
 * A row is found again by its whole id, so the same id given to SetProgressRow, IsTaskCancelled
 * and RemoveProgressRow means the same row. Cancelling only marks a row; the task's own removal
 * call ends it and the mark with it. The last test joins both halves: rows in the table decide
 * whether the icon animates, and the empty table sends it back to its still picture.
 */
#include "management/progress_table.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

namespace kestrova {
namespace {

// Each id holds the account id, the kind of task and the challenge flag; a difference in one of
// them makes another row.
const ProgressRowId kPop3{"0001", '0', false};
const ProgressRowId kSmtp{"0001", '1', false};
const ProgressRowId kSender{"0001", '2', true};
const ProgressRowId kOtherSender{"0002", '2', true};

// Slots 0 and 3 are filled with a gap between them, so a name lookup that stopped at the first
// free slot would miss "Work".
class ProgressTableTest : public testing::Test {
  protected:
    ProgressTableTest() {
        accounts[0].Name = "Home";
        accounts[0].AccountId = "0001";
        accounts[3].Name = "Work";
        accounts[3].AccountId = "0002";
        // A free slot keeps an old id; it names no account.
        accounts[5].AccountId = "0003";
    }

    AccountTable accounts{};
    ProgressTable table;
};

TEST_F(ProgressTableTest, ARowPerTaskKindAndAccountWithTheAccountsName) {
    table.SetProgressRow(kPop3, "Connecting...", "", accounts);
    table.SetProgressRow(kSmtp, "Connecting...", "", accounts);
    table.SetProgressRow(kOtherSender, "Sending challenges...", "1/4", accounts);
    // Id "0003" stands only in the nameless slot 5 and "0009" in no slot. Both tasks still get
    // their row, with an empty account name.
    table.SetProgressRow({"0003", '0', false}, "Connecting...", "", accounts);
    table.SetProgressRow({"0009", '0', false}, "Connecting...", "", accounts);

    ASSERT_EQ(table.rows().size(), 5U);
    // Rows keep the order of their first report, so index 2 is the third call above.
    const ProgressTableRow& sender = table.rows()[2];
    EXPECT_EQ(sender.InOutFlag, '2');
    EXPECT_EQ(sender.AccountId, "0002");
    EXPECT_EQ(sender.AccountName, "Work");
    EXPECT_EQ(sender.Message, "Sending challenges...");
    EXPECT_EQ(sender.Progress, "1/4");
    EXPECT_TRUE(sender.FlagSendQuery);
    EXPECT_FALSE(sender.FlagDelete);
    EXPECT_EQ(table.rows()[0].AccountName, "Home");
    EXPECT_EQ(table.rows()[3].AccountName, "");
    EXPECT_EQ(table.rows()[4].AccountName, "");
}

TEST_F(ProgressTableTest, TwoSessionsOfOneAccountShareARowAndTheFirstRemovalEndsIt) {
    // The return value is the row's index: a new id is appended (0, then 1), a known id gives back
    // the index it already has.
    EXPECT_EQ(table.SetProgressRow(kPop3, "Connecting...", "", accounts), 0U);
    EXPECT_EQ(table.SetProgressRow(kSmtp, "Connecting...", "", accounts), 1U);
    // The second POP3 client of the account writes over the first one's step.
    EXPECT_EQ(table.SetProgressRow(kPop3, "Downloading messages list...", "", accounts), 0U);
    EXPECT_EQ(table.SetProgressRow(kPop3, "Checking messages...", "2/7", accounts), 0U);
    ASSERT_EQ(table.rows().size(), 2U);
    EXPECT_EQ(table.rows()[0].Message, "Checking messages...");
    EXPECT_EQ(table.rows()[0].Progress, "2/7");

    // Removal returns the index the row had. The rows behind it move up, so the SMTP row goes from
    // 1 to 0.
    EXPECT_EQ(table.RemoveProgressRow(kPop3), std::optional<std::size_t>(0));
    ASSERT_EQ(table.rows().size(), 1U);
    EXPECT_EQ(table.rows()[0].id(), kSmtp);
    // The second session's removal finds nothing; its next step brings the row back.
    EXPECT_EQ(table.RemoveProgressRow(kPop3), std::nullopt);
    table.SetProgressRow(kPop3, "Quit", "", accounts);
    EXPECT_EQ(table.rows().size(), 2U);
}

TEST_F(ProgressTableTest, TheChallengeFlagIsPartOfTheRowsIdentity) {
    table.SetProgressRow(kSender, "Sending challenges...", "1/2", accounts);
    table.SetProgressRow({"0001", '2', false}, "x", "", accounts);
    EXPECT_EQ(table.rows().size(), 2U);
    // Same account and kind as kSender, but the other flag: index 1 goes and kSender's row at
    // index 0 stays.
    EXPECT_EQ(table.RemoveProgressRow({"0001", '2', false}), std::optional<std::size_t>(1));
    EXPECT_TRUE(table.find(kSender));
}

TEST_F(ProgressTableTest, CancelAffectsOnlyItsRowAndEndsWithIt) {
    table.SetProgressRow(kPop3, "Connecting...", "", accounts);
    table.SetProgressRow(kSender, "Sending challenges...", "2/5", accounts);
    table.SetProgressRow(kOtherSender, "Sending challenges...", "1/3", accounts);

    EXPECT_FALSE(table.cancelTask(0));  // a session cannot be cancelled
    // Index 7 lies past the three rows and is refused with false, without touching a row.
    EXPECT_FALSE(table.cancelTask(7));
    EXPECT_FALSE(table.IsTaskCancelled(kPop3));
    ASSERT_TRUE(table.cancelTask(1));

    const ProgressTableRow& cancelled = table.rows()[1];
    // The row stays in the table after a cancel, with its text replaced. The running task learns
    // of it by asking IsTaskCancelled with its own id.
    EXPECT_TRUE(cancelled.FlagDelete);
    EXPECT_EQ(cancelled.Message, "Deleting...");
    EXPECT_EQ(cancelled.Progress, "");
    EXPECT_TRUE(table.IsTaskCancelled(kSender));
    EXPECT_FALSE(table.IsTaskCancelled(kOtherSender));
    EXPECT_FALSE(table.IsTaskCancelled(kPop3));

    // A step the sender made before it saw the cancel neither clears nor hides it.
    table.SetProgressRow(kSender, "Sending challenges...", "3/5", accounts);
    EXPECT_TRUE(table.IsTaskCancelled(kSender));
    EXPECT_EQ(table.rows()[1].Message, "Deleting...");
    EXPECT_EQ(table.rows()[1].Progress, "");

    // The task ends; the account's next task is not cancelled.
    table.RemoveProgressRow(kSender);
    // The mark lives in the row, so without a row the answer is false. A mark kept apart by id
    // would cancel the account's next task too.
    EXPECT_FALSE(table.IsTaskCancelled(kSender));
    // The returned index is used because the row need not come back to its old place.
    const std::size_t again =
        table.SetProgressRow(kSender, "Sending challenges...", "1/2", accounts);
    EXPECT_FALSE(table.rows()[again].FlagDelete);
    EXPECT_EQ(table.rows()[again].Message, "Sending challenges...");
    EXPECT_FALSE(table.IsTaskCancelled(kSender));
}

TEST_F(ProgressTableTest, CancelTaskIsOfferedOnlyOnAChallengeSendersRow) {
    table.SetProgressRow(kPop3, "a", "", accounts);
    table.SetProgressRow(kSmtp, "b", "", accounts);
    table.SetProgressRow(kSender, "c", "", accounts);
    EXPECT_FALSE(canCancelTask(table.rows()[0]));
    EXPECT_FALSE(canCancelTask(table.rows()[1]));
    EXPECT_TRUE(canCancelTask(table.rows()[2]));
}

TEST_F(ProgressTableTest, LongTextsAreCutToTheirFieldsByCharacters) {
    // Ten characters over the message limit of 200.
    const std::string message(210, 'm');
    std::string progress;
    for (int i = 0; i < 30; ++i) {
        progress += "\u00e9";  // two bytes each
    }
    // Doubling gives 60 characters in 120 bytes, provided the compiler encodes narrow strings as
    // UTF-8.
    progress += progress;  // 60 characters
    table.SetProgressRow(kPop3, message, progress, accounts);
    EXPECT_EQ(table.rows()[0].Message, std::string(200, 'm'));
    // The limit is 50 characters, which is 100 bytes here. A cut at 50 bytes would leave 25
    // characters, and with an odd limit it could split one.
    EXPECT_EQ(table.rows()[0].Progress, progress.substr(0, 100));
}

TEST(ProgressTimerTest, WhatTheTimerDoes) {
    // Without rows the action is StopAnimation whatever the window option says; the option matters
    // only while rows exist.
    struct Case {
        bool hasRows;
        bool showWindow;
        ProgressTimerAction expected;
    };
    constexpr std::array kCases{
        Case{true, true, ProgressTimerAction::ShowWindow},
        Case{true, false, ProgressTimerAction::Animate},
        Case{false, true, ProgressTimerAction::StopAnimation},
        Case{false, false, ProgressTimerAction::StopAnimation},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "rows " << c.hasRows << " window " << c.showWindow);
        EXPECT_EQ(progressTimerAction(c.hasRows, c.showWindow), c.expected);
    }
}

TEST(TrayAnimationTest, FramesAndTheModeStateBehindThem) {
    using P = TrayPicture;
    // One picture with the frame that follows it and the still picture it belongs to. Frame 4
    // leads back to frame 1, not to the still picture, so the mode has to be worked out from the
    // frame.
    struct Case {
        P picture;
        std::optional<P> next;  // with the progress window off
        P mode;
    };
    const std::array kCases{
        Case{P::OnDuty, P::OnDutyFrame1, P::OnDuty},
        Case{P::OnDutyFrame1, P::OnDutyFrame2, P::OnDuty},
        Case{P::OnDutyFrame2, P::OnDutyFrame3, P::OnDuty},
        Case{P::OnDutyFrame3, P::OnDutyFrame4, P::OnDuty},
        Case{P::OnDutyFrame4, P::OnDutyFrame1, P::OnDuty},
        Case{P::AskMe, P::AskMeFrame1, P::AskMe},
        Case{P::AskMeFrame1, P::AskMeFrame2, P::AskMe},
        Case{P::AskMeFrame2, P::AskMeFrame3, P::AskMe},
        Case{P::AskMeFrame3, P::AskMeFrame4, P::AskMe},
        Case{P::AskMeFrame4, P::AskMeFrame1, P::AskMe},
        // A stopped, sleeping or starting program never animates.
        Case{P::Stopped, std::nullopt, P::Stopped},
        Case{P::Sleep, std::nullopt, P::Sleep},
        Case{P::Starting, std::nullopt, P::Starting},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "picture " << static_cast<int>(c.picture));
        EXPECT_EQ(nextAnimationFrame(c.picture, false), c.next);
        // The window switched on stops the animation in every state.
        EXPECT_EQ(nextAnimationFrame(c.picture, true), std::nullopt);
        EXPECT_EQ(trayModePicture(c.picture), c.mode);
    }
}

// The whole course with the window off: the icon runs through the "On Duty" frames while
// a session runs and returns to state 0 after the last row goes.
TEST(TrayAnimationTest, ReturnsToOnDutyAfterTheLastRow) {
    // No account is named here, so the row's account name stays empty; the animation depends only
    // on whether a row exists.
    AccountTable accounts{};
    ProgressTable table;
    TrayPicture icon = TrayPicture::OnDuty;
    bool animating = false;
    // Plays the progress timer with the window off. It only starts or stops the animation; the
    // frames are moved on by tick.
    auto timerFires = [&] {
        switch (progressTimerAction(!table.empty(), false)) {
            case ProgressTimerAction::Animate:
                animating = true;
                break;
            case ProgressTimerAction::StopAnimation:
                animating = false;
                icon = trayModePicture(icon);
                break;
            case ProgressTimerAction::ShowWindow:
                // FAIL returns from the lambda, not from the test, and needs a void return type.
                FAIL() << "the window is off";
        }
    };
    auto tick = [&] {
        if (!animating) {
            return;
        }
        // An empty next frame ends the animation and leaves the icon as it is.
        if (const auto next = nextAnimationFrame(icon, false)) {
            icon = *next;
        } else {
            animating = false;
        }
    };

    table.SetProgressRow(kPop3, "Connecting...", "", accounts);
    timerFires();
    // Six ticks over four frames show the wrap: 1, 2, 3, 4, 1, 2.
    std::array<TrayPicture, 6> seen{};
    for (TrayPicture& frame : seen) {
        tick();
        frame = icon;
    }
    EXPECT_EQ(seen, (std::array{TrayPicture::OnDutyFrame1, TrayPicture::OnDutyFrame2,
                                TrayPicture::OnDutyFrame3, TrayPicture::OnDutyFrame4,
                                TrayPicture::OnDutyFrame1, TrayPicture::OnDutyFrame2}));

    table.RemoveProgressRow(kPop3);
    // The icon stands at OnDutyFrame2 here. The table is empty by now, so this call stops the
    // animation and maps the frame back to OnDuty; fired before the removal, it would have kept
    // animating.
    timerFires();
    EXPECT_FALSE(animating);
    EXPECT_EQ(icon, TrayPicture::OnDuty);
}

}  // namespace
}  // namespace kestrova
