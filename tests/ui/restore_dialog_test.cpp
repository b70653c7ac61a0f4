// The restore dialog: everything is preselected, the group boxes count only in the list
// mode, and "Restore" there needs a checked box.

#include "ui/restore_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <functional>
#include <string>

namespace kestrova {
namespace {

// The order carries meaning: the tests pair entry i with the i-th caption and with
// selection().groups[i], and loop up to kRestoreGroupCount. A new group therefore needs an entry
// here, at the position of its enum value, and a caption below.
constexpr RestoreGroup kGroups[] = {
    RestoreGroup::KeysAndKnown,  RestoreGroup::WelcomeRules,      RestoreGroup::BlackList,
    RestoreGroup::ProxyAccounts, RestoreGroup::ChallengeSettings, RestoreGroup::GeneralSettings,
    RestoreGroup::MailSettings,  RestoreGroup::ScreenSettings,    RestoreGroup::UrlLists,
};

// Every test gets a fresh dialog, so no marks carry over from one test to another.
class RestoreDialogTest : public ::testing::Test {
  protected:
    RestoreDialog m_dialog{"Restore from backcopy (created 12/13/2026 10:00:00)"};

    // QAbstractButton::click() does nothing on a disabled button, so a group box reacts only after
    // the list mode has been chosen.
    void click(QAbstractButton& button) { button.click(); }
    int enabledBoxes() const {
        int enabled = 0;
        // isEnabled() also reports false when a parent widget is disabled, so the count holds
        // whether boxes are switched singly or together.
        for (const RestoreGroup group : kGroups) {
            enabled += m_dialog.groupBox(group).isEnabled() ? 1 : 0;
        }
        return enabled;
    }
};

TEST_F(RestoreDialogTest, OpensWithEverythingChosenAndTheGroupsInTheirOrder) {
    m_dialog.show();
    EXPECT_EQ(m_dialog.windowTitle(), "Restore from backcopy (created 12/13/2026 10:00:00)");
    bool asked = false;
    // The prompt is looked for among all labels by its text, so its position in the layout does
    // not matter.
    for (const QLabel* label : m_dialog.findChildren<QLabel*>()) {
        asked = asked || label->text() == "Please, select the mode:";
    }
    EXPECT_TRUE(asked);
    EXPECT_EQ(m_dialog.allChoice().text(), "Restore the all saved information");
    EXPECT_EQ(m_dialog.listChoice().text(), "Select from the list:");
    EXPECT_TRUE(m_dialog.allChoice().isChecked());
    EXPECT_FALSE(m_dialog.listChoice().isChecked());
    // In the order of kGroups. The texts are compared exactly, including the two spaces in the
    // last one.
    const char* const names[] = {"Keys and \"Known\"",
                                 "\"Welcome\" rules",
                                 "\"Black\" list",
                                 "Proxy accounts",
                                 "Settings of the challenge/response system",
                                 "General settings",
                                 "Settings of incoming and outgoing mail",
                                 "Screen settings",
                                 "Exclusions list for  auto-detect registration"};
    for (std::size_t i = 0; i < kRestoreGroupCount; ++i) {
        SCOPED_TRACE(names[i]);
        const QCheckBox& box = m_dialog.groupBox(kGroups[i]);
        EXPECT_EQ(box.text(), names[i]);
        // The boxes start unmarked although everything will be restored: in that mode they have no
        // say.
        EXPECT_FALSE(box.isChecked());
        EXPECT_FALSE(box.isEnabled());
    }
    EXPECT_EQ(m_dialog.restoreButton().text(), "Restore");
    EXPECT_TRUE(m_dialog.restoreButton().isEnabled());
    EXPECT_TRUE(m_dialog.selection().all);
}

TEST_F(RestoreDialogTest, RestoreInTheListModeNeedsACheckedBox) {
    m_dialog.show();
    click(m_dialog.listChoice());
    EXPECT_EQ(enabledBoxes(), static_cast<int>(kRestoreGroupCount));
    // Switching to the list mode alone leaves nothing chosen, so there is nothing to restore yet.
    EXPECT_FALSE(m_dialog.restoreButton().isEnabled());

    click(m_dialog.groupBox(RestoreGroup::ScreenSettings));
    EXPECT_TRUE(m_dialog.restoreButton().isEnabled());
    // A second box is marked before the first is cleared, to show that the button follows whether
    // some box is marked and not just the latest click.
    click(m_dialog.groupBox(RestoreGroup::BlackList));
    click(m_dialog.groupBox(RestoreGroup::ScreenSettings));
    EXPECT_TRUE(m_dialog.restoreButton().isEnabled());
    RestoreSelection chosen = m_dialog.selection();
    EXPECT_FALSE(chosen.all);
    for (std::size_t i = 0; i < kRestoreGroupCount; ++i) {
        SCOPED_TRACE(i);
        // Exactly one entry may be true, so the cleared box must have left the selection again.
        EXPECT_EQ(chosen.groups[i], kGroups[i] == RestoreGroup::BlackList);
    }
    click(m_dialog.groupBox(RestoreGroup::BlackList));
    // Clearing the last mark disables the button again.
    EXPECT_FALSE(m_dialog.restoreButton().isEnabled());

    // Back to everything: the boxes keep their marks but are off and count for nothing.
    click(m_dialog.groupBox(RestoreGroup::UrlLists));
    click(m_dialog.allChoice());
    EXPECT_EQ(enabledBoxes(), 0);
    EXPECT_TRUE(m_dialog.restoreButton().isEnabled());
    chosen = m_dialog.selection();
    EXPECT_TRUE(chosen.all);
    // The box clicked just before is still marked, yet the groups are all false: in the all mode
    // selection() ignores the marks.
    EXPECT_EQ(chosen.groups, (std::array<bool, kRestoreGroupCount>{}));
}

// Presses a button of the modal restore dialog once it is shown.
void pressWhenShown(std::function<void(RestoreDialog&)> press) {
    // Has to be called before RestoreDialog::ask(), which blocks until the dialog is closed; the
    // timer fires inside that wait. `press` is copied into the handler, so a temporary lambda is
    // fine.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, press] {
        auto* dialog = qobject_cast<RestoreDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        // Stopped before `press` closes the dialog, so a leftover timeout cannot act on the dialog
        // of the next ask(). Deletion is deferred because the timer is still emitting its signal.
        timer->stop();
        timer->deleteLater();
        press(*dialog);
    });
    timer->start(10);
}

TEST(RestoreDialogAsk, AnswersTheSelectionOnRestoreAndNothingOnCancel) {
    pressWhenShown([](RestoreDialog& dialog) {
        dialog.listChoice().click();
        dialog.groupBox(RestoreGroup::ScreenSettings).click();
        dialog.groupBox(RestoreGroup::KeysAndKnown).click();
        dialog.restoreButton().click();
    });
    const auto chosen = RestoreDialog::ask(nullptr, "title");
    ASSERT_TRUE(chosen.has_value());
    EXPECT_FALSE(chosen->all);
    // Starts with all entries false and is indexed by enum value, so the order of the clicks plays
    // no part.
    std::array<bool, kRestoreGroupCount> want{};
    want[static_cast<std::size_t>(RestoreGroup::ScreenSettings)] = true;
    want[static_cast<std::size_t>(RestoreGroup::KeysAndKnown)] = true;
    EXPECT_EQ(chosen->groups, want);

    // A valid choice is made before cancelling, so the empty result comes from the cancel button
    // and not from an empty selection.
    pressWhenShown([](RestoreDialog& dialog) {
        dialog.listChoice().click();
        dialog.groupBox(RestoreGroup::ScreenSettings).click();
        dialog.cancelButton().click();
    });
    EXPECT_FALSE(RestoreDialog::ask(nullptr, "title").has_value());

    // Pressed without touching anything else: the preselected mode must come back as `all`.
    pressWhenShown([](RestoreDialog& dialog) { dialog.restoreButton().click(); });
    const auto all = RestoreDialog::ask(nullptr, "title");
    ASSERT_TRUE(all.has_value());
    EXPECT_TRUE(all->all);
}

}  // namespace
}  // namespace kestrova
