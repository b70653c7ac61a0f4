/*
 * Runs the review window's model over a real Program and ManagementWindow, with a scripted user
 * interface in place of dialogs and a queue in place of posted tasks. A test hands the model a
 * ReviewExchange, the object shared with the mail session, then marks, blocks, searches or adds
 * senders as a user would. The marks stay in the model's own tables until finish copies them back
 * to the exchange and lets the session go on. Answers for the scripted interface must be queued
 * before the call that asks for them, and posted tasks take effect only when the queue is run.
 */
#include "management/review_window_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/texts.h"
#include "lists/key_list.h"
#include "lists/known_list.h"
#include "management/management_window.h"
#include "platform/browser_history.h"
#include "platform/random_source.h"
#include "platform/user_interface.h"
#include "smtp/program.h"
#include "support/no_browser_history.h"
#include "support/task_queue.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

// A whole day number. The model's clock gives this day plus a half, so date checks against it also
// show that the time of day is dropped.
constexpr DayNumber kToday = 46000;

using test::NoBrowserHistory;
using test::TaskQueue;

// The defaults describe a first page row: marked as spam and 1 KB, far below the big message limit
// used later.
ReviewRow row(const std::string& id, const std::string& from, bool spam = true, double sizeKb = 1) {
    ReviewRow row;
    row.IdField = id;
    row.FromField = from;
    row.ToField = "me@home.test";
    row.SubjectField = "Subject of " + id;
    row.SpamFlag = spam;
    row.MsgSize = sizeKb;
    return row;
}

// Starts as not spam, unlike the default of row(). Type 2 stands for a message released from the
// quarantine, which the quarantine mark later passes over.
ReviewRow spoiled(const std::string& id, const std::string& from, int type) {
    ReviewRow entry = row(id, from, false);
    entry.SpoiledType = type;
    entry.SpoiledKey = type == 2 ? "From quarantine" : "KEY000001";
    return entry;
}

// Flags of a row in one letter: S spam, N not spam, Q quarantine.
char flags(const ReviewRow& row) {
    // StoreFlag is looked at first, so a row that is also marked as spam still shows as Q.
    return row.StoreFlag ? 'Q' : (row.SpamFlag ? 'S' : 'N');
}

// One letter per row in stored order. Rows hidden by the search are included, so position 0 is
// always row 0 whatever is shown.
std::string flagsOf(const ReviewTable& table) {
    std::string text;
    for (const ReviewRow& row : table.rows()) {
        text += flags(row);
    }
    return text;
}

// The same letters for the rows in the exchange, to compare what the session sees with what the
// table holds.
std::string flagsOf(const std::vector<ReviewRow>& rows) {
    std::string text;
    for (const ReviewRow& row : rows) {
        text += flags(row);
    }
    return text;
}

// A program on a fresh data directory (no account: it stays in "Stop") with one key, a
// management window over it and the review model over both.
class ReviewWindowModelTest : public ::testing::Test {
  protected:
    // The steps depend on each other: the settings file exists before the program starts, the
    // lists are set before the window copies them, and the window is filled before the model takes
    // its context from it.
    void SetUp() override {
        m_data.write("Kestrova.ini", "[General]\r\nFirstRun=0\r\nListenAtStartUp=3\r\n");
        m_program = std::make_unique<Program>(m_data.dir(), m_ui, systemRandom(), m_hooks,
                                              std::make_unique<NoBrowserHistory>());
        ASSERT_EQ(m_program->startUp(), Program::StartResult::NoAccount);
        AVPostBox key;
        key.PostBoxName = "KEY111111";
        key.Description = "Existing";
        key.State = kKeyDisabled;
        key.DateCreation = kToday - 10;
        // Replaces whatever the start left in the list, so each test begins with exactly this one
        // key.
        m_program->keys().assign({key});
        m_program->known().assign({});
        m_window = std::make_unique<ManagementWindow>(*m_program, m_ui, m_tasks.poster());
        m_window->fillTables();
        // Work the window posted runs only here; without it, leftovers would run in the middle of
        // a test.
        m_tasks.runAll();
        ReviewWindowContext context = ReviewWindowContext::of(*m_window);
        // The clock is replaced before the model gets the context, so dates do not depend on the
        // day the tests run.
        context.today = [] { return kToday + 0.5; };
        m_model = std::make_unique<ReviewWindowModel>(context);
        // Drops what was recorded during the start, so a test counts only its own messages and
        // questions.
        m_ui.clear();
    }

    // Takes things down in reverse order: the model works over the window, the window over the
    // program. GoogleTest also calls this when an ASSERT in SetUp has failed.
    void TearDown() override {
        m_model.reset();
        m_window.reset();
        if (m_program) {
            m_program->shutDown();
        }
    }

    // Plays the session's side. The returned pointer is the same object the model holds, so a test
    // can watch the answer arrive or change fields as the session would.
    std::shared_ptr<ReviewExchange> present(std::vector<ReviewRow> possibleSpam,
                                            std::vector<ReviewRow> secondPage = {}) {
        auto exchange = std::make_shared<ReviewExchange>();
        exchange->accountName = "Home";
        exchange->possibleSpam = std::move(possibleSpam);
        exchange->secondPage = std::move(secondPage);
        m_model->present(exchange);
        return exchange;
    }

    // A reference to the program's live options, so a change here counts for the model's next
    // call.
    Options& options() { return m_program->state().options; }
    ReviewTable& spamTable() { return m_model->table(ReviewPage::PossibleSpam); }
    ReviewTable& secondTable() { return m_model->table(ReviewPage::SecondPage); }

    // Members are destroyed from last to first, so the program goes before the data directory, the
    // user interface and the hooks it was built with.
    test::TempDataDir m_data;
    ScriptedUserInterface m_ui;
    StartupHooks m_hooks;
    TaskQueue m_tasks;
    std::unique_ptr<Program> m_program;
    std::unique_ptr<ManagementWindow> m_window;
    std::unique_ptr<ReviewWindowModel> m_model;
};

TEST_F(ReviewWindowModelTest, PresentFillsBothTablesAndChoosesThePages) {
    const auto both =
        present({row("1", "a@x.org"), row("2", "b@x.org")}, {spoiled("3", "c@x.org", 0)});
    EXPECT_FALSE(both->mayClose);
    EXPECT_TRUE(m_model->isOpen());
    EXPECT_EQ(spamTable().rowCount(), 2u);
    EXPECT_EQ(secondTable().rowCount(), 1u);
    EXPECT_EQ(spamTable().currentRow(), std::optional<std::size_t>(0));
    EXPECT_TRUE(m_model->pageShown(ReviewPage::PossibleSpam));
    EXPECT_TRUE(m_model->pageShown(ReviewPage::SecondPage));
    // With rows on both pages the second page comes to the front.
    EXPECT_EQ(m_model->activePage(), ReviewPage::SecondPage);
    // The count belongs to the active page: 1 here, and 2 once the first page is chosen below.
    EXPECT_EQ(m_model->countText(), "Count: 1");
    EXPECT_EQ(m_model->accountLabel(), "Proxy account name: Home");
    m_model->setActivePage(ReviewPage::PossibleSpam);
    EXPECT_EQ(m_model->countText(), "Count: 2");
    EXPECT_EQ(secondTable().cellText(0, *columnOf(secondTable(), "SpoiledKey")), "KEY000001");

    // A new exchange replaces the rows of the one before, even an unanswered one. A page without
    // rows is hidden and the other one becomes active.
    present({}, {spoiled("4", "d@x.org", 3)});
    EXPECT_FALSE(m_model->pageShown(ReviewPage::PossibleSpam));
    EXPECT_EQ(m_model->activePage(), ReviewPage::SecondPage);
    EXPECT_EQ(spamTable().rowCount(), 0u);

    present({row("5", "e@x.org")});
    EXPECT_FALSE(m_model->pageShown(ReviewPage::SecondPage));
    EXPECT_EQ(m_model->activePage(), ReviewPage::PossibleSpam);
}

TEST_F(ReviewWindowModelTest, MarkingActsOnTheSelectionOrTheCurrentRow) {
    enum class Action { NotSpam, Spam, Quarantine };
    // The selection decides when it has rows; the current row counts only when the selection is
    // empty. In the first case rows 0 and 2 are selected and row 1 is current, which turns SSSS
    // into NSNS.
    struct Case {
        const char* name;
        ReviewPage page;
        Action action;
        std::vector<std::size_t> selected;
        std::optional<std::size_t> current;
        const char* expected;  // flags of rows 0..3 afterwards
    };
    // First page rows start S S S S (row 3 without IdField); second page N N N N with row
    // 2 released from the quarantine.
    const std::vector<Case> cases = {
        {"not spam, selection wins over current",
         ReviewPage::PossibleSpam,
         Action::NotSpam,
         {0, 2},
         1,
         "NSNS"},
        {"not spam, current without selection",
         ReviewPage::PossibleSpam,
         Action::NotSpam,
         {},
         1,
         "SNSS"},
        {"quarantine, selection", ReviewPage::PossibleSpam, Action::Quarantine, {0, 1}, 2, "QQSS"},
        {"row without IdField passed over",
         ReviewPage::PossibleSpam,
         Action::Quarantine,
         {3},
         0,
         "SSSS"},
        {"nothing selected, no current row",
         ReviewPage::PossibleSpam,
         Action::NotSpam,
         {},
         std::nullopt,
         "SSSS"},
        {"second page spam, selection", ReviewPage::SecondPage, Action::Spam, {0, 1}, 1, "SSNN"},
        {"second page quarantine leaves rows from the quarantine",
         ReviewPage::SecondPage,
         Action::Quarantine,
         {0, 1, 2},
         0,
         "QQNN"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Presented afresh for each case, so marks from the case before cannot leak into this one.
        present({row("1", "a@x.org"), row("2", "b@x.org"), row("3", "c@x.org"), row("", "d@x.org")},
                {spoiled("5", "e@x.org", 0), spoiled("6", "f@x.org", 1), spoiled("7", "g@x.org", 2),
                 spoiled("8", "h@x.org", 3)});
        m_model->setActivePage(test.page);
        ReviewTable& table = m_model->table(test.page);
        table.setSelectedRows(test.selected);
        table.setCurrentRow(test.current);
        switch (test.action) {
            case Action::NotSpam:
                m_model->markNotSpam();
                break;
            case Action::Spam:
                m_model->markSpam();
                break;
            case Action::Quarantine:
                m_model->addToQuarantine();
                break;
        }
        // In the case that selects only row 3, the row is passed over and the model does not fall
        // back to current row 0, which would give QSSS.
        EXPECT_EQ(flagsOf(table), test.expected);
    }
}

TEST_F(ReviewWindowModelTest, BlockingAsksPerRowAndMarksOnlyTheConfirmedRowsAsSpam) {
    present({row("1", "Ann <ann@one.test>", false), row("2", "bob@two.test", false),
             row("3", "cid@three.test", false)});
    spamTable().setSelectedRows({0, 1, 2});
    spamTable().setCurrentRow(1);
    // Answers are used up in row order: yes for Ann, no for Bob, yes for Cid.
    m_ui.setNextAnswers({true, false, true});
    m_model->blockAddress();

    EXPECT_EQ(m_ui.questions(),
              (std::vector<std::string>{
                  "Do you want to add the address to the block list: ann@one.test?",
                  "Do you want to add the address to the block list: bob@two.test?",
                  "Do you want to add the address to the block list: cid@three.test?"}));
    // All three rows start as N. The refused row 1 keeps its N, so NNN becomes SNS.
    EXPECT_EQ(flagsOf(spamTable()), "SNS");
    // Asking about each selected row in turn must not move the user's cursor.
    EXPECT_EQ(spamTable().currentRow(), std::optional<std::size_t>(1));
    EXPECT_TRUE(m_window->marks().block);
    std::vector<std::string> blocked;
    for (const ABlockList& entry : m_window->tables().blockList.rows()) {
        // The comment text picks out the entries made by this call.
        if (entry.CommentField == "Added by user") {
            blocked.push_back(entry.AddressField);
            // The entry lasts 3650 days from today: 46000 + 3650 = 49650.
            EXPECT_EQ(entry.WillBeDeleteDateField, kToday + 3650);
            EXPECT_EQ(entry.CreatedDateField, kToday);
        }
    }
    EXPECT_EQ(blocked, (std::vector<std::string>{"ann@one.test", "cid@three.test"}));
    // New entries go to the window's own table first; the program's block list is still empty.
    EXPECT_TRUE(m_program->blockList().snapshot().empty()) << "the list changes only on Save";
}

TEST_F(ReviewWindowModelTest, BlockingTheDomainPassesOverAddressesWithoutAt) {
    present({row("1", "no-at-sign", false), row("2", "Bob <bob@two.test>", false)});
    spamTable().setSelectedRows({0, 1});
    // One answer is enough for two selected rows, because the row without "@" is passed over
    // before a question is asked.
    m_ui.setNextAnswers({true});
    m_model->blockDomain();
    EXPECT_EQ(
        m_ui.questions(),
        (std::vector<std::string>{"Do you want to add the domain to the block list: @two.test?"}));
    // The row passed over keeps its N; only the row with a confirmed domain becomes S.
    EXPECT_EQ(flagsOf(spamTable()), "NS");
    ASSERT_FALSE(m_window->tables().blockList.empty());
    // The new entry is also the current record of the window's block table, and the domain is
    // stored with its leading "@".
    EXPECT_EQ(m_window->tables().blockList.currentRecord()->AddressField, "@two.test");
}

TEST_F(ReviewWindowModelTest, BlockingOnTheSecondPageMarksEverySelectedRow) {
    present({}, {spoiled("1", "a@one.test", 0), spoiled("2", "b@two.test", 1)});
    secondTable().setSelectedRows({0, 1});
    m_ui.setNextAnswers({true, false});
    m_model->blockAddress();
    // Unlike the first page, the answers do not decide the marks here: the second row is refused
    // and still becomes S.
    EXPECT_EQ(flagsOf(secondTable()), "SS");
}

// Adds a helper that runs "add to known" on the first row and reports what it left in the
// program's shared lists.
class AddToKnownTest : public ReviewWindowModelTest {
  protected:
    // The new known addressee and what happened to the keys.
    struct Outcome {
        std::vector<AFriend> known;
        std::vector<AVPostBox> newKeys;
    };
    // Needs a presented exchange and queued answers. New keys are told from old ones by position:
    // everything behind the count taken beforehand is new, which relies on keys being appended.
    Outcome addFirstRow() {
        const std::size_t keysBefore = m_program->keys().size();
        spamTable().setCurrentRow(0);
        m_model->addToKnown();
        Outcome outcome;
        outcome.known = m_program->known().snapshot();
        const std::vector<AVPostBox> keys = m_program->keys().snapshot();
        // The cast gives the iterator a signed offset, as its arithmetic expects.
        outcome.newKeys.assign(keys.begin() + static_cast<std::ptrdiff_t>(keysBefore), keys.end());
        return outcome;
    }
};

// Crosses the option, the automatic generation switch and the dialog's answer. Only ASK follows
// the answer; AUTO makes a permanent key or none depending on the switch, and NOT makes none.
TEST_F(AddToKnownTest, KeyFollowsTheOptionAndTheDialogAnswer) {
    enum class Expect { NoKey, Permanent, Temporary, Existing };
    struct Case {
        const char* name;
        const char* addToKnown;
        bool autoKeyGeneration;
        // The choice, then 0 for a permanent or 1 for a temporary key, then the lifetime, then the
        // name of an existing key. The lifetime counts only for a temporary key: {NewKey, 1, 7}
        // gives 7, while {NewKey, 0, 1} gives 30.
        KeyChoiceAnswer answer;
        Expect expect;
    };
    const std::vector<Case> cases = {
        {"ASK, no key", "ASK", true, {KeyChoice::NoKey, 0, 1, {}}, Expect::NoKey},
        {"ASK, new permanent", "ASK", true, {KeyChoice::NewKey, 0, 1, {}}, Expect::Permanent},
        {"ASK, new temporary", "ASK", true, {KeyChoice::NewKey, 1, 7, {}}, Expect::Temporary},
        {"ASK, existing",
         "ASK",
         true,
         {KeyChoice::ExistingKey, 0, 1, "KEY111111"},
         Expect::Existing},
        {"AUTO with generation, no key answered",
         "AUTO",
         true,
         {KeyChoice::NoKey, 0, 1, {}},
         Expect::Permanent},
        {"AUTO with generation, existing answered",
         "AUTO",
         true,
         {KeyChoice::ExistingKey, 0, 1, "KEY111111"},
         Expect::Permanent},
        {"AUTO without generation", "AUTO", false, {KeyChoice::NewKey, 0, 1, {}}, Expect::NoKey},
        {"NOT", "NOT", true, {KeyChoice::NewKey, 1, 7, {}}, Expect::NoKey},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The known list is emptied for each case so the single entry checked below is this one's.
        // The changed flags are cleared after that, so a set flag comes from the call under test.
        // The keys are not reset and pile up over the cases, which is why addFirstRow counts them
        // first.
        m_program->known().assign({});
        m_program->known().setChanged(false);
        m_program->keys().setChanged(false);
        m_ui.clear();
        options().outgoing.AddToKnown = test.addToKnown;
        options().outgoing.AutoKeyGeneration = test.autoKeyGeneration;
        present({row("1", "Ann Smith <ann@one.test>")});
        m_ui.setNextAnswers({true});
        m_ui.setNextKeyChoices({test.answer});
        const std::size_t dialogsBefore = m_ui.keyChoiceRequests().size();

        const Outcome outcome = addFirstRow();

        EXPECT_EQ(m_ui.questions(),
                  std::vector<std::string>{"Add Ann Smith <ann@one.test> to the \"Known\" list?"});
        // The dialog appears in every mode, even under AUTO and NOT, where its answer has no
        // effect.
        ASSERT_EQ(m_ui.keyChoiceRequests().size(), dialogsBefore + 1) << "the dialog is asked";
        EXPECT_EQ(m_ui.keyChoiceRequests().back().address, "Ann Smith <ann@one.test>");
        ASSERT_EQ(outcome.known.size(), 1u);
        const AFriend& known = outcome.known.front();
        EXPECT_EQ(known.FriendName, "Ann Smith");
        EXPECT_EQ(known.FriendEMail, "ann@one.test");
        EXPECT_EQ(known.HisKeyType, "H");
        EXPECT_EQ(known.WherePutHisKey, "TO");
        EXPECT_EQ(known.FriendComment, "Added in the \"Ask me\" mode");
        EXPECT_TRUE(m_program->known().changed());
        const ReviewRow& reviewed = spamTable().row(0);
        // AddedToKnown is what stops a second adding of the same row; the spam mark is taken off
        // in the same step.
        EXPECT_TRUE(reviewed.AddedToKnown);
        EXPECT_FALSE(reviewed.SpamFlag);

        switch (test.expect) {
            case Expect::NoKey:
            // Choosing an existing key only refers to it by name, so the key list stays as
            // unchanged as with no key at all.
            case Expect::Existing:
                EXPECT_TRUE(outcome.newKeys.empty());
                EXPECT_FALSE(m_program->keys().changed());
                EXPECT_EQ(known.MyKeyForHim, test.expect == Expect::Existing ? "KEY111111" : "");
                break;
            case Expect::Permanent:
            case Expect::Temporary: {
                ASSERT_EQ(outcome.newKeys.size(), 1u);
                const AVPostBox& key = outcome.newKeys.front();
                EXPECT_TRUE(m_program->keys().changed());
                // The addressee refers to the key by its PostBoxName, so the two must match or the
                // entry would point to no key.
                EXPECT_EQ(known.MyKeyForHim, key.PostBoxName);
                EXPECT_EQ(key.Description, "Automatically created for ann@one.test");
                EXPECT_EQ(key.State, kKeyEnabled);
                EXPECT_EQ(key.DateCreation, kToday);
                const bool temporary = test.expect == Expect::Temporary;
                EXPECT_EQ(key.PostBoxType, temporary ? kKeyTemporary : kKeyPermanent);
                // A permanent key gets 30, not the 1 from the dialog's answer.
                EXPECT_EQ(key.LifeTime, temporary ? 7 : 30);
                break;
            }
        }
        // The window's tables follow the shared lists.
        m_tasks.runAll();
        // The copy in the window is brought up to date by a posted task, so this holds only after
        // the queue has run.
        EXPECT_TRUE(std::any_of(
            m_window->tables().known.rows().begin(), m_window->tables().known.rows().end(),
            [](const FriendRow& row) { return row.FriendEMail == "ann@one.test"; }));
    }
}

TEST_F(AddToKnownTest, SecondTimeTellsItWasAddedAndCancelChangesNothing) {
    present({row("1", "ann@one.test"), row("2", "bob@two.test")});
    m_ui.setNextAnswers({true});
    m_ui.setNextKeyChoices({{KeyChoice::NoKey, 0, 1, {}}});
    addFirstRow();
    m_ui.clear();
    // No answers are queued for this call: the row's mark ends it with a message before a question
    // or dialog comes up.
    const Outcome again = addFirstRow();
    EXPECT_TRUE(m_ui.questions().empty());
    ASSERT_EQ(m_ui.messages().size(), 1u);
    EXPECT_EQ(m_ui.messages()[0].text, "Addressee has already been added to \"Known\" list");
    EXPECT_EQ(m_ui.messages()[0].caption, "Information");
    EXPECT_EQ(again.known.size(), 1u);

    m_ui.clear();
    m_ui.setNextAnswers({false});
    // Row 1 has not been added yet, so it gets the question, and the refusal leaves its marks and
    // the known list alone.
    spamTable().setCurrentRow(1);
    m_model->addToKnown();
    EXPECT_EQ(m_ui.questions().size(), 1u);
    EXPECT_TRUE(m_ui.keyChoiceRequests().empty()) << "no dialog after Cancel";
    EXPECT_TRUE(spamTable().row(1).SpamFlag);
    EXPECT_FALSE(spamTable().row(1).AddedToKnown);
    EXPECT_EQ(m_program->known().size(), 1u);
}

// A quoted name that is just a key is taken as the addressee's key, not as a name.
TEST_F(AddToKnownTest, NameHoldingOnlyAKeyGivesHisKeyAndTheAddressAsName) {
    options().outgoing.AddToKnown = "ASK";
    present({row("1", "\"KEY12\" <bob@two.test>")});
    m_ui.setNextAnswers({true});
    m_ui.setNextKeyChoices({{KeyChoice::NoKey, 0, 1, {}}});
    const Outcome outcome = addFirstRow();
    ASSERT_EQ(outcome.known.size(), 1u);
    // The number is padded to six digits: KEY12 becomes KEY000012.
    EXPECT_EQ(outcome.known[0].HisKeyForMe, "KEY000012");
    EXPECT_EQ(outcome.known[0].FriendName, "bob@two.test");
    EXPECT_EQ(outcome.known[0].FriendEMail, "bob@two.test");
}

TEST_F(AddToKnownTest, RowWithoutSenderIsPassedOver) {
    present({row("1", "")});
    // No answer is queued, since an empty sender ends the call before the question.
    addFirstRow();
    EXPECT_TRUE(m_ui.questions().empty());
    EXPECT_EQ(m_program->known().size(), 0u);
}

TEST_F(ReviewWindowModelTest, RowLookFollowsTheMarksAndTheBigMessageLimit) {
    auto exchange = std::make_shared<ReviewExchange>();
    exchange->bigMessageSizeKb = 1024;
    // One row exactly at the limit of 1024 KB and one just above it, to pin down that only a
    // larger size counts as big.
    exchange->possibleSpam = {row("1", "a@x.org", true, 1024), row("2", "b@x.org", false, 1025)};
    ReviewRow stored = row("3", "c@x.org", true, 5000);
    // This row is marked both as spam and as stored. The stored mark wins, so it comes out black
    // and not red.
    stored.StoreFlag = true;
    exchange->possibleSpam.push_back(stored);
    m_model->present(exchange);
    // The size column is looked up, since the bold mark for big messages applies to that column
    // alone.
    const std::size_t size = *reviewSizeColumn(spamTable());
    using Text = ReviewCellLook::Text;
    const auto look = [&](std::size_t row, std::size_t column) {
        return m_model->cellLook(ReviewPage::PossibleSpam, row, column);
    };
    EXPECT_EQ(look(0, size), (ReviewCellLook{Text::Red, false, false})) << "exactly the limit";
    EXPECT_EQ(look(1, size), (ReviewCellLook{Text::Green, false, true})) << "one more";
    // 5000 is above 1024, so the size is bold here as well, whatever the row's mark.
    EXPECT_EQ(look(2, size), (ReviewCellLook{Text::Black, true, true}));
    EXPECT_EQ(look(1, 1), (ReviewCellLook{Text::Green, false, false})) << "only the size is bold";
    EXPECT_EQ(spamTable().cellText(1, size), "1025");
}

// The expected count is read from the active page, which is the second one because both pages have
// rows, while shownCount checks the first. A text such as "subject of 7" matches one row there and
// none on the first page.
TEST_F(ReviewWindowModelTest, SearchFiltersBothTablesByFromToAndSubject) {
    struct Case {
        const char* name;
        const char* text;
        bool caseSensitive;
        const char* expectedCount;  // active (second) page
        std::size_t firstPageShown;
    };
    const std::vector<Case> cases = {
        {"empty shows all", "", false, "Count: 2", 2},
        {"ignoring case", "ALICE", false, "Count: 1", 1},
        {"with case, no match", "ALICE", true, "Count: 0", 0},
        {"with case, match", "Alice", true, "Count: 1", 1},
        {"subject", "subject of 7", false, "Count: 1", 0},
    };
    present({row("1", "Alice <alice@x.org>"), row("2", "b@x.org")},
            {row("6", "Alice <alice@y.org>"), row("7", "c@x.org")});
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Changed after the rows were presented, so the option has to be read at the time of the
        // search.
        options().general.SearchCaseSensivity = test.caseSensitive;
        m_model->setSearchText(test.text);
        // Each search starts from all rows, not from those the last one left: "Alice" finds a row
        // right after "ALICE" with case had hidden everything.
        m_model->applySearch();
        EXPECT_EQ(m_model->countText(), test.expectedCount);
        EXPECT_EQ(spamTable().shownCount(), test.firstPageShown);
    }
}

TEST_F(ReviewWindowModelTest, ProcessWritesTheMarksBackWhateverTheFilterAndOrder) {
    const auto exchange = present({row("1", "a@x.org"), row("2", "b@x.org"), row("3", "c@x.org")},
                                  {spoiled("4", "d@x.org", 0)});
    m_model->setActivePage(ReviewPage::PossibleSpam);
    // Sorts the first column downwards, so the shown order differs from the stored one. Row
    // numbers still mean stored rows: 2 is message 3.
    spamTable().setSort(0, false);
    spamTable().setCurrentRow(2);
    m_model->markNotSpam();
    spamTable().setCurrentRow(0);
    m_model->addToQuarantine();
    // Only the unmarked message 2 matches, so both marked rows are hidden when the answer is
    // given.
    m_model->setSearchText("b@");
    m_model->applySearch();
    EXPECT_EQ(exchange->answer, ReviewAnswer::None);
    EXPECT_EQ(flagsOf(exchange->possibleSpam), "SSS") << "rows change only at the answer";

    ASSERT_TRUE(m_model->finish(ReviewAnswer::Process));
    // Q for row 0 and N for row 2. Had the numbers meant shown positions, the result would be NSQ;
    // had hidden rows been left out, it would still be SSS.
    EXPECT_EQ(flagsOf(exchange->possibleSpam), "QSN");
    EXPECT_EQ(flagsOf(exchange->secondPage), "N");
    EXPECT_TRUE(exchange->mayClose);
    EXPECT_EQ(exchange->answer, ReviewAnswer::Process);
    EXPECT_FALSE(m_model->isOpen());
    // The second answer is refused and must not overwrite the first, which the session may already
    // be acting on.
    EXPECT_FALSE(m_model->finish(ReviewAnswer::SkipAll)) << "answered once";
    EXPECT_EQ(exchange->answer, ReviewAnswer::Process);
}

TEST_F(ReviewWindowModelTest, ClosingWithoutAnAnswerIsRefused) {
    const auto exchange = present({row("1", "a@x.org")});
    // Asking to close has a side effect: while no answer is given, it shows the warning checked
    // below.
    EXPECT_FALSE(m_model->mayClose());
    ASSERT_EQ(m_ui.messages().size(), 1u);
    EXPECT_EQ(m_ui.messages()[0].icon, MessageIcon::Warning);
    EXPECT_EQ(m_ui.messages()[0].text,
              "You should press one of the buttons: \"Process\" or \"Skip All\"!");
    EXPECT_EQ(m_ui.messages()[0].caption, "Warning");
    EXPECT_FALSE(exchange->mayClose);

    ASSERT_TRUE(m_model->finish(ReviewAnswer::SkipAll));
    m_ui.clear();
    EXPECT_TRUE(m_model->mayClose());

    const auto stopped = present({row("1", "a@x.org")});
    // The session has gone away, so closing is allowed without an answer and without a warning,
    // and the answer stays None.
    m_model->abandon();
    EXPECT_TRUE(stopped->abandoned);
    EXPECT_TRUE(m_model->mayClose());
    EXPECT_EQ(stopped->answer, ReviewAnswer::None);
    EXPECT_TRUE(m_ui.messages().empty());
}

TEST_F(ReviewWindowModelTest, QuickViewAsksTheSessionAndTakesItsResultOnce) {
    const auto exchange =
        present({row("1", "a@x.org", true, 12), row("2", "", true, 3), row("3", "c@x.org")});
    spamTable().setCurrentRow(1);
    EXPECT_FALSE(m_model->requestQuickView()) << "no sender";
    // The refused request leaves -1 in place, so the session sees nothing to download.
    EXPECT_EQ(exchange->quickViewRequest, -1);

    spamTable().setCurrentRow(0);
    ASSERT_TRUE(m_model->requestQuickView());
    // The request carries the message's number, 1 for row 0, together with its size from the row.
    EXPECT_EQ(exchange->quickViewRequest, 1);
    EXPECT_EQ(exchange->quickViewSizeKb, 12);
    EXPECT_TRUE(m_model->quickViewPending());
    EXPECT_FALSE(m_model->requestQuickView()) << "one download at a time";
    // While the request is pending there is no result to take.
    EXPECT_FALSE(m_model->takeFinishedQuickView());

    // A session may report more than the expected size; the model caps the shown value at 100.
    exchange->quickViewPercent = 140;
    EXPECT_EQ(m_model->quickViewPercent(), 100);
    // Plays the session's end of the download: the result is stored first and the request set to 0
    // after it, so whoever sees the request ended finds the text in place.
    exchange->setQuickViewResult({"Subject: hi\r\n\r\nbody\r\n.\r\n", false});
    exchange->quickViewRequest = 0;
    EXPECT_FALSE(m_model->quickViewPending());
    const auto result = m_model->takeFinishedQuickView();
    // An ASSERT, because the result is dereferenced on the next line.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->messageText, "Subject: hi\r\n\r\nbody\r\n.\r\n");
    // Taking the result empties it, so a repeated check does not show the same message twice.
    EXPECT_FALSE(m_model->takeFinishedQuickView());
    // The number outlasts the taken result; the open quick view still needs it to mark its
    // message.
    EXPECT_EQ(m_model->quickViewMessage(), 1);

    // The quick view's "NOT Spam" marks its message, wherever the cursor and filter are.
    m_model->setSearchText("c@");
    m_model->applySearch();
    spamTable().setCurrentRow(2);
    m_model->quickViewNotSpam(1);
    // Message 1 is hidden by the filter "c@" and is not the current row, yet it gets the mark; the
    // cursor and the filter stay as they were.
    EXPECT_EQ(flagsOf(spamTable()), "NSS");
    EXPECT_EQ(spamTable().currentRow(), std::optional<std::size_t>(2));
    EXPECT_EQ(spamTable().shownCount(), 1u);

    m_model->finish(ReviewAnswer::Process);
    spamTable().setCurrentRow(2);
    m_model->quickViewNotSpam(3);
    // Message 3 keeps its S. If marks were still taken after the answer, the result would be NSN,
    // and the table would differ from what was handed to the session.
    EXPECT_EQ(flagsOf(spamTable()), "NSS") << "nothing after the answer";
}

}  // namespace
}  // namespace kestrova
