#include "maintenance/import_commit.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/options.h"
#include "lists/key_list.h"
#include "lists/key_syntax.h"
#include "lists/keys_file.h"
#include "lists/known_file.h"
#include "lists/known_list.h"
#include "lists/welcome_file.h"
#include "lists/welcome_rule_list.h"
#include "platform/random_source.h"
#include "platform/user_interface.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

// Hands out 0, 1, 2, ... so that key names are known in advance.
class CountingRandom final : public RandomSource {
  public:
    // The counter runs on across calls, so a second key drawn in one test starts from other
    // numbers than the first. The remainder keeps results in range: with a bound of 10 the
    // eleventh call gives 0 again. The bound must not be zero.
    std::uint32_t below(std::uint32_t bound) override { return m_next++ % bound; }

  private:
    std::uint32_t m_next = 0;
};

// The key text selects one of three treatments: "0nokey" leaves the addressee without a key,
// "1auto" creates one, and other text is taken as the name of an existing key. The defaults give a
// row without a key.
ImportAddressRow row(std::string name, std::string email, std::string key = "0nokey",
                     std::string shown = "Leave without key") {
    return {std::move(name), std::move(email), std::move(key), std::move(shown)};
}

// The lists in a fresh data directory, the window's tables as plain vectors, and a save
// point that writes the changed lists to their files.
class ImportCommitTest : public ::testing::Test {
  protected:
    ImportCommitTest() {
        // A fixed day, so that the dates of a created key can be compared exactly; the first test
        // loads the keys with the same number.
        targets.today = 46000;
        // Keys and addressees write to the same log, which is what lets a test check the order
        // between the two kinds.
        targets.keyAdded = [this](const AVPostBox& key) {
            expectListsFree();
            events.push_back("key " + key.PostBoxName);
        };
        // The parameter hides the list of the same name inside this lambda. The trailing 1 or 0
        // records whether the addressee was reported as having a key.
        targets.knownAdded = [this](const AFriend& known, bool hasKey) {
            expectListsFree();
            events.push_back("known " + known.FriendName + (hasKey ? " 1" : " 0"));
        };
        // Read when a rule is named. Because ruleAdded appends to the same vector, the number goes
        // up with each rule reported.
        targets.ruleTableRowCount = [this] { return ruleTable.size(); };
        targets.ruleAdded = [this](const AWelcomeRule& rule) {
            expectListsFree();
            ruleTable.push_back(rule);
        };
        targets.saveChangedLists = [this] {
            // The sizes are noted before anything is written, so the record shows which import
            // steps were done when the save was requested, even if no list had changed.
            saves.emplace_back(known.size(), rules.size());
            // Each list is written only if it changed. Tests rely on this when they expect that a
            // file for an untouched list does not exist.
            if (keys.changed()) {
                SaveKeys(keys, data.dir(), ui);
            }
            if (known.changed()) {
                SaveKnown(known, data.dir(), ui);
            }
            if (rules.changed()) {
                SaveWelcomeRules(rules, data.dir(), ui);
            }
        };
    }

    // The callbacks run while no list is locked: another thread gets every list at once.
    void expectListsFree() {
        // The locks are tried from a second thread because a recursive lock would let the calling
        // thread in again and hide the mistake. If the caller still holds a list, the join never
        // returns, so a broken rule shows as a hanging test, not as a failed check. The guards are
        // released when the lambda ends.
        std::thread other([this] {
            const auto knownHeld = known.lock();
            const auto keysHeld = keys.lock();
            const auto rulesHeld = rules.lock();
        });
        other.join();
    }

    test::TempDataDir data;
    ScriptedUserInterface ui;
    CountingRandom random;
    KeyList keys;
    KnownList known;
    WelcomeRuleList rules;
    ImportTargets targets{keys, known, rules, random};
    std::vector<std::string> events;
    // Plays the window's rule table and is separate from the rule list, so a test can give the two
    // different lengths.
    std::vector<AWelcomeRule> ruleTable;
    std::vector<std::pair<std::size_t, std::size_t>> saves;  // known and rule counts
};

TEST_F(ImportCommitTest, AddsKnownAddresseesWithTheirKeysAndSaves) {
    AVPostBox work;
    work.PostBoxName = "KEY123456";
    work.Description = "Work";
    // Takes index 0, so the key made during the import is expected at index 1.
    keys.append(work);
    std::vector<ImportAddressRow> rows = {
        row("Alice", "alice@example.com"),
        row("Бартоломей Длинноимённый-Константинопольский", "bart@example.ru", "1auto",
            "Auto generate key"),
        row("Carol", "carol@example.com", "KEY123456", "Work - KEY123456"),
    };
    const ImportSettings settings;  // add to known, no rules
    EXPECT_EQ(CommitImport(rows, settings, targets, ui), ImportCommitResult::Committed);

    const std::vector<AVPostBox> keyList = keys.snapshot();
    // Fatal, because the next line indexes the second key.
    ASSERT_EQ(keyList.size(), 2u);
    const AVPostBox& created = keyList[1];
    EXPECT_TRUE(IsValidKey(created.PostBoxName)) << created.PostBoxName;
    EXPECT_NE(created.PostBoxName, "KEY123456");
    // The description is cut to 50 characters, not bytes: the fixed English part with its last
    // space takes 26, which leaves 24 for "Бартоломей Длинноимённый". Counting bytes would cut
    // much earlier, as Cyrillic letters take two each in UTF-8.
    EXPECT_EQ(created.Description, "Created during import for Бартоломей Длинноимённый");
    EXPECT_EQ(created.PostBoxType, kKeyPermanent);
    EXPECT_EQ(created.State, kKeyEnabled);
    EXPECT_EQ(created.DateCreation, 46000);
    EXPECT_EQ(created.DateActivation, 46000);
    EXPECT_EQ(created.LifeTime, 30);
    EXPECT_FALSE(created.SpoiledFlag);

    // The addressee keeps the full long name; only the key's description was cut. The key field
    // holds the created name for the second row, the existing name for Carol and nothing for
    // Alice.
    const std::vector<AFriend> expected = {
        {"Alice", "alice@example.com", "H", "TO", "", "", "Imported"},
        {"Бартоломей Длинноимённый-Константинопольский", "bart@example.ru", "H", "TO", "",
         created.PostBoxName, "Imported"},
        {"Carol", "carol@example.com", "H", "TO", "", "KEY123456", "Imported"},
    };
    EXPECT_EQ(known.snapshot(), expected);
    // A created key is announced before the addressee that uses it. Carol has no key event because
    // hers existed already, yet her flag is 1 as well.
    EXPECT_EQ(events,
              (std::vector<std::string>{"known Alice 0", "key " + created.PostBoxName,
                                        "known Бартоломей Длинноимённый-Константинопольский 1",
                                        "known Carol 1"}));
    EXPECT_TRUE(ruleTable.empty());
    EXPECT_EQ(rules.size(), 0u);

    // One save point, after the known addressees; both files were written.
    EXPECT_EQ(saves, (std::vector<std::pair<std::size_t, std::size_t>>{{3, 0}}));
    // Saving must clear the changed marks, or the next save point would write the same lists
    // again.
    EXPECT_FALSE(known.changed());
    EXPECT_FALSE(keys.changed());
    KnownList reloaded;
    LoadKnown(reloaded, data.dir(), ui);
    EXPECT_EQ(reloaded.snapshot(), expected);
    KeyList reloadedKeys;
    Options options;
    options.FirstRun = false;
    LoadKeys(reloadedKeys, data.dir(), options, ui, random, 46000);
    EXPECT_EQ(reloadedKeys.snapshot(), keyList);
    // No rule was added, so the rule list never counted as changed.
    EXPECT_FALSE(data.exists("WelcomeRules.dat"));

    // A committed import empties the caller's rows, so they can't be imported again by accident.
    EXPECT_TRUE(rows.empty());
    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(ui.messages()[0].icon, MessageIcon::Information);
    EXPECT_EQ(ui.messages()[0].text, "Import has been completed!");
}

TEST_F(ImportCommitTest, RulesAreNumberedByTheGrowingRuleTable) {
    // The rule list itself is still empty, so the numbers 2 and 3 below can only come from the
    // table's row count.
    ruleTable.resize(2);  // the window already shows two rules
    std::vector<ImportAddressRow> rows = {row("Alice", "alice@example.com"),
                                          row("Bob", "bob@example.com")};
    // Adding to the known addressees stays on by default, so both steps run here.
    ImportSettings settings;
    settings.createRules = true;
    ASSERT_EQ(CommitImport(rows, settings, targets, ui), ImportCommitResult::Committed);

    const std::vector<AWelcomeRule> expected = {
        {"Rule (E-mail/From:) - 2", kWelcomeFrom, 1, "Nalice@example.com", 0, false},
        {"Rule (E-mail/From:) - 3", kWelcomeFrom, 1, "Nbob@example.com", 0, false},
    };
    EXPECT_EQ(rules.snapshot(), expected);
    // The two rows put in by the test stay at 0 and 1; the reported rules follow in the order of
    // the import.
    ASSERT_EQ(ruleTable.size(), 4u);
    EXPECT_EQ(ruleTable[2], expected[0]);
    EXPECT_EQ(ruleTable[3], expected[1]);
    EXPECT_EQ(known.size(), 2u);
    // The known addressees are saved before the rules are made, the rules after.
    EXPECT_EQ(saves, (std::vector<std::pair<std::size_t, std::size_t>>{{2, 0}, {2, 2}}));
    WelcomeRuleList reloaded;
    LoadWelcomeRules(reloaded, data.dir(), ui);
    EXPECT_EQ(reloaded.snapshot(), expected);
}

TEST_F(ImportCommitTest, RulesForNamesOnlyAndCutToTheirFields) {
    // At 58 characters this name is too long for the rule's text. The field holds 50, and the
    // leading "N" uses one of them, so 49 characters of the name remain, ending in "Кржи".
    const std::string longName = "Анна-Мария Александровна Константинопольская-Кржижановская";
    std::vector<ImportAddressRow> rows = {row(longName, "anna@example.ru"),
                                          row("Bob", "bob@example.com")};
    ImportSettings settings;
    settings.addToKnown = false;
    settings.createRules = true;
    // Switches both the title, to "Name/From:", and the matched text, to the name in place of the
    // address.
    settings.ruleForName = true;
    targets.ruleTableRowCount = nullptr;  // no window: the list's own count names the rule
    // Both table callbacks may be empty, and the import must test for that before calling, since
    // calling an empty std::function throws.
    targets.ruleAdded = nullptr;
    ASSERT_EQ(CommitImport(rows, settings, targets, ui), ImportCommitResult::Committed);

    const std::vector<AWelcomeRule> expected = {
        {"Rule (Name/From:) - 0", kWelcomeFrom, 1,
         "NАнна-Мария Александровна Константинопольская-Кржи", 0, false},
        {"Rule (Name/From:) - 1", kWelcomeFrom, 1, "NBob", 0, false},
    };
    EXPECT_EQ(rules.snapshot(), expected);
    EXPECT_EQ(known.size(), 0u);
    // With the addressee step switched off its save point is gone too, leaving just the one after
    // the rules.
    EXPECT_EQ(saves, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}}));
    EXPECT_FALSE(data.exists("Known.dat"));
}

TEST_F(ImportCommitTest, NothingCheckedKeepsTheRowsAndWritesNothing) {
    // The row asks for a new key on purpose: the options must be checked before any key is made,
    // or one would be left in the list.
    std::vector<ImportAddressRow> rows = {row("Alice", "alice@example.com", "1auto", "x")};
    const std::vector<ImportAddressRow> before = rows;
    ImportSettings settings;
    settings.addToKnown = false;
    EXPECT_EQ(CommitImport(rows, settings, targets, ui), ImportCommitResult::NothingChecked);
    // Unlike a committed import, a refused one leaves the rows alone, so the user can tick an
    // option and try again.
    EXPECT_EQ(rows, before);
    // The sizes can't be negative, so a sum of zero means that all three lists are empty.
    EXPECT_EQ(keys.size() + known.size() + rules.size(), 0u);
    EXPECT_TRUE(saves.empty());
    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(ui.messages()[0].icon, MessageIcon::Error);
    EXPECT_EQ(ui.messages()[0].text, "You should check one option at least!");
    EXPECT_EQ(ui.messages()[0].caption, "Error");
}

TEST_F(ImportCommitTest, ImportingTheSameAddressesTwiceAddsThemTwice) {
    // Kept constant and copied for each round, because a successful import empties the vector it
    // is given.
    const std::vector<ImportAddressRow> book = {row("Alice", "alice@example.com"),
                                                row("Bob", "bob@example.com", "1auto", "x")};
    for (int round = 0; round < 2; ++round) {
        std::vector<ImportAddressRow> rows = book;
        ASSERT_EQ(CommitImport(rows, ImportSettings{}, targets, ui), ImportCommitResult::Committed);
    }
    const std::vector<AFriend> list = known.snapshot();
    ASSERT_EQ(list.size(), 4u);
    // Alice has no key, so her two entries match in all fields: the import does not look for an
    // address that is already known.
    EXPECT_EQ(list[0], list[2]);
    EXPECT_EQ(list[1].FriendEMail, list[3].FriendEMail);
    EXPECT_NE(list[1].MyKeyForHim, list[3].MyKeyForHim);  // a new key each time
    // One key per round, both for Bob; Alice's rows create none.
    EXPECT_EQ(keys.size(), 2u);
}

TEST(ImportKeyChoicesTest, FixedChoicesAndEveryKeySortedByTheShownText) {
    // Filled in an order that is sorted neither by name nor by description, so the expected order
    // can't come about by just keeping the list's own.
    KeyList keys;
    for (const auto& [name, description] :
         std::vector<std::pair<std::string, std::string>>{{"KEY000003", "zeta"},
                                                          {"KEY000001", "Работа"},
                                                          {"KEY000002", "Alpha"},
                                                          {"KEY000004", "Disabled key"}}) {
        AVPostBox key;
        key.PostBoxName = name;
        key.Description = description;
        // One key is disabled to show that the choices include such keys too.
        key.State = name == "KEY000004" ? kKeyDisabled : kKeyEnabled;
        keys.append(key);
    }
    std::vector<std::pair<std::string, std::string>> choices;
    for (const ImportKeyChoice& choice : ImportKeyChoices(keys)) {
        choices.emplace_back(choice.key, choice.shown);
    }
    // The two fixed choices are sorted in among the keys by their shown text and don't stand
    // first: "Auto generate key" comes after "Alpha". Sorting by the key value would put "0nokey"
    // at the top. A key is shown as its description, a dash and its name, and the Cyrillic one
    // follows the Latin ones.
    EXPECT_EQ(choices, (std::vector<std::pair<std::string, std::string>>{
                           {"KEY000002", "Alpha - KEY000002"},
                           {"1auto", "Auto generate key"},
                           {"KEY000004", "Disabled key - KEY000004"},
                           {"0nokey", "Leave without key"},
                           {"KEY000003", "zeta - KEY000003"},
                           {"KEY000001", "Работа - KEY000001"},
                       }));
}

}  // namespace
}  // namespace kestrova
