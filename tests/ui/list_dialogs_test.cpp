// The list editing dialogs as widgets: typed input reaches the model, OK writes the table
// row and sets the edited mark, a failed check keeps the dialog open.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <string>
#include <vector>

#include "lists/block_list.h"
#include "lists/key_list.h"
#include "lists/known_list.h"
#include "lists/welcome_rule_list.h"
#include "management/block_dialog_model.h"
#include "management/key_dialog_model.h"
#include "management/key_value_dialog_model.h"
#include "management/known_dialog_model.h"
#include "management/list_dialog_model.h"
#include "management/rule_dialog_model.h"
#include "platform/random_source.h"
#include "platform/user_interface.h"
#include "ui/block_dialog.h"
#include "ui/key_dialog.h"
#include "ui/known_dialog.h"
#include "ui/rule_dialog.h"

namespace kestrova {
namespace {

// Fixed so that expected dates can be worked out by hand: 12 days from today is day 46012.
constexpr DayNumber kToday = 46000;

class FixedRandom final : public RandomSource {
  public:
    // Gives 77 for a bound above 77, so a new key comes out as KEY000077. A smaller bound wraps,
    // for instance 50 gives 27, and the result stays below the bound as callers expect.
    std::uint32_t below(std::uint32_t bound) override { return 77 % bound; }
};

// GoogleTest builds a new fixture object for each test, so the tables, lists, messages and marks
// start fresh and no test sees another's rows.
class ListDialogsTest : public ::testing::Test {
  protected:
    ManagementTables tables;
    KeyList keyList;
    KnownList knownList;
    WelcomeRuleList ruleList;
    BlockList blockList;
    ScriptedUserInterface ui;
    FixedRandom random;
    EditedMarks marks;
    // The initialisers are matched by position and name members declared above, so context has to
    // stay the last of them. The lambda turns a dialog's edited mark into an entry in marks, which
    // the tests read afterwards.
    DialogContext context{tables.keys,
                          tables.known,
                          tables.rules,
                          tables.blockList,
                          keyList,
                          knownList,
                          ruleList,
                          blockList,
                          ui,
                          random,
                          [this](EditedMark mark) { marks[mark] = true; },
                          {},
                          false,
                          kToday};

    // Matches by object name and widget type together, so a wrong type counts as not found. EXPECT
    // is used because the ASSERT macros return without a value and cannot stand in a function that
    // returns a pointer.
    template <typename Widget>
    static Widget* child(QWidget& dialog, const char* name) {
        auto* widget = dialog.findChild<Widget*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Empties the field first, so the text replaces what was there. Key events go through the
    // field's validator one character at a time, which setText would bypass; the tests on rejected
    // characters depend on this.
    static void type(QWidget& dialog, const char* field, const QString& text) {
        auto* edit = child<QLineEdit>(dialog, field);
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    // Clicks near the left edge: check boxes and radio buttons take clicks only on their
    // mark and label, not on the rest of a stretched widget.
    static void click(QWidget& dialog, const char* name) {
        // Looking up the common base class lets one helper serve push buttons, check boxes and
        // radio buttons.
        auto* button = child<QAbstractButton>(dialog, name);
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(4, button->height() / 2));
    }
    // A dialog still open after a refused OK has not got the Accepted result, so this also tells
    // "stayed open" from "closed by OK".
    static bool accepted(QDialog& dialog) { return dialog.result() == QDialog::Accepted; }
};

TEST_F(ListDialogsTest, NewTemporaryKey) {
    KeyDialogModel model(context, DialogMode::Create);
    KeyDialog dialog(nullptr, context, model);
    // Shown without exec(), so the test keeps control and can click and type. Qt reports a child
    // as visible only when its window is shown, which the editKey check below needs.
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Create new key");
    EXPECT_TRUE(child<QPushButton>(dialog, "editKey")->isVisible());
    EXPECT_FALSE(child<QLineEdit>(dialog, "lifeTime")->isEnabled());
    type(dialog, "description", "for the club");
    // Choosing a temporary key is what enables the lifeTime field, which was disabled just before.
    click(dialog, "temporary");
    EXPECT_TRUE(child<QLineEdit>(dialog, "lifeTime")->isEnabled());
    type(dialog, "lifeTime", "1x2");  // the field takes digits only
    EXPECT_EQ(child<QLineEdit>(dialog, "lifeTime")->text(), "12");
    click(dialog, "ok");
    ASSERT_TRUE(accepted(dialog));
    ASSERT_EQ(tables.keys.rowCount(), 1u);
    const KeyRow& row = tables.keys.row(0);
    // The 77 from FixedRandom, padded to six digits behind the KEY prefix.
    EXPECT_EQ(row.PostBoxName, "KEY000077");
    EXPECT_EQ(row.Description, "for the club");
    EXPECT_EQ(row.PostBoxType, 1);
    EXPECT_EQ(row.LifeTime, 12);
    // The expiry is a day number, today plus the life time: 46000 + 12 = 46012.
    EXPECT_EQ(row.DateExpiration, kToday + 12);
    EXPECT_TRUE(marks.keys);
}

TEST_F(ListDialogsTest, KeyWithBlankPurposeStaysOpen) {
    KeyDialogModel model(context, DialogMode::Create);
    KeyDialog dialog(nullptr, context, model);
    dialog.show();
    // Three spaces count as an empty purpose, so OK must refuse them and leave both the table and
    // the mark untouched.
    type(dialog, "description", "   ");
    click(dialog, "ok");
    EXPECT_FALSE(accepted(dialog));
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(ui.messages()[0].text, "You must enter the value for field \"Purpose\"");
    EXPECT_TRUE(tables.keys.empty());
    EXPECT_FALSE(marks.keys);
}

TEST_F(ListDialogsTest, KeyValueDialogTakesSixDigits) {
    KeyValueDialogModel model(context, "KEY000077");
    KeyValueDialog dialog(nullptr, context, model);
    dialog.show();
    // Only the digits are shown for editing; the KEY prefix is taken off here and put back in
    // chosenKey().
    EXPECT_EQ(child<QLineEdit>(dialog, "digits")->text(), "000077");
    // The letter is refused and the field is full after six digits: 4, 2, 1, 2, 3, 4 stay, while
    // 5, 6 and 7 are dropped.
    type(dialog, "digits", "4a21234567");
    EXPECT_EQ(child<QLineEdit>(dialog, "digits")->text(), "421234");
    click(dialog, "ok");
    ASSERT_TRUE(accepted(dialog));
    EXPECT_EQ(dialog.chosenKey(), "KEY421234");
}

TEST_F(ListDialogsTest, EditedKnownIsWrittenNormalised) {
    KeyRow key;
    key.PostBoxName = "KEY000001";
    key.State = 1;
    tables.keys.assign({key});
    FriendRow known;
    known.FriendName = "Ann";
    known.FriendEMail = "ann@x.org";
    known.HisKeyType = "H";
    known.WherePutHisKey = "SUBJECT";
    known.MyKeyForHim = "KEY000001";
    known.MyKeyForHimDefault = "KEY000001";
    known.MyKeyForHimState = 1;
    tables.known.assign({known});
    // Edit mode works on the table's current row, so it must be set before the model is built.
    tables.known.setCurrentRow(0);

    KnownDialogModel model(context, DialogMode::Edit);
    KnownDialog dialog(nullptr, context, model);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Edit information about \"Known addressee\"");
    // The text joins three facts: the key name, State 1 as Enabled, and the default mark because
    // MyKeyForHimDefault names this key.
    EXPECT_EQ(child<QListWidget>(dialog, "keys")->item(0)->text(), "KEY000001 Enabled Default key");
    // Mixed case and a trailing space are typed on purpose; the stored address must be lower case
    // and trimmed.
    type(dialog, "email", "Ann.Lee@X.org ");
    // A short form is completed: key12 is put in upper case and its number padded to six digits,
    // giving KEY000012. The completed form also goes back into the field.
    type(dialog, "hisKey", "key12");
    click(dialog, "ok");
    ASSERT_TRUE(accepted(dialog));
    EXPECT_EQ(child<QLineEdit>(dialog, "hisKey")->text(), "KEY000012");
    EXPECT_EQ(tables.known.row(0).FriendEMail, "ann.lee@x.org");
    EXPECT_EQ(tables.known.row(0).HisKeyForMe, "KEY000012");
    EXPECT_EQ(tables.known.row(0).MyKeyForHim, "KEY000001");
    EXPECT_TRUE(marks.known);
}

// The key table is left empty, so saving a new addressee brings up a question. Answering no must
// keep the dialog open with nothing written; answering yes on the second OK saves the same input.
TEST_F(ListDialogsTest, NewKnownWithoutKeysAsksAndWhereChoiceFollowsKeyType) {
    KnownDialogModel model(context, DialogMode::Create);
    KnownDialog dialog(nullptr, context, model);
    dialog.show();
    EXPECT_FALSE(child<QWidget>(dialog, "wherePut")->isEnabled());
    click(dialog, "otherKey");
    EXPECT_TRUE(child<QWidget>(dialog, "wherePut")->isEnabled());
    type(dialog, "name", "Bob");
    type(dialog, "email", "bob@x.org");
    ui.setNextAnswers({false});
    click(dialog, "ok");
    EXPECT_FALSE(accepted(dialog));
    EXPECT_TRUE(tables.known.empty());
    ui.setNextAnswers({true});
    click(dialog, "ok");
    ASSERT_TRUE(accepted(dialog));
    ASSERT_EQ(tables.known.rowCount(), 1u);
    EXPECT_EQ(tables.known.row(0).HisKeyType, "O");
    // With no key to give, the record is stored with state -2.
    EXPECT_EQ(tables.known.row(0).MyKeyForHimState, -2);
}

TEST_F(ListDialogsTest, RuleDialogClearsABadExpressionAndWritesTheRule) {
    RuleDialogModel model(context, DialogMode::Create);
    RuleDialog dialog(nullptr, context, model);
    dialog.show();
    type(dialog, "ruleName", "lists");
    // The unclosed bracket makes the expression invalid. Ticking the box checks it at once, so the
    // box is cleared again and a message appears before OK is ever pressed.
    type(dialog, "signalString", "(list");
    click(dialog, "regularExpression");
    EXPECT_FALSE(child<QCheckBox>(dialog, "regularExpression")->isChecked());
    ASSERT_EQ(ui.messages().size(), 1u);
    // Only the fixed first line is compared, leaving the text after the line break open.
    EXPECT_TRUE(ui.messages()[0].text.starts_with("Error in regular expression!\r\n"));

    type(dialog, "signalString", "^list-");
    click(dialog, "regularExpression");
    EXPECT_TRUE(child<QCheckBox>(dialog, "regularExpression")->isChecked());
    click(dialog, "disableRule");
    click(dialog, "ok");
    ASSERT_TRUE(accepted(dialog));
    ASSERT_EQ(tables.rules.rowCount(), 1u);
    // The leading Y records that the box was ticked; the expression follows it unchanged.
    EXPECT_EQ(tables.rules.row(0).SearchString, "Y^list-");
    EXPECT_EQ(tables.rules.row(0).State, 0);
    EXPECT_TRUE(marks.rules);
}

TEST_F(ListDialogsTest, BlockRecordWithItsRemovalDate) {
    BlockDialogModel model(context, DialogMode::Create);
    BlockDialog dialog(nullptr, context, model);
    dialog.show();
    auto* removal = child<QDateEdit>(dialog, "removal");
    // A new record is proposed for removal 3650 days from today, day 49650.
    EXPECT_EQ(removal->date(), dateOfDay(kToday + 3650));
    removal->setDate(dateOfDay(kToday + 30));
    type(dialog, "address", "  spam@x.org ");
    type(dialog, "comment", "seen");
    click(dialog, "ok");
    ASSERT_TRUE(accepted(dialog));
    EXPECT_EQ(child<QLineEdit>(dialog, "address")->text(), "spam@x.org");
    ASSERT_EQ(tables.blockList.rowCount(), 1u);
    // Compares the whole row: trimmed address, comment, today's day 46000 and the chosen removal
    // day 46030.
    EXPECT_EQ(tables.blockList.row(0), (ABlockList{"spam@x.org", "seen", kToday, kToday + 30}));
    EXPECT_TRUE(marks.block);
}

}  // namespace
}  // namespace kestrova
