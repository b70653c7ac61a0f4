// The list editing dialogs without widgets: what they show when opened, the checks of OK
// in their order, the rows they write into the management tables and the edited marks.

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "core/texts.h"
#include "core/texts/list_dialogs.h"
#include "lists/block_list.h"
#include "lists/key_list.h"
#include "lists/known_list.h"
#include "lists/welcome_rule_list.h"
#include "management/block_dialog_model.h"
#include "management/key_dialog_model.h"
#include "management/key_selection_dialog_model.h"
#include "management/key_value_dialog_model.h"
#include "management/known_dialog_model.h"
#include "management/list_dialog_model.h"
#include "management/management_tables.h"
#include "management/regex_test_dialog_model.h"
#include "management/rule_dialog_model.h"
#include "platform/random_source.h"
#include "platform/user_interface.h"

namespace kestrova {
namespace {

constexpr DayNumber kToday = 46000;

// Hands out the numbers it was given, then zeros.
class QueuedRandom final : public RandomSource {
  public:
    // Values are used up in the order they were pushed, one for each number drawn.
    void push(std::uint32_t value) { m_values.push_back(value); }
    std::uint32_t below(std::uint32_t bound) override {
        if (m_values.empty()) {
            return 0;
        }
        const std::uint32_t value = m_values.front();
        m_values.pop_front();
        // The remainder keeps the result below the bound; a pushed number smaller than the bound
        // comes out unchanged, so 7 leads to KEY000007.
        return value % bound;
    }

  private:
    std::deque<std::uint32_t> m_values;
};

// Goes through keyRowOf, so the derived columns match what the page would hold. The state is taken
// as given and not checked against the dates: activation on 45990 with a life time of 10 would end
// today, and the caller has to pass -1 if the key should be expired.
KeyRow keyRow(std::string name, std::int32_t state, std::int32_t type = 0,
              std::int32_t lifeTime = 0, DayNumber activation = kToday - 10) {
    AVPostBox key;
    key.PostBoxName = std::move(name);
    key.Description = "purpose of " + key.PostBoxName;
    key.PostBoxType = type;
    key.State = state;
    key.DateCreation = kToday - 20;
    key.DateActivation = activation;
    key.LifeTime = lifeTime;
    return keyRowOf(key);
}

// The state argument counts only when there are keys; an empty chain gets -2, as in a row filled
// by ShowKnown.
FriendRow friendRow(std::string name, std::string email, std::string myKeys,
                    std::int32_t state = 1) {
    FriendRow row;
    row.FriendName = std::move(name);
    row.FriendEMail = std::move(email);
    row.HisKeyType = "H";
    row.WherePutHisKey = "SUBJECT";
    row.MyKeyForHim = std::move(myKeys);
    row.MyKeyForHimDefault = row.MyKeyForHim.substr(0, 9);
    row.MyKeyForHimState = row.MyKeyForHim.empty() ? -2 : state;
    return row;
}

// The search string starts with a type letter, Y for a regular expression and N for plain text,
// and the column without type drops it. It needs at least that letter, because substr(1) throws on
// an empty string.
WelcomeRuleRow ruleRow(std::string name, std::string searchString, std::int32_t where = 1) {
    WelcomeRuleRow row;
    row.RuleName = std::move(name);
    row.SearchString = std::move(searchString);
    row.SearchStringWithoutType = row.SearchString.substr(1);
    row.WhereSearch = where;
    row.WhereSearchIndicator = std::string(WelcomeWhereName(where));
    row.State = 1;
    row.CaseSensivity = 0;
    return row;
}

// Holds the tables and lists that the dialog models work on. The models write straight into the
// tables and set a mark for the table they changed, so the tests read rows, messages and marks
// afterwards instead of a returned result.
class ListDialogModelTest : public ::testing::Test {
  protected:
    ManagementTables tables;
    KeyList keyList;
    KnownList knownList;
    WelcomeRuleList ruleList;
    BlockList blockList;
    ScriptedUserInterface ui;
    QueuedRandom random;
    EditedMarks marks;
    // Declared after the members it is built from, because members are initialised in the order of
    // their declaration. Its callback records marks in this fixture, which lets a test check that
    // nothing was marked.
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

    // Returns the texts as one vector, so a single comparison proves both the wording and that no
    // further message was shown.
    std::vector<std::string> messageTexts() const {
        std::vector<std::string> texts;
        for (const auto& message : ui.messages()) {
            texts.push_back(message.text);
        }
        return texts;
    }
};

// ---------------------------------------------------------------- key dialog

TEST_F(ListDialogModelTest, NewKeyStartsWithAFreeNameThePurposeAndDefaults) {
    // The first number drawn names a key that only the table holds (added, not yet saved).
    tables.keys.assign({keyRow("KEY000007", 1)});
    // The number 7 leads to the name already in the table, so the model has to draw again and
    // takes 8. Looking only into the saved key list would miss the clash.
    random.push(7);
    random.push(8);
    KeyDialogModel model(context, DialogMode::Create,
                         "Key for " + std::string(60, 'x'));  // longer than the field
    EXPECT_EQ(model.key(), "KEY000008");
    // The proposed purpose has 68 characters and is cut to the 50 the field can hold.
    EXPECT_EQ(model.description(), cutToChars("Key for " + std::string(60, 'x'), 50));
    EXPECT_EQ(model.title(), texts::caption::kCreateKeyDialog);
    EXPECT_TRUE(model.enabled());
    EXPECT_FALSE(model.expiredMarkShown());
    EXPECT_FALSE(model.temporary());
    EXPECT_FALSE(model.lifeTimeEnabled());
    // The field already holds 30 while it is disabled, so switching to temporary offers a usable
    // value.
    EXPECT_EQ(model.lifeTime(), "30");
    EXPECT_TRUE(model.editKeyVisible());
    EXPECT_EQ(model.createdText(), "Created: " + formatShortDate(kToday));
}

TEST_F(ListDialogModelTest, NewKeyIsWrittenByItsTypeStateAndLifeTime) {
    struct Case {
        const char* name;
        bool temporary;
        const char* lifeTime;
        bool enabled;
        KeyRow expected;
    };
    // Builds the complete row, so the comparison also covers columns that must stay empty. Empty
    // braces at the calls stand for such an absent date or life time.
    const auto expected =
        [](std::int32_t type, std::int32_t state, std::optional<DayNumber> activation,
           std::optional<std::int32_t> lifeTime, std::optional<DayNumber> expiration) {
            KeyRow row;
            row.PostBoxName = "KEY000001";
            row.Description = "for the club";
            row.PostBoxType = type;
            row.TypeIndicator = type == 0 ? "Permanent" : "Temporary";
            row.State = state;
            row.DateCreation = kToday;
            row.DateActivation = activation;
            row.LifeTime = lifeTime;
            row.DateExpiration = expiration;
            return row;
        };
    // A permanent key writes no life time although the field says 30. Blanks around 10 are
    // ignored, and 46000 + 10 gives 46010. With life time 0 the key ends on its first day, so it
    // is stored as expired though the box was ticked. A disabled temporary key keeps its life time
    // but has neither activation nor expiration.
    const std::vector<Case> cases = {
        {"permanent enabled", false, "30", true, expected(0, 1, kToday, {}, {})},
        {"permanent disabled", false, "30", false, expected(0, 0, {}, {}, {})},
        {"temporary for ten days", true, " 10 ", true, expected(1, 1, kToday, 10, kToday + 10)},
        {"temporary with life time 0 is expired at once", true, "0", true,
         expected(1, -1, kToday, 0, kToday)},
        {"temporary disabled", true, "5", false, expected(1, 0, {}, 5, {})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case expects its key as the one row in the table. The key of the case before would
        // also occupy KEY000001, the name drawn again below.
        tables.keys.clear();
        marks = {};
        random.push(1);
        KeyDialogModel model(context, DialogMode::Create, "for the club");
        model.setTemporary(c.temporary);
        model.lifeTime() = c.lifeTime;
        model.setEnabled(c.enabled);
        // The returned field is the one that needs correcting; None means that OK went through and
        // the dialog may close.
        ASSERT_EQ(model.accept(), KeyDialogModel::Field::None);
        ASSERT_EQ(tables.keys.rowCount(), 1u);
        EXPECT_EQ(tables.keys.row(0), c.expected);
        EXPECT_EQ(tables.keys.currentRow(), std::optional<std::size_t>(0));
        EXPECT_TRUE(marks.keys);
    }
}

TEST_F(ListDialogModelTest, KeyDialogChecksLifeTimeThenPurposeAndWritesNothing) {
    struct Case {
        const char* name;
        const char* description;
        const char* lifeTime;
        KeyDialogModel::Field field;
        std::string message;
        const char* lifeTimeAfter;
    };
    // The checks stop at the first failure, so each case shows exactly one message. A life time
    // that is no number is replaced by 0, while a refused purpose leaves the life time as typed.
    // The message quotes the text without its outer blanks, hence the empty quotes for two spaces.
    const std::vector<Case> cases = {
        {"purpose of blanks", "   ", "30", KeyDialogModel::Field::Description,
         std::string(texts::msg::kEnterPurpose), "30"},
        {"empty life time", "x", "  ", KeyDialogModel::Field::LifeTime,
         "'' is not a valid integer value", "0"},
        {"life time with letters, checked before the purpose", "", "1a",
         KeyDialogModel::Field::LifeTime, "'1a' is not a valid integer value", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.clear();
        marks = {};
        KeyDialogModel model(context, DialogMode::Create);
        model.description() = c.description;
        // The life time is a field of temporary keys only, so the dialog must be switched over for
        // its check to matter.
        model.setTemporary(true);
        model.lifeTime() = c.lifeTime;
        EXPECT_EQ(model.accept(), c.field);
        EXPECT_EQ(messageTexts(), std::vector<std::string>{c.message});
        EXPECT_EQ(model.lifeTime(), c.lifeTimeAfter);
        EXPECT_TRUE(tables.keys.empty());
        EXPECT_FALSE(marks.keys);
    }
}

TEST_F(ListDialogModelTest, EditingAKeyShowsItsRow) {
    tables.keys.assign(
        {keyRow("KEY000001", 1), keyRow("KEY000002", -1, 1, 7), keyRow("KEY000003", 0)});
    struct Case {
        std::size_t row;
        bool enabled;
        bool expired;
        bool temporary;
        const char* lifeTime;
    };
    // An expired key shows as not enabled and carries the separate mark, which tells it apart from
    // a disabled one. Permanent keys have no life time in their row, so the field shows 30
    // instead.
    const std::vector<Case> cases = {
        {0, true, false, false, "30"},
        {1, false, true, true, "7"},
        {2, false, false, false, "30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        tables.keys.setCurrentRow(c.row);
        KeyDialogModel model(context, DialogMode::Edit);
        ASSERT_TRUE(model.opened());
        EXPECT_EQ(model.key(), tables.keys.row(c.row).PostBoxName);
        EXPECT_EQ(model.title(), texts::caption::kEditKeyDialog);
        EXPECT_FALSE(model.editKeyVisible());
        EXPECT_EQ(model.enabled(), c.enabled);
        EXPECT_EQ(model.expiredMarkShown(), c.expired);
        EXPECT_EQ(model.temporary(), c.temporary);
        EXPECT_EQ(model.lifeTime(), c.lifeTime);
    }
    // Editing needs a current row. Without one the model reports that it did not open, and the
    // caller has to ask before using it.
    tables.keys.setCurrentRow(std::nullopt);
    EXPECT_FALSE(KeyDialogModel(context, DialogMode::Edit).opened());
}

TEST_F(ListDialogModelTest, EnablingAnExpiredKeyAsksFirst) {
    // Activated on 45970 with 7 days, the key ran out on 45977. It would expire again at once if
    // enabling kept the old activation date.
    const KeyRow expired = keyRow("KEY000002", -1, 1, 7, kToday - 30);
    tables.keys.assign({expired});

    // No: the box is cleared again, the key stays expired and nothing is written.
    tables.keys.setCurrentRow(0);
    KeyDialogModel refused(context, DialogMode::Edit);
    // The question is put inside setEnabled itself and not at OK, so the answer has to be queued
    // before the call.
    ui.setNextAnswers({false});
    EXPECT_FALSE(refused.setEnabled(true));
    EXPECT_TRUE(refused.expiredMarkShown());
    EXPECT_EQ(refused.state(), -1);
    EXPECT_EQ(ui.questions(), std::vector<std::string>{
                                  std::string(texts::msg::kDoYouReallyWantToEnableExpiredKey)});
    // OK still succeeds after the refusal: with the state back at -1 nothing differs from the row,
    // and so nothing is written or marked.
    EXPECT_EQ(refused.accept(), KeyDialogModel::Field::None);
    EXPECT_EQ(tables.keys.row(0), expired);
    EXPECT_FALSE(marks.keys);

    // Yes: the mark goes, the key is activated today and runs its life time anew.
    KeyDialogModel accepted(context, DialogMode::Edit);
    ui.setNextAnswers({true});
    EXPECT_TRUE(accepted.setEnabled(true));
    EXPECT_FALSE(accepted.expiredMarkShown());
    ASSERT_EQ(accepted.accept(), KeyDialogModel::Field::None);
    const KeyRow& row = tables.keys.row(0);
    EXPECT_EQ(row.State, 1);
    EXPECT_EQ(row.DateActivation, kToday);
    // The new period starts today: 46000 + 7 gives 46007.
    EXPECT_EQ(row.DateExpiration, kToday + 7);
    EXPECT_TRUE(marks.keys);
}

TEST_F(ListDialogModelTest, EditingAKeyChangesOnlyWhatDiffers) {
    struct Case {
        const char* name;
        KeyRow before;
        std::function<void(KeyDialogModel&)> edit;
        // Changes a copy of the starting row into the expected one. The whole row is then
        // compared, so a column changed by mistake fails the case as well.
        std::function<void(KeyRow&)> expect;  // applied to `before`
    };
    const std::vector<Case> cases = {
        {"description", keyRow("KEY000001", 1),
         [](KeyDialogModel& m) { m.description() = "new purpose"; },
         [](KeyRow& r) { r.Description = "new purpose"; }},
        {"disabled", keyRow("KEY000001", 1), [](KeyDialogModel& m) { m.setEnabled(false); },
         [](KeyRow& r) {
             // Disabling also removes the activation date, and enabling later sets today's date,
             // so a key switched off and on again starts its period afresh.
             r.State = 0;
             r.DateActivation.reset();
         }},
        {"enabled again", keyRow("KEY000001", 0), [](KeyDialogModel& m) { m.setEnabled(true); },
         [](KeyRow& r) {
             r.State = 1;
             r.DateActivation = kToday;
         }},
        {"permanent made temporary", keyRow("KEY000001", 1),
         [](KeyDialogModel& m) {
             m.setTemporary(true);
             m.lifeTime() = "20";
         },
         [](KeyRow& r) {
             r.PostBoxType = 1;
             r.TypeIndicator = "Temporary";
             r.LifeTime = 20;
             // The activation date is kept when only the type changes: the key began on 45990, so
             // 20 days end on 46010 and not 20 days from today.
             r.DateExpiration = kToday - 10 + 20;
         }},
        {"temporary made permanent", keyRow("KEY000001", 1, 1, 30),
         [](KeyDialogModel& m) { m.setTemporary(false); },
         [](KeyRow& r) {
             // Life time and expiration belong to temporary keys and must both be emptied, or the
             // row would show an end date for a permanent key.
             r.PostBoxType = 0;
             r.TypeIndicator = "Permanent";
             r.LifeTime.reset();
             r.DateExpiration.reset();
         }},
        {"shorter life time expires the key", keyRow("KEY000001", 1, 1, 30),
         [](KeyDialogModel& m) { m.lifeTime() = "10"; },
         [](KeyRow& r) {
             // Activated on 45990, the key would now end on 46000, which is today. The shorter
             // life time alone therefore turns an enabled key into an expired one when OK is
             // pressed.
             r.LifeTime = 10;
             r.DateExpiration = kToday;
             r.State = -1;
         }},
        {"spoiled", keyRow("KEY000001", 1), [](KeyDialogModel& m) { m.setSpoiled(true); },
         [](KeyRow& r) { r.SpoiledFlag = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A second row in front makes the edited row number 1, so writing to the first row by
        // mistake is noticed.
        tables.keys.assign({keyRow("KEY000009", 1), c.before});
        tables.keys.setCurrentRow(1);
        marks = {};
        KeyDialogModel model(context, DialogMode::Edit);
        c.edit(model);
        ASSERT_EQ(model.accept(), KeyDialogModel::Field::None);
        KeyRow expected = c.before;
        c.expect(expected);
        EXPECT_EQ(tables.keys.row(1), expected);
        EXPECT_EQ(tables.keys.row(0), keyRow("KEY000009", 1));
        EXPECT_TRUE(marks.keys);
    }
}

TEST_F(ListDialogModelTest, KeyEditWithoutChangeWritesNothing) {
    tables.keys.assign({keyRow("KEY000001", 1, 1, 30)});
    tables.keys.setCurrentRow(0);
    int changes = 0;
    const auto subscription = tables.keys.subscribe([&](const TableChange& change) {
        // Counts changed rows only, so notices of another kind do not matter. Comparing rows would
        // not be enough here, since writing the same values back would leave them equal.
        changes += change.kind == TableChange::Kind::RowChanged ? 1 : 0;
    });
    KeyDialogModel model(context, DialogMode::Edit);
    EXPECT_EQ(model.accept(), KeyDialogModel::Field::None);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(marks.keys);
}

TEST_F(ListDialogModelTest, KeyStateChangeReachesKnownsHavingOnlyThatKey) {
    tables.keys.assign({keyRow("KEY000001", 1), keyRow("KEY000002", 1)});
    tables.known.assign({friendRow("alone", "a@x.org", "KEY000001"),
                         friendRow("two keys", "b@x.org", "KEY000001KEY000002"),
                         friendRow("other", "c@x.org", "KEY000002")});
    tables.keys.setCurrentRow(0);
    KeyDialogModel model(context, DialogMode::Edit);
    // The state is passed on only to chains made up of this one key. The person with two keys
    // keeps state 1 although the disabled key is the default one.
    model.setEnabled(false);
    ASSERT_EQ(model.accept(), KeyDialogModel::Field::None);
    EXPECT_EQ(tables.known.row(0).MyKeyForHimState, 0);
    EXPECT_EQ(tables.known.row(1).MyKeyForHimState, 1);
    EXPECT_EQ(tables.known.row(2).MyKeyForHimState, 1);
}

TEST_F(ListDialogModelTest, KeyEditFindsItsRowAfterRowsMoved) {
    tables.keys.assign({keyRow("KEY000001", 1), keyRow("KEY000002", 1)});
    // Disabling the key makes it fail this filter. The edit still has to reach the row, leave the
    // filter on and keep the cursor on the row, although the page no longer shows it.
    tables.keys.setFilter([](const KeyRow& row) { return row.State == 1; });
    tables.keys.setFilterOn(true);
    tables.keys.setCurrentRow(1);
    KeyDialogModel model(context, DialogMode::Edit);
    model.setEnabled(false);
    // A change that reached the table while the dialog was open removed the first row.
    tables.keys.erase(0);
    ASSERT_EQ(model.accept(), KeyDialogModel::Field::None);
    ASSERT_EQ(tables.keys.rowCount(), 1u);
    EXPECT_EQ(tables.keys.row(0).PostBoxName, "KEY000002");
    EXPECT_EQ(tables.keys.row(0).State, 0);
    EXPECT_TRUE(tables.keys.filterOn());
    EXPECT_EQ(tables.keys.currentRow(), std::optional<std::size_t>(0));
}

TEST_F(ListDialogModelTest, KeyValueDialogPadsDigitsAndRefusesTakenKeys) {
    // Two places can hold a taken key: the saved list and the table, which may contain keys that
    // are not saved yet. One key is put into each, and both must be refused.
    AVPostBox saved;
    saved.PostBoxName = "KEY000055";
    keyList.append(saved);
    tables.keys.assign({keyRow("KEY000066", 1)});  // new in the table, not yet saved
    struct Case {
        const char* typed;
        std::optional<std::string> key;
    };
    // Characters other than digits are dropped, more than six digits are cut, and fewer are filled
    // up with zeros from the left, so an empty field means KEY000000. The check for a taken key
    // uses the completed name, which is why typing 55 meets KEY000055.
    const std::vector<Case> cases = {
        {"12", "KEY000012"}, {"a1b2", "KEY000012"}, {"1234567", "KEY123456"},
        {"", "KEY000000"},   {"55", std::nullopt},  {"000066", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ui.clear();
        KeyValueDialogModel model(context, "KEY123456");
        EXPECT_EQ(model.digits(), "123456");
        model.setDigits(c.typed);
        EXPECT_EQ(model.accept(), c.key);
        const std::vector<std::string> expectedMessages =
            c.key ? std::vector<std::string>{}
                  : std::vector<std::string>{std::string(texts::msg::kKeyAlreadyExists)};
        EXPECT_EQ(messageTexts(), expectedMessages);
    }
}

// ---------------------------------------------------------------- known dialog

TEST_F(ListDialogModelTest, EditingAKnownShowsItsRowAndKeys) {
    tables.keys.assign({keyRow("KEY000001", -1, 1, 3), keyRow("KEY000002", 0)});
    // The row has no name, so the dialog shows the e-mail in its place. Its chain lists KEY000002
    // first, which makes that one the default key.
    FriendRow other = friendRow("", "bob@x.org", "KEY000002KEY000001");
    other.HisKeyType = "O";
    other.WherePutHisKey = "TO";
    other.HisKeyForMe = "abc";
    tables.known.assign({other, friendRow("", "", "")});

    tables.known.setCurrentRow(0);
    KnownDialogModel model(context, DialogMode::Edit);
    ASSERT_TRUE(model.opened());
    EXPECT_EQ(model.title(), texts::caption::kEditKnownDialog);
    EXPECT_EQ(model.name(), "bob@x.org");
    EXPECT_EQ(model.hisKey(), "abc");
    EXPECT_FALSE(model.ownKeyType());
    // The place for his key can be chosen only for the other key type; with the program's own key
    // type the choice is disabled, as the second row shows.
    EXPECT_TRUE(model.wherePutEnabled());
    EXPECT_EQ(model.wherePut(), KnownDialogModel::WherePut::To);
    // The state of each key comes from the keys table and not from the row, which stores just one
    // state and here has it as 1.
    EXPECT_EQ(model.keyEntries(),
              (std::vector<std::string>{"KEY000002 Disabled Default key", "KEY000001 Expired"}));

    tables.known.setCurrentRow(1);
    KnownDialogModel noname(context, DialogMode::Edit);
    // With neither name nor e-mail to show, the name falls back to a fixed word.
    EXPECT_EQ(noname.name(), "Noname");
    EXPECT_TRUE(noname.ownKeyType());
    EXPECT_FALSE(noname.wherePutEnabled());
    EXPECT_TRUE(noname.keys().empty());
}

TEST_F(ListDialogModelTest, KnownDialogChecksInOrder) {
    tables.keys.assign({keyRow("KEY000001", 1)});
    struct Case {
        const char* name;
        const char* friendName;
        const char* email;
        bool ownKey;
        const char* hisKey;
        KnownDialogModel::Field field;
        std::string message;
    };
    // An empty name or e-mail is refused first, then the format of his key is checked, then the
    // format of the e-mail. The case with a bad key and a bad e-mail fixes that last order,
    // because only the key is reported. An own key may be empty, but "KEY12345A" fails although it
    // has the right length.
    const std::vector<Case> cases = {
        {"name of blanks", "  ", "a@x.org", true, "", KnownDialogModel::Field::Name,
         std::string(texts::msg::kEnterName)},
        {"empty e-mail", "Ann", " ", true, "", KnownDialogModel::Field::EMail,
         std::string(texts::msg::kEnterEmail)},
        {"his key of nine characters ending in a letter", "Ann", "a@x.org", true, "KEY12345A",
         KnownDialogModel::Field::HisKey, std::string(texts::msg::kBadFormatOfHisKeyForMe)},
        {"his key checked before the e-mail", "Ann", "no address", true, "abc",
         KnownDialogModel::Field::HisKey, std::string(texts::msg::kBadFormatOfHisKeyForMe)},
        {"e-mail without an address", "Ann", "ann at x.org", true, "",
         KnownDialogModel::Field::EMail, std::string(texts::msg::kBadFormatOfKnownEmail)},
        {"e-mail with nothing after @", "Ann", "ann@", false, "", KnownDialogModel::Field::EMail,
         std::string(texts::msg::kBadFormatOfKnownEmail)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.clear();
        marks = {};
        KnownDialogModel model(context, DialogMode::Create);
        model.name() = c.friendName;
        model.email() = c.email;
        model.setOwnKeyType(c.ownKey);
        model.hisKey() = c.hisKey;
        // Gives the person a key, so that an empty key list cannot be the reason why OK is
        // refused.
        model.addExistingKey([](KeySelectionDialogModel& selection) { return selection.accept(); });
        EXPECT_EQ(model.accept(), c.field);
        EXPECT_EQ(messageTexts(), std::vector<std::string>{c.message});
        EXPECT_TRUE(tables.known.empty());
        EXPECT_FALSE(marks.known);
    }
}

TEST_F(ListDialogModelTest, NewKnownIsWrittenNormalised) {
    tables.keys.assign({keyRow("KEY000001", 1), keyRow("KEY000002", 0)});
    struct Case {
        const char* name;
        bool ownKey;
        KnownDialogModel::WherePut where;
        const char* hisKeyTyped;
        const char* hisKeyStored;
        const char* wherePutStored;
    };
    // An own key is brought into the standard form, so "key12" becomes KEY000012, while an empty
    // one stays empty and is not filled with zeros. A key of the other type belongs to someone
    // else's scheme and is stored exactly as typed.
    const std::vector<Case> cases = {
        {"own key padded and upper-cased", true, KnownDialogModel::WherePut::Subject, "key12",
         "KEY000012", "SUBJECT"},
        {"own key left empty", true, KnownDialogModel::WherePut::Subject, "", "", "SUBJECT"},
        {"other key as typed", false, KnownDialogModel::WherePut::To, "abc", "abc", "TO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tables.known.clear();
        KnownDialogModel model(context, DialogMode::Create);
        model.name() = "  Ann Lee ";
        model.email() = "Ann.Lee@Example.ORG ";
        model.setOwnKeyType(c.ownKey);
        model.setWherePut(c.where);
        model.hisKey() = c.hisKeyTyped;
        model.comment() = "met at the fair";
        // The callback takes the place of the selection window: it receives the prepared model,
        // makes its choice and returns the result of OK. The key added first becomes the default
        // key.
        model.addExistingKey([](KeySelectionDialogModel& selection) {
            selection.select(1);  // KEY000002
            return selection.accept();
        });
        // KEY000002 now belongs to this person and is no longer offered, so the preselected first
        // entry is KEY000001.
        model.addExistingKey([](KeySelectionDialogModel& selection) { return selection.accept(); });
        ASSERT_EQ(model.accept(), KnownDialogModel::Field::None);
        // The cleaned values are also put back into the model, so what the dialog shows agrees
        // with what was stored.
        EXPECT_EQ(model.name(), "Ann Lee");
        EXPECT_EQ(model.hisKey(), c.hisKeyStored);
        ASSERT_EQ(tables.known.rowCount(), 1u);
        const FriendRow& row = tables.known.row(0);
        EXPECT_EQ(row.FriendName, "Ann Lee");
        EXPECT_EQ(row.FriendEMail, "ann.lee@example.org");
        EXPECT_EQ(row.HisKeyType, c.ownKey ? "H" : "O");
        EXPECT_EQ(row.WherePutHisKey, c.wherePutStored);
        EXPECT_EQ(row.HisKeyForMe, c.hisKeyStored);
        EXPECT_EQ(row.MyKeyForHim, "KEY000002KEY000001");
        EXPECT_EQ(row.MyKeyForHimDefault, "KEY000002");
        // State 0 is that of the disabled default key KEY000002; the enabled second key has no
        // influence on it.
        EXPECT_EQ(row.MyKeyForHimState, 0);
        EXPECT_EQ(row.FriendComment, "met at the fair");
        EXPECT_TRUE(marks.known);
    }
}

TEST_F(ListDialogModelTest, KnownWithoutKeysNeedsConfirmation) {
    for (const bool answer : {false, true}) {
        SCOPED_TRACE(answer);
        ui.clear();
        tables.known.clear();
        KnownDialogModel model(context, DialogMode::Create);
        model.name() = "Ann";
        model.email() = "ann@x.org";
        // Must be queued before OK, because the question comes from within accept(). "No" leads
        // back to the button for a new key and writes nothing; "Yes" writes the person with state
        // -2.
        ui.setNextAnswers({answer});
        EXPECT_EQ(model.accept(),
                  answer ? KnownDialogModel::Field::None : KnownDialogModel::Field::AddNewKey);
        EXPECT_EQ(ui.questions(),
                  std::vector<std::string>{std::string(texts::msg::kLeaveMyKeyForHimEmpty)});
        ASSERT_EQ(tables.known.rowCount(), answer ? 1u : 0u);
        if (answer) {
            EXPECT_EQ(tables.known.row(0).MyKeyForHim, "");
            EXPECT_EQ(tables.known.row(0).MyKeyForHimDefault, "");
            EXPECT_EQ(tables.known.row(0).MyKeyForHimState, -2);
        }
    }
}

TEST_F(ListDialogModelTest, AddNewKeyCreatesAKeyThatStaysWhenTheKnownIsCancelled) {
    random.push(4242);
    KnownDialogModel model(context, DialogMode::Create);
    model.email() = "ann@x.org";  // no name: the purpose names the e-mail
    std::string purposeSeen;
    // Plays the part of the key dialog: it gets the proposed purpose, runs a real key model and
    // returns the key with its state. An empty result would mean that the key dialog was not
    // completed.
    model.addNewKey([&](const std::string& purpose) -> std::optional<KnownKeyChoice> {
        purposeSeen = purpose;
        KeyDialogModel keyDialog(context, DialogMode::Create, purpose);
        keyDialog.setTemporary(true);
        keyDialog.lifeTime() = "0";  // expires at once
        if (keyDialog.accept() != KeyDialogModel::Field::None) {
            return std::nullopt;
        }
        // Name and state are read from the written row, since OK may change the state: life time 0
        // turns the ticked key into an expired one, and the entry has to say so.
        return KnownKeyChoice{keyDialog.writtenRow().PostBoxName, keyDialog.writtenRow().State};
    });
    EXPECT_EQ(purposeSeen, "Key for ann@x.org");
    EXPECT_EQ(model.keyEntries(), std::vector<std::string>{"KEY004242 Expired Default key"});
    // The known dialog is cancelled: its model is simply dropped.
    ASSERT_EQ(tables.keys.rowCount(), 1u);
    // The key dialog writes to the keys table on its own OK, so dropping the person's dialog does
    // not take the key back. Only the keys are marked as edited.
    EXPECT_EQ(tables.keys.row(0).PostBoxName, "KEY004242");
    EXPECT_EQ(tables.keys.row(0).Description, "Key for ann@x.org");
    EXPECT_TRUE(marks.keys);
    EXPECT_TRUE(tables.known.empty());
    EXPECT_FALSE(marks.known);
}

TEST_F(ListDialogModelTest, KeyListButtonsWarnBeforeChangingASelectedKey) {
    tables.keys.assign({keyRow("KEY000001", 1), keyRow("KEY000002", 1), keyRow("KEY000003", 1)});
    tables.known.assign({friendRow("Ann", "ann@x.org", "KEY000001KEY000002KEY000003")});
    tables.known.setCurrentRow(0);
    KnownDialogModel model(context, DialogMode::Edit);
    // Joins the names in their present order, so the position of each key can be checked in one
    // comparison.
    const auto keysOf = [&model] {
        std::string keys;
        for (const auto& key : model.keys()) {
            keys += key.key;
        }
        return keys;
    };
    int keyDialogs = 0;
    const auto newKey = [&](const std::string&) -> std::optional<KnownKeyChoice> {
        ++keyDialogs;
        return KnownKeyChoice{"KEY000009", 1};
    };

    model.selectKey(2);
    // The chosen key trades places with the first one. Moving it to the front would give 3, 1, 2
    // instead of the expected 3, 2, 1. This asks no question, as the count further down shows.
    model.setKeyAsDefault();
    EXPECT_EQ(keysOf(), "KEY000003KEY000002KEY000001");
    EXPECT_EQ(model.keyEntries().front(), "KEY000003 Enabled Default key");
    EXPECT_EQ(model.keyEntries().back(), "KEY000001 Enabled");

    model.selectKey(1);
    // With a key selected, adding asks before the key dialog opens; after "No" the callback must
    // not run, which the counter proves.
    ui.setNextAnswers({false});
    model.addNewKey(newKey);
    EXPECT_EQ(keyDialogs, 0);
    ui.setNextAnswers({false});
    model.deleteKey();
    EXPECT_EQ(keysOf(), "KEY000003KEY000002KEY000001");

    ui.setNextAnswers({true});
    model.deleteKey();
    EXPECT_EQ(keysOf(), "KEY000003KEY000001");
    // The three questions are the refused addition, the refused deletion and the accepted
    // deletion.
    EXPECT_EQ(ui.questions().size(), 3u);
    EXPECT_EQ(ui.questions().back(), std::string(texts::msg::kDoYouReallyWantToChangeKey));

    // Without a selection "Add new key" asks nothing.
    model.addNewKey(newKey);
    EXPECT_EQ(keyDialogs, 1);
    EXPECT_EQ(keysOf(), "KEY000003KEY000001KEY000009");
    EXPECT_EQ(ui.questions().size(), 3u);
    // The keys stay in the keys table whatever the known dialog does with them.
    EXPECT_EQ(tables.keys.rowCount(), 3u);
}

TEST_F(ListDialogModelTest, ExistingKeyKeepsItsOwnStateWhateverItsDescriptionSays) {
    KeyRow key = keyRow("KEY000001", 1);
    // The words for other states are placed in the purpose, which is part of the entry's text. The
    // state must come from the key's row and not from searching that text.
    key.Description = "Expired soon, Disabled later";
    tables.keys.assign({key});
    KnownDialogModel model(context, DialogMode::Create);
    model.addExistingKey([](KeySelectionDialogModel& selection) { return selection.accept(); });
    EXPECT_EQ(model.keyEntries(), std::vector<std::string>{"KEY000001 Enabled Default key"});
}

TEST_F(ListDialogModelTest, KnownEditWritesOnlyWhenSomethingDiffers) {
    tables.keys.assign({keyRow("KEY000001", 1)});
    const FriendRow original = friendRow("Ann", "ann@x.org", "KEY000001");
    struct Case {
        const char* name;
        std::function<void(KnownDialogModel&)> edit;
        bool written;
        bool rowChanges;
    };
    // Whether the row is written and whether it then differs are checked apart, because the
    // capital letters in the e-mail cause a write that leaves the row the same. The name is
    // compared after trimming, so added blanks do not count as a change.
    const std::vector<Case> cases = {
        {"nothing changed", [](KnownDialogModel&) {}, false, false},
        {"only blanks added around the name", [](KnownDialogModel& m) { m.name() = " Ann "; },
         false, false},
        {"comment", [](KnownDialogModel& m) { m.comment() = "x"; }, true, true},
        // Compared as typed, stored in lower case: written, the row reads the same.
        {"e-mail in capitals", [](KnownDialogModel& m) { m.email() = "ANN@x.org"; }, true, false},
        {"key type", [](KnownDialogModel& m) { m.setOwnKeyType(false); }, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tables.known.assign({original});
        tables.known.setCurrentRow(0);
        marks = {};
        KnownDialogModel model(context, DialogMode::Edit);
        c.edit(model);
        ASSERT_EQ(model.accept(), KnownDialogModel::Field::None);
        EXPECT_EQ(marks.known, c.written);
        EXPECT_EQ(tables.known.row(0) != original, c.rowChanges);
        EXPECT_EQ(tables.known.row(0).FriendEMail, "ann@x.org");
    }
}

// ---------------------------------------------------------------- key selection

TEST_F(ListDialogModelTest, KeySelectionLeavesOutTheKnownsKeys) {
    tables.keys.assign({keyRow("KEY000003", 1), keyRow("KEY000001", 0), keyRow("KEY000002", 1)});
    // The page's filter must not limit the choice: the selection reads the rows directly and
    // leaves the filter switched on.
    tables.keys.setFilter([](const KeyRow&) { return false; });  // the page shows none
    tables.keys.setFilterOn(true);
    KeySelectionDialogModel model(context, {"KEY000002"});
    // Builds the expected entry from the table row: name, state name and purpose with dashes
    // between them.
    const auto entry = [&](const char* key) {
        for (const KeyRow& row : tables.keys.rows()) {
            if (row.PostBoxName == key) {
                return row.PostBoxName + " - " + std::string(KeyStateName(row.State)) + " - " +
                       row.Description;
            }
        }
        return std::string();
    };
    // The entries are sorted by name although the table holds KEY000003 first, and KEY000002 is
    // left out because the person has it already. The first entry is preselected.
    EXPECT_EQ(model.entries(), (std::vector<std::string>{entry("KEY000001"), entry("KEY000003")}));
    EXPECT_EQ(model.selected(), std::optional<std::size_t>(0));
    const auto chosen = model.accept();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->key, "KEY000001");
    EXPECT_EQ(chosen->state, 0);
    EXPECT_TRUE(tables.keys.filterOn());

    // When the person has each key of the table, nothing is left to choose and OK returns no key.
    KeySelectionDialogModel none(context, {"KEY000001", "KEY000002", "KEY000003"});
    EXPECT_TRUE(none.entries().empty());
    EXPECT_FALSE(none.accept());
}

TEST_F(ListDialogModelTest, KeySelectionSearchAndNext) {
    KeyRow a = keyRow("KEY000001", 1);
    a.Description = "Club news";
    KeyRow b = keyRow("KEY000002", 1);
    b.Description = "club members";
    KeyRow c = keyRow("KEY000003", 1);
    c.Description = "shop";
    tables.keys.assign({a, b, c});
    struct Case {
        const char* name;
        bool caseSensitive;
        const char* text;
        bool next;
        std::size_t start;
        std::size_t expected;
    };
    // A new search starts at the top whatever is selected, so from entry 2 it finds entry 0.
    // "Next" starts behind the selection. If nothing more matches, the last entry is selected,
    // here "shop", which does not contain the text. A search text of blanks changes nothing.
    const std::vector<Case> cases = {
        {"first match from the top", false, "club", false, 2, 0},
        {"case sensitive skips other case", true, "club", false, 0, 1},
        {"next after the selected one", false, "club", true, 0, 1},
        {"next past the last match selects the last entry", false, "club", true, 1, 2},
        {"no match selects the last entry", false, "zzz", false, 0, 2},
        {"blanks around the text are ignored", false, "  SHOP ", false, 0, 2},
        {"empty text leaves the selection", false, "   ", false, 1, 1},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Set before the model is built from the context, so each case runs with its own setting.
        context.searchCaseSensitive = testCase.caseSensitive;
        KeySelectionDialogModel model(context, {});
        model.select(testCase.start);
        model.setSearchText(testCase.text);
        if (testCase.next) {
            model.next();
        } else {
            model.search();
        }
        EXPECT_EQ(model.selected(), std::optional<std::size_t>(testCase.expected));
    }
    KeySelectionDialogModel model(context, {});
    model.setSearchText(std::string(60, 'x'));
    // The search text is cut to 50 characters when it is set, not when the search runs.
    EXPECT_EQ(model.searchText().size(), 50u);
    model.clear();
    EXPECT_EQ(model.searchText(), "");
}

// ---------------------------------------------------------------- rule dialog

TEST_F(ListDialogModelTest, InvalidExpressionClearsTheBox) {
    RuleDialogModel model(context, DialogMode::Create);
    model.signalString() = "(unclosed";
    // The expression is compiled as soon as the box is ticked. If that fails, the box is cleared
    // again and the return value tells the caller its final position.
    EXPECT_FALSE(model.setRegularExpression(true));
    EXPECT_FALSE(model.regularExpression());
    const auto messages = messageTexts();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].starts_with("Error in regular expression!\r\n")) << messages[0];
    // Longer than the fixed first line, so a description of the error has to follow it.
    EXPECT_GT(messages[0].size(), std::string("Error in regular expression!\r\n").size());

    ui.clear();
    model.signalString() = "news(letter)?";
    EXPECT_TRUE(model.setRegularExpression(true));
    EXPECT_TRUE(model.setCaseSensitive(false));
    EXPECT_TRUE(ui.messages().empty());
}

TEST_F(ListDialogModelTest, RuleWithAnInvalidExpressionCannotBeSaved) {
    // A row whose expression no longer compiles, opened for editing.
    tables.rules.assign({ruleRow("broken", "Y[a-")});
    tables.rules.setCurrentRow(0);
    RuleDialogModel model(context, DialogMode::Edit);
    EXPECT_TRUE(model.regularExpression());
    model.ruleName() = "renamed";
    // OK compiles the expression again, because a stored rule can be opened with the box already
    // ticked. On failure nothing is written, not even the changed name, and the box is cleared.
    EXPECT_EQ(model.accept(), RuleDialogModel::Field::RegularExpression);
    EXPECT_FALSE(model.regularExpression());
    EXPECT_EQ(tables.rules.row(0).RuleName, "broken");
    EXPECT_FALSE(marks.rules);
    // The next OK saves it as plain text.
    ASSERT_EQ(model.accept(), RuleDialogModel::Field::None);
    // With the box cleared, the text is no longer compiled, so the same characters are accepted
    // and the type letter changes from Y to N.
    EXPECT_EQ(tables.rules.row(0).SearchString, "N[a-");
    EXPECT_EQ(tables.rules.row(0).RuleName, "renamed");
    EXPECT_TRUE(marks.rules);
}

TEST_F(ListDialogModelTest, RuleDialogRequiresNameAndSignalString) {
    struct Case {
        const char* ruleName;
        const char* signal;
        RuleDialogModel::Field field;
        std::string_view message;
    };
    // A name made of blanks counts as missing, just like an empty one. Both fields are required,
    // and nothing is added to the table until they are filled.
    const std::vector<Case> cases = {
        {"", "x", RuleDialogModel::Field::RuleName, texts::msg::kEnterRuleName},
        {"  ", "x", RuleDialogModel::Field::RuleName, texts::msg::kEnterRuleName},
        {"news", "", RuleDialogModel::Field::SignalString, texts::msg::kEnterSignalString},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ruleName + std::string("/") + c.signal);
        ui.clear();
        RuleDialogModel model(context, DialogMode::Create);
        model.ruleName() = c.ruleName;
        model.signalString() = c.signal;
        EXPECT_EQ(model.accept(), c.field);
        EXPECT_EQ(messageTexts(), std::vector<std::string>{std::string(c.message)});
        EXPECT_TRUE(tables.rules.empty());
    }
}

TEST_F(ListDialogModelTest, NewRuleRowFromTheFieldsOrGivenValues) {
    RuleDialogModel typed(context, DialogMode::Create);
    EXPECT_EQ(typed.title(), texts::caption::kCreateRuleDialog);
    EXPECT_EQ(typed.whereSearch(), 0);
    EXPECT_TRUE(typed.enabled());
    EXPECT_TRUE(typed.caseSensitive());
    EXPECT_FALSE(typed.regularExpression());
    typed.ruleName() = "lists";
    typed.signalString() = "^list-";
    // The place is set by number, and the row stores both that number and its display name.
    typed.setWhereSearch(2);
    typed.setCaseSensitive(false);
    typed.setEnabled(false);
    typed.setSpoiled(true);
    ASSERT_TRUE(typed.setRegularExpression(true));
    ASSERT_EQ(typed.accept(), RuleDialogModel::Field::None);
    ASSERT_EQ(tables.rules.rowCount(), 1u);
    WelcomeRuleRow expected;
    expected.RuleName = "lists";
    expected.SearchString = "Y^list-";
    expected.SearchStringWithoutType = "^list-";
    expected.WhereSearch = 2;
    // The blank at the end is part of the display name and has to match, as does the single blank
    // that stands for a disabled rule further down.
    expected.WhereSearchIndicator = "All mail headers ";
    expected.State = 0;
    expected.RuleStateIndicator = " ";
    expected.CaseSensivity = 0;
    expected.SpoiledFlag = true;
    EXPECT_EQ(tables.rules.row(0), expected);
    EXPECT_TRUE(marks.rules);

    RuleDialogValues values;
    values.ruleName = "Shop";
    values.whereSearch = 1;
    values.signalString = "[Order";
    values.caseSensitive = false;
    // Given values replace the defaults, for instance case sensitivity, which is on in an empty
    // new dialog. The signal string "[Order" would not compile as an expression, but as plain text
    // it is stored unchanged behind the letter N.
    RuleDialogModel given(context, DialogMode::Create, values);
    EXPECT_EQ(given.ruleName(), "Shop");
    EXPECT_EQ(given.whereSearch(), 1);
    EXPECT_FALSE(given.caseSensitive());
    EXPECT_FALSE(given.regularExpression());
    ASSERT_EQ(given.accept(), RuleDialogModel::Field::None);
    EXPECT_EQ(tables.rules.row(1).SearchString, "N[Order");
    EXPECT_EQ(tables.rules.row(1).WhereSearchIndicator, "Subject");
}

TEST_F(ListDialogModelTest, RuleEditWritesOnlyWhenSomethingDiffers) {
    const WelcomeRuleRow original = ruleRow("news", "Nnewsletter", 1);
    struct Case {
        const char* name;
        std::function<void(RuleDialogModel&)> edit;
        bool written;
    };
    // The starting rule is plain text, searches place 1 and ignores case, so each edit moves
    // exactly one setting away from it.
    const std::vector<Case> cases = {
        {"nothing", [](RuleDialogModel&) {}, false},
        {"where", [](RuleDialogModel& m) { m.setWhereSearch(0); }, true},
        {"case", [](RuleDialogModel& m) { m.setCaseSensitive(true); }, true},
        {"expression", [](RuleDialogModel& m) { m.setRegularExpression(true); }, true},
        {"signal", [](RuleDialogModel& m) { m.signalString() = "letters"; }, true},
        {"spoiled", [](RuleDialogModel& m) { m.setSpoiled(true); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tables.rules.assign({original});
        tables.rules.setCurrentRow(0);
        marks = {};
        RuleDialogModel model(context, DialogMode::Edit);
        // The type letter is stripped for display; it must not get into the field, or OK would put
        // a second one in front of it.
        EXPECT_EQ(model.signalString(), "newsletter");
        c.edit(model);
        ASSERT_EQ(model.accept(), RuleDialogModel::Field::None);
        EXPECT_EQ(marks.rules, c.written);
        EXPECT_EQ(tables.rules.row(0) != original, c.written);
    }
}

TEST_F(ListDialogModelTest, ExpressionTest) {
    struct Case {
        const char* expression;
        bool caseSensitive;
        const char* input;
        RegexTestDialogModel::Outcome outcome;
        std::string message;
    };
    using Outcome = RegexTestDialogModel::Outcome;
    // The expression may match in the middle of the text, and the dot also matches a line break,
    // as in "a" and "b" on two lines. An expression that does not compile is reported as an error
    // and not as a text that was not found.
    const std::vector<Case> cases = {
        {"news\\d+", true, "weekly news42", Outcome::Found, "Found!"},
        {"NEWS", false, "weekly news", Outcome::Found, "Found!"},
        {"NEWS", true, "weekly news", Outcome::NotFound, "Not Found!"},
        {"a.b", true, "a\nb", Outcome::Found, "Found!"},
        {"(", true, "(", Outcome::CompileError, "Error in regular expression!\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        ui.clear();
        RegexTestDialogModel model(ui, c.expression, c.caseSensitive);
        model.input() = c.input;
        EXPECT_EQ(model.search(), c.outcome);
        const auto messages = ui.messages();
        ASSERT_EQ(messages.size(), 1u);
        // Compared by its beginning, because the error message goes on with the details of the
        // failure.
        EXPECT_TRUE(messages[0].text.starts_with(c.message)) << messages[0].text;
        EXPECT_EQ(messages[0].icon, c.outcome == Outcome::CompileError ? MessageIcon::Error
                                                                       : MessageIcon::Information);
    }
}

// ---------------------------------------------------------------- block dialog

TEST_F(ListDialogModelTest, NewBlockRecord) {
    BlockDialogModel model(context, DialogMode::Create);
    EXPECT_EQ(model.title(), texts::caption::kCreateBlockRecordDialog);
    EXPECT_EQ(model.created(), kToday);
    // A new record is kept for 3650 days unless another date is set: 46000 + 3650 gives 49650.
    EXPECT_EQ(model.removalDate(), kToday + 3650);

    model.address() = "   ";
    EXPECT_EQ(model.accept(), BlockDialogModel::Field::Address);
    EXPECT_EQ(messageTexts(), std::vector<std::string>{std::string(texts::msg::kEnterAddress)});
    EXPECT_TRUE(tables.blockList.empty());
    // The address is trimmed in the field itself before the check, so the refused blanks are gone
    // when the user returns to it.
    EXPECT_EQ(model.address(), "");

    // A tab is trimmed like a blank, and the comment is trimmed as well, so the stored record has
    // neither.
    model.address() = " spam@x.org\t";
    model.comment() = " seen twice ";
    model.setRemovalDate(kToday + 5);
    ASSERT_EQ(model.accept(), BlockDialogModel::Field::None);
    EXPECT_EQ(model.address(), "spam@x.org");
    ASSERT_EQ(tables.blockList.rowCount(), 1u);
    EXPECT_EQ(tables.blockList.row(0),
              (ABlockList{"spam@x.org", "seen twice", kToday, kToday + 5}));
    EXPECT_TRUE(marks.block);
}

TEST_F(ListDialogModelTest, BlockEditWritesOnlyWhenSomethingDiffers) {
    const ABlockList original{"spam@x.org", "note", kToday - 100, kToday + 100};
    struct Case {
        const char* name;
        std::function<void(BlockDialogModel&)> edit;
        bool written;
    };
    // The comparison uses the trimmed texts, so blanks around the comment are not a change and
    // leave the record unmarked.
    const std::vector<Case> cases = {
        {"nothing", [](BlockDialogModel&) {}, false},
        {"blanks only", [](BlockDialogModel& m) { m.comment() = " note "; }, false},
        {"address", [](BlockDialogModel& m) { m.address() = "spam@y.org"; }, true},
        {"removal date", [](BlockDialogModel& m) { m.setRemovalDate(kToday + 1); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tables.blockList.assign({ABlockList{"other", "", 1, 2}, original});
        // The edited record is the second one, so a write to the wrong row would leave row 1
        // unchanged and fail the cases that expect a difference.
        tables.blockList.setCurrentRow(1);
        marks = {};
        BlockDialogModel model(context, DialogMode::Edit);
        c.edit(model);
        ASSERT_EQ(model.accept(), BlockDialogModel::Field::None);
        EXPECT_EQ(marks.block, c.written);
        EXPECT_EQ(tables.blockList.row(1) != original, c.written);
        // The creation date has to survive the edit; only a new record takes today's date.
        EXPECT_EQ(tables.blockList.row(1).CreatedDateField, original.CreatedDateField);
        EXPECT_EQ(tables.blockList.rowCount(), 2u);
    }
}

}  // namespace
}  // namespace kestrova
