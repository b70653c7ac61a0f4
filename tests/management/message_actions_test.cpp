/*
 * Runs the management window's message actions against a real Program on a temporary data
 * directory and checks table rows, files and the questions asked. The interface is scripted:
 * answers and key choices are queued before the action that asks for them, and texts shown are
 * read back afterwards. Work posted by the window waits in a task queue until the fixture runs it.
 * Quarantine changes can be seen both in the window's table and in quarantine.dat, loaded into a
 * separate list. Additions to the known, key and block lists are expected in the tables with an
 * edit mark, while the program's shared lists stay unchanged.
 */
#include "management/message_actions.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/texts.h"
#include "management/management_window.h"
#include "platform/browser_history.h"
#include "platform/random_source.h"
#include "platform/user_interface.h"
#include "pop3/challenge_sender.h"
#include "pop3/quarantine_store.h"
#include "pop3/quarantine_view.h"
#include "smtp/program.h"
#include "support/no_browser_history.h"
#include "support/task_queue.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

// Quarantine day given to each record the fixture holds. Expected deletion days are counted from
// it, so with a life time of 5 a record is due on day 45005, whatever the current date is.
constexpr DayNumber kQuarantined = 45000;

using test::NoBrowserHistory;
using test::TaskQueue;

// A program without accounts on a fresh data directory, one key and one known addressee
// ("Bob", bob@example.org), safe delete on for 5 days, and the management window over it.
class MessageActionsTest : public ::testing::Test {
  protected:
    // The order matters: keys, the known addressee and the options are put into the program before
    // the window is built, because fillTables() shows what the lists hold at that moment. The
    // refusal of Bob's address in a later test depends on his row being in the table.
    void SetUp() override {
        m_data.write("Kestrova.ini", "[General]\r\nFirstRun=0\r\nListenAtStartUp=3\r\n");
        m_program = std::make_unique<Program>(m_data.dir(), m_ui, systemRandom(), m_hooks,
                                              std::make_unique<NoBrowserHistory>());
        // A fatal failure here leaves SetUp() before the window and the actions exist. GoogleTest
        // then skips the test body but still calls TearDown(), where resetting an empty pointer
        // does nothing.
        ASSERT_EQ(m_program->startUp(), Program::StartResult::NoAccount);
        AVPostBox key;
        key.PostBoxName = "KEY111111";
        key.DateCreation = 45000;
        key.DateActivation = 45000;
        m_program->keys().assign({key});
        AFriend bob;
        bob.FriendName = "Bob";
        bob.FriendEMail = "bob@example.org";
        bob.HisKeyType = "H";
        bob.WherePutHisKey = "TO";
        m_program->known().assign({bob});
        // The reference reaches into the program's live state. A test can therefore switch
        // EnableSafeDelete after the window is built, and the next action is expected to follow
        // the new value.
        Options& options = m_program->state().options;
        options.incoming.EnableSafeDelete = true;
        options.incoming.SafeDeleteDays = 5;
        options.outgoing.AddToKnown = "ASK";
        m_window = std::make_unique<ManagementWindow>(*m_program, m_ui, m_tasks.poster());
        m_window->fillTables();
        m_tasks.runAll();
        m_actions = std::make_unique<MessageActions>(*m_window);
        // Drops whatever start-up and the first filling left in the scripted interface, so the
        // tests can compare exact counts of messages and questions.
        m_ui.clear();
    }

    // Takes the objects down in the reverse order of their use: the actions refer to the window
    // and the window to the program. Both are gone before shutDown(), so neither outlives the
    // running program.
    void TearDown() override {
        m_actions.reset();
        m_window.reset();
        if (m_program) {
            m_program->shutDown();
        }
    }

    ManagementTables& tables() { return m_window->tables(); }

    // Holds one message per (From text, state), written to quarantine.dat and shown in
    // the table; answers the records' numbers in that order.
    std::vector<std::int32_t> quarantine(
        const std::vector<std::pair<std::string, char>>& messages) {
        QuarantineList& list = m_program->quarantine();
        std::size_t first = 0;
        {
            // The guard lasts to the end of this block, so the list is filled under its lock,
            // while the flush and the showing below are called without it being held here.
            const auto held = list.lock();
            // Marks where the new records begin, since a test may call this helper several times.
            // With two records already held, first is 2 and the answer starts with the record at
            // index 2.
            first = list.records().size();
            for (const auto& [from, state] : messages) {
                // One counter feeds the file name, subject and ids, which keeps messages distinct
                // within a test. It is raised before use, so the first message is msg1.eml with
                // subject s1; GoogleTest builds a new fixture for each test, so the numbering
                // starts again there.
                const std::string file = "msg" + std::to_string(++m_files) + ".eml";
                m_data.write("quarantine/" + file, "From: " + from + "\r\nSubject: s" +
                                                       std::to_string(m_files) +
                                                       "\r\n\r\nbody\r\n");
                AKarantinMsg record;
                record.AccountId = "1234";
                record.ChallengeId = "C" + std::to_string(m_files);
                record.UniqueId = "U" + std::to_string(m_files);
                record.FileName = file;
                record.KarantinDate = kQuarantined;
                record.KarantinLifeTime = 10;
                record.MsgState = state;
                record.Appended = true;
                list.records().push_back(record);
            }
            // The records were pushed straight into the vector, so the list is marked as changed
            // by hand before it is flushed.
            list.setChanged(true);
        }
        EXPECT_TRUE(FlushQuarantine(list, m_data.dir(), m_ui));
        ShowQuarantine(m_program->quarantineContext(), true);
        // Runs the work queued for the window, so that the table is up to date before a test looks
        // up the new rows.
        m_tasks.runAll();
        std::vector<std::int32_t> recnos;
        const auto held = list.lock();
        for (std::size_t index = first; index < list.records().size(); ++index) {
            // Recno was left at its default when the record was built; the number is read here,
            // after the flush and the showing, and serves as the key for both the table and the
            // file.
            recnos.push_back(list.records()[index].Recno);
        }
        return recnos;
    }

    // Turns a record number into its present row index. Tests look it up anew instead of keeping
    // an index, so they don't depend on the table's order. An unknown number is reported without
    // stopping the test, and the caller goes on with row 0.
    std::size_t rowOf(std::int32_t recno) {
        const auto& rows = tables().quarantine.rows();
        for (std::size_t index = 0; index < rows.size(); ++index) {
            if (rows[index].Recno == recno) {
                return index;
            }
        }
        ADD_FAILURE() << "no row " << recno;
        return 0;
    }
    char shownState(std::int32_t recno) { return tables().quarantine.row(rowOf(recno)).MsgState; }
    // The list must not be empty, because front() needs an element. The first number given becomes
    // the current row, and all of them become the selection; a test that wants another current row
    // sets it afterwards.
    void select(const std::vector<std::int32_t>& recnos) {
        std::vector<std::size_t> rows;
        for (const std::int32_t recno : recnos) {
            rows.push_back(rowOf(recno));
        }
        tables().quarantine.setCurrentRow(rows.front());
        tables().quarantine.setSelectedRows(rows);
    }

    // The states quarantine.dat holds now, read by a second list.
    std::map<std::int32_t, char> savedStates() {
        QuarantineList list;
        QuarantineView view;
        QuarantineContext context{list,
                                  view,
                                  m_program->blockList(),
                                  m_data.dir(),
                                  m_program->options(),
                                  m_program->accounts(),
                                  m_program->logs(),
                                  m_ui,
                                  systemRandom()};
        EXPECT_TRUE(LoadQuarantine(context));
        std::map<std::int32_t, char> states;
        for (const AKarantinMsg& record : list.snapshot()) {
            states[record.Recno] = record.MsgState;
        }
        return states;
    }

    // Reads the window's table in row order, not the program's shared block list, so additions
    // that are not saved yet are included.
    std::vector<std::string> blockedAddresses() {
        std::vector<std::string> addresses;
        for (const ABlockList& row : tables().blockList.rows()) {
            addresses.push_back(row.AddressField);
        }
        return addresses;
    }

    // Members are destroyed from the last to the first. The actions, window and program therefore
    // go before the task queue, hooks, interface and data directory they were given.
    test::TempDataDir m_data;
    ScriptedUserInterface m_ui;
    StartupHooks m_hooks;
    TaskQueue m_tasks;
    std::unique_ptr<Program> m_program;
    std::unique_ptr<ManagementWindow> m_window;
    std::unique_ptr<MessageActions> m_actions;
    int m_files = 0;
};

// With safe delete on, a first condemnation only marks a message: '1' and '9' become 'D', and
// condemning a 'D' moves it on to '4'. With safe delete off, '1' goes to '4' directly. A message
// already at '4' stays there.
TEST_F(MessageActionsTest, SpamCondemnsByTheCurrentStateAndWritesTheFile) {
    const struct {
        const char* name;
        bool safeDelete;
        char before;
        char after;
    } cases[] = {
        {"waiting, safe delete on", true, '1', 'D'},
        {"marked, safe delete on", true, 'D', '4'},
        {"to be deleted, safe delete on", true, '4', '4'},
        {"stored by user, safe delete on", true, '9', 'D'},
        {"waiting, safe delete off", false, '1', '4'},
        {"marked, safe delete off", false, 'D', '4'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_program->state().options.incoming.EnableSafeDelete = c.safeDelete;
        // Each case adds a message of its own and leaves the earlier ones in place, which is why
        // the row is chosen by record number and not by a fixed index.
        const std::int32_t recno = quarantine({{"Ann <ann@x.org>", c.before}}).front();
        select({recno});
        m_actions->spam();
        const QuarantineViewRow& row = tables().quarantine.row(rowOf(recno));
        EXPECT_EQ(row.MsgState, c.after);
        EXPECT_EQ(row.MsgStateText, QuarantineStateText(c.after));
        // Marking replaces the record's own life time. The message was held with 10 days and the
        // option says 5, so the row must show 5 days and day 45005, not 45010.
        if (c.after == 'D') {
            EXPECT_EQ(row.KarantinLifeTime, 5);
            EXPECT_EQ(row.WillBeDeletedDate, kQuarantined + 5);
        }
        // The test does not flush after spam(), so the new state can be in the file only if the
        // action wrote it.
        EXPECT_EQ(savedStates()[recno], c.after);
    }
}

TEST_F(MessageActionsTest, SpamTwiceWithSafeDeleteMarksFirstThenDeletes) {
    const std::int32_t recno = quarantine({{"Ann <ann@x.org>", '1'}}).front();
    select({recno});
    m_actions->spam();
    EXPECT_EQ(savedStates()[recno], 'D');
    // Nothing is selected again between the two calls, so the second one has to find the same row
    // still chosen after the first has updated it: '1' becomes 'D', then '4'.
    m_actions->spam();
    EXPECT_EQ(shownState(recno), '4');
    EXPECT_EQ(savedStates()[recno], '4');
    EXPECT_TRUE(m_ui.messages().empty());
}

TEST_F(MessageActionsTest, SingleRowFlagLimitsSpamToTheCurrentRow) {
    const auto recnos = quarantine({{"a@x.org", '1'}, {"b@x.org", '1'}});
    select(recnos);
    // select() made the first message current, so the current row is moved to the second while
    // both stay selected. With the flag set, the selection is ignored: the first keeps '1' and
    // only the second becomes 'D'.
    tables().quarantine.setCurrentRow(rowOf(recnos[1]));
    m_actions->setSingleRow(true);
    m_actions->spam();
    EXPECT_EQ(shownState(recnos[0]), '1');
    EXPECT_EQ(shownState(recnos[1]), 'D');
}

TEST_F(MessageActionsTest, NotSpamReleasesEverySelectedRow) {
    // The mix of states shows that release works from '1' as well as from the deletion mark 'D'.
    // The third message isn't selected and must keep its '0'.
    const auto recnos = quarantine({{"a@x.org", '1'}, {"b@x.org", 'D'}, {"c@x.org", '0'}});
    select({recnos[0], recnos[1]});
    m_actions->notSpam();
    const auto saved = savedStates();
    EXPECT_EQ(saved.at(recnos[0]), '3');
    EXPECT_EQ(saved.at(recnos[1]), '3');
    EXPECT_EQ(saved.at(recnos[2]), '0');
    EXPECT_EQ(tables().quarantine.row(rowOf(recnos[1])).MsgStateText, "Will be delivered");
}

TEST_F(MessageActionsTest, BlockItAsksForEachRowAndCondemnsOnlyTheBlockedOnes) {
    const auto recnos = quarantine(
        {{"One <one@x.org>", '1'}, {"Two <two@y.org>", '1'}, {"Three <three@z.org>", '1'}});
    select(recnos);
    m_ui.setNextAnswers({true, false, true});
    m_actions->block(ManagementPage::Quarantine, MessageActions::BlockTarget::Address);

    const std::vector<std::string> questions = m_ui.questions();
    ASSERT_EQ(questions.size(), 3u);
    EXPECT_EQ(questions[1], "Do you want to add the address to the block list: two@y.org?");
    const std::vector<std::string> blocked = blockedAddresses();
    EXPECT_EQ(blocked, (std::vector<std::string>{"one@x.org", "three@z.org"}));
    EXPECT_EQ(tables().blockList.row(0).CommentField, "Added by user");
    // The entry expires 3650 days after its creation day. Comparing the two fields with each other
    // keeps the check independent of the day the test runs on.
    EXPECT_EQ(tables().blockList.row(0).WillBeDeleteDateField,
              tables().blockList.row(0).CreatedDateField + 3650);
    EXPECT_TRUE(m_window->marks().block);
    const auto saved = savedStates();
    // Blocking condemns like spam() does, and safe delete is on in the fixture, so the result is
    // 'D' and not '4'. The refused message stays at '1'.
    EXPECT_EQ(saved.at(recnos[0]), 'D');
    EXPECT_EQ(saved.at(recnos[1]), '1');
    EXPECT_EQ(saved.at(recnos[2]), 'D');
    // The shared block list changes only on Save.
    const auto held = m_program->blockList().lock();
    EXPECT_TRUE(m_program->blockList().entries().empty());
}

TEST_F(MessageActionsTest, BlockingACandidatesAddressOrDomain) {
    const struct {
        const char* name;
        const char* from;
        MessageActions::BlockTarget target;
        const char* question;  // "" when nothing is asked
        const char* blocked;
    } cases[] = {
        {"address", "Ann <ann@x.org>", MessageActions::BlockTarget::Address,
         "Do you want to add the address to the block list: ann@x.org?", "ann@x.org"},
        {"domain", " Ann <ann@x.org> ", MessageActions::BlockTarget::Domain,
         "Do you want to add the domain to the block list: @x.org?", "@x.org"},
        {"domain without @", "someone", MessageActions::BlockTarget::Domain, "", ""},
        {"empty sender", "", MessageActions::BlockTarget::Address, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CandidateRow row;
        row.CandRecno = 7;
        row.CandFromEMail = c.from;
        row.CandState = 0;
        // Takes back the edits of the case before. Without it the block table would still list the
        // earlier address, and the cases that ask nothing would find the candidates mark already
        // set.
        m_window->undo();
        tables().candidates.assign({row});
        tables().candidates.setCurrentRow(0);
        m_ui.clear();
        m_ui.setNextAnswers({true});
        m_actions->block(ManagementPage::Candidates, c.target);
        const CandidateRow& after = tables().candidates.row(0);
        if (*c.question == '\0') {
            EXPECT_TRUE(m_ui.questions().empty());
            EXPECT_EQ(after.CandState, 0);
            EXPECT_FALSE(after.CandFlagChanged);
            EXPECT_FALSE(m_window->marks().candidates);
            continue;
        }
        EXPECT_EQ(m_ui.questions(), std::vector<std::string>{c.question});
        EXPECT_EQ(blockedAddresses(), std::vector<std::string>{c.blocked});
        // A blocked candidate gets state 3 and its own change flag, besides the mark for the whole
        // table.
        EXPECT_EQ(after.CandState, 3);
        EXPECT_TRUE(after.CandFlagChanged);
        EXPECT_TRUE(m_window->marks().candidates);
    }
}

TEST_F(MessageActionsTest, AddToKnownReleasesOnlyTheSameFromText) {
    const auto recnos = quarantine({{"Ann <ann@x.org>", '1'},
                                    {"Ann Lee <ann@x.org>", '1'},
                                    {"Ann <ann@x.org>", 'D'},
                                    {"ann@x.org", '0'}});
    tables().quarantine.setCurrentRow(rowOf(recnos[0]));
    m_ui.setNextAnswers({true});
    // Scripts the key dialog: a new temporary key with a life time of 7. The same type and 7 are
    // expected in the key row added below.
    m_ui.setNextKeyChoices({{KeyChoice::NewKey, kKeyTemporary, 7, {}}});
    m_actions->addToKnown(ManagementPage::Quarantine);

    EXPECT_EQ(m_ui.questions(),
              std::vector<std::string>{"Add Ann <ann@x.org> to the \"Known\" list?"});
    ASSERT_EQ(m_ui.keyChoiceRequests().size(), 1u);
    EXPECT_EQ(m_ui.keyChoiceRequests()[0].address, "Ann <ann@x.org>");
    const auto saved = savedStates();
    EXPECT_EQ(saved.at(recnos[0]), '3');
    EXPECT_EQ(saved.at(recnos[1]), '1');
    EXPECT_EQ(saved.at(recnos[2]), '3');
    EXPECT_EQ(saved.at(recnos[3]), '0');
    EXPECT_EQ(tables().quarantine.currentRow(), rowOf(recnos[0]));

    // Into the tables only, marked edited.
    const FriendRow& added = tables().known.rows().back();
    EXPECT_EQ(added.FriendName, "Ann");
    EXPECT_EQ(added.FriendEMail, "ann@x.org");
    EXPECT_EQ(added.FriendComment, "Added from Quarantine");
    EXPECT_EQ(added.MyKeyForHimDefault, added.MyKeyForHim);
    EXPECT_EQ(added.MyKeyForHimState, kKeyEnabled);
    const KeyRow& key = tables().keys.rows().back();
    // The two new rows are tied together by name: the addressee's MyKeyForHim must be the
    // PostBoxName of the key just created, and that name must differ from the key the fixture
    // already has.
    EXPECT_EQ(key.PostBoxName, added.MyKeyForHim);
    EXPECT_NE(key.PostBoxName, "KEY111111");
    EXPECT_EQ(key.TypeIndicator, "Temporary");
    EXPECT_EQ(key.LifeTime, 7);
    EXPECT_TRUE(m_window->marks().known);
    EXPECT_TRUE(m_window->marks().keys);
    EXPECT_EQ(m_program->known().snapshot().size(), 1u);
    EXPECT_EQ(m_program->keys().snapshot().size(), 1u);
}

TEST_F(MessageActionsTest, AddToKnownIsRefusedBeforeTheKeyDialog) {
    // The refusals come at different steps. An empty From is turned down before any question.
    // Bob's address is recognised despite capitals and blanks inside the brackets, but only after
    // the question was answered with yes. A "no" ends quietly.
    const struct {
        const char* name;
        const char* from;
        std::vector<bool> answers;
        std::size_t questions;
        const char* message;  // "" for none
        const char* caption;
    } cases[] = {
        {"known in another letter case",
         "Robert < BOB@Example.ORG >",
         {true},
         1,
         "Addressee has already been added to \"Known\" list",
         "Information"},
        {"empty From",
         "",
         {true},
         0,
         "Can't add to the \"Known\" list. Field \"From\" is empty",
         "Error"},
        {"cancelled", "Carl <carl@x.org>", {false}, 1, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t knownRows = tables().known.rows().size();
        CandidateRow row;
        row.CandRecno = 3;
        row.CandFromEMail = c.from;
        row.CandState = 0;
        tables().candidates.assign({row});
        tables().candidates.setCurrentRow(0);
        m_ui.clear();
        m_ui.setNextAnswers(c.answers);
        m_actions->addToKnown(ManagementPage::Candidates);
        EXPECT_EQ(m_ui.questions().size(), c.questions);
        const auto messages = m_ui.messages();
        if (*c.message == '\0') {
            EXPECT_TRUE(messages.empty());
        } else {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].text, c.message);
            EXPECT_EQ(messages[0].caption, c.caption);
        }
        EXPECT_TRUE(m_ui.keyChoiceRequests().empty());
        EXPECT_EQ(tables().known.rows().size(), knownRows);
        EXPECT_EQ(tables().candidates.row(0).CandState, 0);
    }
}

TEST_F(MessageActionsTest, AddToKnownTwiceBeforeSaveIsRefusedTheSecondTime) {
    CandidateRow row;
    row.CandRecno = 3;
    row.CandFromEMail = "Carl <carl@x.org>";
    tables().candidates.assign({row});
    tables().candidates.setCurrentRow(0);
    // Two answers but a single key choice are queued, because the second attempt has to be refused
    // after its question and before the key dialog.
    m_ui.setNextAnswers({true, true});
    m_ui.setNextKeyChoices({{KeyChoice::ExistingKey, 0, 1, "KEY111111"}});
    m_actions->addToKnown(ManagementPage::Candidates);
    const FriendRow& added = tables().known.rows().back();
    EXPECT_EQ(added.MyKeyForHim, "KEY111111");
    EXPECT_EQ(added.FriendComment, "Added from \"Candidates to Known\" list");
    EXPECT_FALSE(m_window->marks().keys) << "an existing key creates none";
    EXPECT_EQ(tables().candidates.row(0).CandState, 1);
    EXPECT_TRUE(tables().candidates.row(0).CandFlagChanged);
    EXPECT_TRUE(m_window->marks().candidates);

    const std::size_t knownRows = tables().known.rows().size();
    // Carl is so far only in the window's table, since nothing was saved. The duplicate check
    // therefore has to look at the table's rows and not just at the program's known list.
    m_actions->addToKnown(ManagementPage::Candidates);
    EXPECT_EQ(tables().known.rows().size(), knownRows);
    ASSERT_EQ(m_ui.messages().size(), 1u);
    EXPECT_EQ(m_ui.messages()[0].text, "Addressee has already been added to \"Known\" list");
}

TEST_F(MessageActionsTest, WelcomeRuleFromACandidateTakesItsStateOnlyOnOk) {
    CandidateRow withFrom;
    withFrom.CandRecno = 1;
    withFrom.CandFromEMail = "Ann Lee <ann@x.org>";
    CandidateRow senderOnly;
    senderOnly.CandRecno = 2;
    senderOnly.CandSenderEMail = "list@lists.org";
    tables().candidates.assign({withFrom, senderOnly});

    // Cancel runs first because it must leave the state unset. After the OK pass both rows hold 2,
    // and a later Cancel could no longer show that it changes nothing.
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        std::vector<RuleDialogValues> opened;
        const auto open = [&](const RuleDialogValues& values) {
            opened.push_back(values);
            return ok;
        };
        tables().candidates.setCurrentRow(0);
        m_actions->createWelcomeRule(ManagementPage::Candidates, open);
        tables().candidates.setCurrentRow(1);
        m_actions->createWelcomeRule(ManagementPage::Candidates, open);
        ASSERT_EQ(opened.size(), 2u);
        // With a From text, the rule is named by the whole text, searches for the bare address and
        // uses whereSearch 0. Without one, the sender address names the rule and whereSearch is 2.
        EXPECT_EQ(opened[0].ruleName, "Ann Lee <ann@x.org>");
        EXPECT_EQ(opened[0].signalString, "ann@x.org");
        EXPECT_EQ(opened[0].whereSearch, 0);
        EXPECT_FALSE(opened[0].caseSensitive);
        EXPECT_TRUE(opened[0].enabled);
        EXPECT_EQ(opened[1].ruleName, "list@lists.org");
        EXPECT_EQ(opened[1].whereSearch, 2);
        const std::optional<std::int32_t> expected =
            ok ? std::optional<std::int32_t>(2) : std::nullopt;
        EXPECT_EQ(tables().candidates.row(0).CandState, expected);
        EXPECT_EQ(tables().candidates.row(1).CandState, expected);
    }
}

TEST_F(MessageActionsTest, CandidatesSpamAndStartSendingChallenges) {
    CandidateRow row;
    row.CandRecno = 1;
    // Both rows carry the same record number, so the action has to work by the selected row
    // indexes to reach each of them.
    tables().candidates.assign({row, row});
    tables().candidates.setSelectedRows({0, 1});
    m_actions->candidatesSpam();
    EXPECT_EQ(tables().candidates.row(0).CandState, 4);
    EXPECT_EQ(tables().candidates.row(1).CandState, 4);

    // The request is set for every slot, although this program has no account in any of them.
    m_actions->startSendingChallenges();
    for (int slot = 0; slot < kAccountSlotCount; ++slot) {
        EXPECT_TRUE(m_program->sendNowRequests().isSet(slot)) << slot;
    }
}

TEST_F(MessageActionsTest, DeletedPageDeleteAsksNothingAndClearAsks) {
    const std::vector<std::string> files = {"46000_5-1.eml", "46000_5-2.eml", "46000_5-3.eml"};
    for (const auto& file : files) {
        m_data.write("trash/" + file, "From: a@x.org\r\nSubject: s\r\n\r\nbody\r\n");
    }
    m_window->openPage(ManagementPage::Deleted);
    ViewDeletedTable& table = tables().deleted;
    ASSERT_EQ(table.rows().size(), 3u);
    // The selection is gathered by file name, so the test doesn't depend on how the page sorts its
    // rows. The middle file is left out and must survive.
    std::vector<std::size_t> selected;
    for (std::size_t index = 0; index < table.rows().size(); ++index) {
        if (table.row(index).FileName != files[1]) {
            selected.push_back(index);
        }
    }
    table.setSelectedRows(selected);
    m_window->deleteRows();
    EXPECT_TRUE(m_ui.questions().empty());
    EXPECT_FALSE(m_data.exists("trash/" + files[0]));
    EXPECT_TRUE(m_data.exists("trash/" + files[1]));
    EXPECT_FALSE(m_data.exists("trash/" + files[2]));
    ASSERT_EQ(table.rows().size(), 1u);
    // The old indexes reached up to 2 while one row is left, so the selection must be emptied
    // together with the deletion.
    EXPECT_TRUE(table.selectedRows().empty());

    m_ui.setNextAnswers({false});
    m_actions->clearDeleted();
    EXPECT_EQ(m_ui.questions(),
              std::vector<std::string>{"Do you really want to clear all deleted messages?"});
    EXPECT_TRUE(m_data.exists("trash/" + files[1]));
    m_ui.setNextAnswers({true});
    m_actions->clearDeleted();
    EXPECT_FALSE(m_data.exists("trash/" + files[1]));
    EXPECT_TRUE(table.rows().empty());
}

TEST_F(MessageActionsTest, DeleteWithoutSelectionTakesTheCurrentRowOnly) {
    m_data.write("trash/46000_5-1.eml", "From: a@x.org\r\n\r\n");
    m_data.write("trash/46000_5-2.eml", "From: b@x.org\r\n\r\n");
    m_window->openPage(ManagementPage::Deleted);
    ViewDeletedTable& table = tables().deleted;
    // Two rows are listed, so when the wanted file isn't in row 0 it is in row 1. No selection is
    // set, which leaves the current row as the one to delete.
    table.setCurrentRow(table.row(0).FileName == "46000_5-2.eml" ? 0 : 1);
    m_window->deleteRows();
    EXPECT_TRUE(m_data.exists("trash/46000_5-1.eml"));
    EXPECT_FALSE(m_data.exists("trash/46000_5-2.eml"));
    EXPECT_EQ(table.rows().size(), 1u);
}

TEST_F(MessageActionsTest, StoredMessageShowsTheHeaderOrTheWholeCopy) {
    const std::int32_t recno = quarantine({{"Ann <ann@x.org>", '1'}}).front();
    tables().quarantine.setCurrentRow(rowOf(recno));
    // For a quarantined message the text stops before the blank line, so "body" is not in it, and
    // CR LF becomes a plain line feed.
    const auto header = m_actions->storedMessage(ManagementPage::Quarantine);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->title, "Message (file: msg1.eml)");
    EXPECT_EQ(header->text, "From: Ann <ann@x.org>\nSubject: s1\n");
    EXPECT_EQ(header->file, m_data.dir().quarantine() / "msg1.eml");

    // The last line has no line end in the file. The whole copy is expected to keep the blank line
    // after the header and to end with a line feed all the same.
    m_data.write("trash/46000_5-1.eml", "From: a@x.org\r\n\r\nline one\r\nline two");
    m_window->openPage(ManagementPage::Deleted);
    tables().deleted.setCurrentRow(0);
    const auto whole = m_actions->storedMessage(ManagementPage::Deleted);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->text, "From: a@x.org\n\nline one\nline two\n");

    // A name that leaves its folder is never read.
    m_data.write("outside.eml", "secret");
    QuarantineViewRow row = tables().quarantine.row(rowOf(recno));
    // The first name points to a file that was just written, so it is refused for its path and not
    // because nothing is there. The parent folder, an empty name and a subfolder must give no
    // message either.
    for (const char* name : {"../outside.eml", "..", "", "sub/x.eml"}) {
        SCOPED_TRACE(name);
        row.FileName = name;
        tables().quarantine.update(rowOf(recno), row);
        tables().quarantine.setCurrentRow(rowOf(recno));
        EXPECT_FALSE(m_actions->storedMessage(ManagementPage::Quarantine));
    }
}

}  // namespace
}  // namespace kestrova
