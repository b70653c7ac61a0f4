/*
 * Checks the block list from look-up to storage: matching a message header against the entries,
 * adding, unblocking and expiring entries, telling subscribers about changes, and loading and
 * saving the file. The table tests build a fresh list for each case and compare the return value
 * with the entries and, where it matters, the changed mark and the notices sent. The file tests
 * work in a temporary directory with a scripted user interface that collects messages, and use
 * fault hooks to make a save step fail. Matching, adding and unblocking compare addresses by
 * different rules, and the cases pin down those differences.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/options.h"
#include "core/texts.h"
#include "lists/block_list.h"
#include "lists/block_list_operations.h"
#include "lists/block_list_text.h"
#include "platform/file_io.h"
#include "platform/user_interface.h"
#include "platform/version.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

// Dates are day numbers, with the time of day as a fraction. The file texts below spell out 46000
// and its neighbours, so they have to change along with this value.
constexpr DayNumber kToday = 46000;

// The removal date is the second parameter but the last field of the record. With the defaults,
// entry("a.org") has comment "c", start day 45999 and removal day 46030.
ABlockList entry(std::string address, DayNumber removal = kToday + 30, std::string comment = "c") {
    return {std::move(address), std::move(comment), kToday - 1, removal};
}

// Replaces the content without setting the changed mark, so a test that needs the mark sets it
// itself, and a mark found later comes from the function under test.
void fill(BlockList& list, std::vector<ABlockList> entries) {
    auto guard = list.lock();
    list.modify([&](std::vector<ABlockList>& all) { all = std::move(entries); });
}

std::vector<std::string> addresses(const BlockList& list) {
    std::vector<std::string> result;
    for (const auto& e : list.snapshot()) {
        result.push_back(e.AddressField);
    }
    return result;
}

std::vector<std::string> messageTexts(const ScriptedUserInterface& ui) {
    std::vector<std::string> result;
    for (const auto& m : ui.messages()) {
        result.push_back(m.text);
    }
    return result;
}

TEST(FindBlockRule, MatchesByContainmentWithoutCase) {
    struct Case {
        const char* name;
        std::vector<std::string> entries;
        const char* header;
        BlockVerdict verdict;
        // The expected rule is the entry as it was stored, with its case and blanks, and is empty
        // when nothing matched.
        const char* rule;
    };
    // An entry matches when its trimmed text occurs anywhere in an address of From or Sender.
    // Entries are tried in list order, each against both fields, so an earlier entry found in
    // Sender beats a later one found in From. A blank entry would be contained in every address
    // and is therefore skipped. A header with just a Reply-To gives NotBlocked, whereas one
    // without any sender address gives NoSender.
    const std::vector<Case> cases = {
        {"address at the domain",
         {"spam.com"},
         "From: Joe <joe@spam.com>\r\n",
         BlockVerdict::Blocked,
         "spam.com"},
        {"longer domain ending with it",
         {"spam.com"},
         "From: joe@mail.myspam.com\r\n",
         BlockVerdict::Blocked,
         "spam.com"},
        {"local part containing it",
         {"spam.com"},
         "From: spam.com.fan@good.org\r\n",
         BlockVerdict::Blocked,
         "spam.com"},
        {"letter case",
         {"@SPAM.com"},
         "From: Joe@Spam.COM\r\n",
         BlockVerdict::Blocked,
         "@SPAM.com"},
        {"entry with blanks around",
         {"  joe@spam.com \t"},
         "From: JOE@spam.com\r\n",
         BlockVerdict::Blocked,
         "  joe@spam.com \t"},
        {"sender field",
         {"bulk.net"},
         "From: a@ok.org\r\nSender: list@bulk.net\r\n",
         BlockVerdict::Blocked,
         "bulk.net"},
        {"first entry wins",
         {"nomatch.org", "example", "joe@example.com"},
         "From: joe@example.com\r\n",
         BlockVerdict::Blocked,
         "example"},
        {"no entry matches",
         {"spam.com", "x@y.z"},
         "From: friend@good.org\r\n",
         BlockVerdict::NotBlocked,
         ""},
        {"blank entry never matches",
         {"   ", ""},
         "From: friend@good.org\r\n",
         BlockVerdict::NotBlocked,
         ""},
        {"blank entry before a matching one",
         {" ", "good.org"},
         "From: friend@good.org\r\n",
         BlockVerdict::Blocked,
         "good.org"},
        {"reply-to only gives 0",
         {"good.org", "reply"},
         "Reply-To: reply@good.org\r\n",
         BlockVerdict::NotBlocked,
         ""},
        {"reply-to is never compared",
         {"good.org"},
         "From: a@ok.org\r\nReply-To: b@good.org\r\n",
         BlockVerdict::NotBlocked,
         ""},
        {"no sender at all",
         {"good.org"},
         "Subject: hi\r\nTo: me@home.org\r\n",
         BlockVerdict::NoSender,
         ""},
        {"from without an address", {"spam"}, "From: Spam Lover\r\n", BlockVerdict::NoSender, ""},
        {"an earlier entry in the sender wins over a later one in from",
         {"nomatch.org", "bulk.net", "ok.org"},
         "From: a@ok.org\r\nSender: list@bulk.net\r\n",
         BlockVerdict::Blocked,
         "bulk.net"},
        {"empty list", {}, "From: friend@good.org\r\n", BlockVerdict::NotBlocked, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlockList list;
        std::vector<ABlockList> entries;
        for (const auto& address : c.entries) {
            entries.push_back(entry(address));
        }
        fill(list, entries);
        const BlockRuleMatch match = FindBlockRule(list, c.header);
        EXPECT_EQ(match.verdict, c.verdict);
        EXPECT_EQ(match.rule, c.rule);
    }
}

// Look-ups work on a prepared form of the list; every kind of change must reach it.
TEST(FindBlockRule, SeesEveryChangeMadeAfterAnEarlierLookUp) {
    const std::string header = "From: joe@spam.com\r\n";
    BlockList list;
    Options options;
    options.challenge.DeleteFromBlockList = true;
    // This look-up comes before the first change, so a prepared form that is not renewed would
    // give wrong answers below.
    EXPECT_EQ(FindBlockRule(list, header).verdict, BlockVerdict::NotBlocked);

    // The last two arguments are the removal day, 10, and the current day, 1.
    ASSERT_TRUE(AddBlockEntryIfNew(list, "SPAM.com", "auto", 10, 1));
    EXPECT_EQ(FindBlockRule(list, header).rule, "SPAM.com");
    // Trimmed and without case this equals the stored "SPAM.com", so it is refused as a duplicate.
    EXPECT_FALSE(AddBlockEntryIfNew(list, " spam.COM ", "auto", 10, 1));

    ASSERT_TRUE(UnblockAddress(list, "spam.com", ""));
    EXPECT_EQ(FindBlockRule(list, header).verdict, BlockVerdict::NotBlocked);
    // The address can be added again, so the duplicate check has forgotten the removed entry as
    // well.
    EXPECT_TRUE(AddBlockEntryIfNew(list, "spam.com", "auto", 10, 1));

    // Day 20 is past removal day 10, and the option set above allows the removal; the result is
    // the number of entries removed.
    EXPECT_EQ(ExpireBlockList(list, options, 20), 1);
    EXPECT_EQ(FindBlockRule(list, header).verdict, BlockVerdict::NotBlocked);

    // This change goes straight to the entries, past the functions for adding and removing, and
    // must be noticed too.
    list.modify([](std::vector<ABlockList>& entries) { entries.push_back(entry("joe@")); });
    EXPECT_EQ(FindBlockRule(list, header).rule, "joe@");
}

TEST(BlockListText, UpperCaseCoversCyrillicAndKeepsOtherBytes) {
    struct Case {
        const char* name;
        std::string text;
        std::string upper;
    };
    // Bytes that do not form valid UTF-8 are copied unchanged, while the letters around them are
    // still converted. The overlong pair C0 AF counts as invalid. The literal after \xFF is split
    // because a following "b" would be read as another hex digit.
    const std::vector<Case> cases = {
        {"ascii", "joe@Spam.com", "JOE@SPAM.COM"},
        {"cyrillic", "почта.рф", "ПОЧТА.РФ"},
        {"cyrillic yo and ukrainian", "ёїє", "ЁЇЄ"},
        {"latin-1", "été", "ÉTÉ"},
        {"not utf-8 stays",
         "a\xE0\xFF"
         "b",
         "A\xE0\xFF"
         "B"},
        {"overlong stays",
         "\xC0\xAF"
         "x",
         "\xC0\xAF"
         "X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detail::upperCaseText(c.text), c.upper);
    }
}

TEST(ExpireBlockList, RemovesFromTheDayAfterTheRemovalDate) {
    struct Case {
        const char* name;
        DayNumber removal;
        bool deleteFromBlockList;
        bool kept;
    };
    // An entry goes when its removal date is less than today. 46000.75 is not less than 46000 and
    // stays, while 45999.9 is less and goes, although it is only a few hours past. With the option
    // off even a date 100 days back is kept.
    const std::vector<Case> cases = {
        {"removal date today", kToday, true, true},
        {"removal later today", kToday + 0.75, true, true},
        {"removal date yesterday", kToday - 1, true, false},
        {"removal yesterday evening", kToday - 0.1, true, false},
        {"option off keeps past entries", kToday - 100, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options options;
        options.challenge.DeleteFromBlockList = c.deleteFromBlockList;
        BlockList list;
        // The first entry is far from expiry and must survive each case, so a wrongly emptied list
        // would show in the size.
        fill(list, {entry("keep.org", kToday + 10), entry("tested.org", c.removal)});
        const int removed = ExpireBlockList(list, options, kToday);
        EXPECT_EQ(removed, c.kept ? 0 : 1);
        EXPECT_EQ(list.snapshot().size(), c.kept ? 2u : 1u);
        // The mark is set only if something was removed, so a pass without effect does not call
        // for a save.
        EXPECT_EQ(list.changed(), !c.kept);
    }
}

TEST(AddBlockEntryIfNew, AddsOnlyNewNonBlankAddresses) {
    struct Case {
        const char* name;
        const char* address;
        bool added;
    };
    const std::vector<Case> cases = {
        {"same address in another case", "JOE@Spam.com", false},
        {"same address with blanks", "  joe@spam.com  ", false},
        {"blank address", "   ", false},
        {"empty address", "", false},
        {"new address", " new@spam.com", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlockList list;
        fill(list, {entry("joe@spam.com")});
        // Declared before the subscription, so it outlives the callback that writes to it.
        std::vector<BlockListChange> changes;
        auto subscription =
            list.subscribe([&](const BlockListChange& change) { changes.push_back(change); });
        // The removal day is passed before the current day, but the record built below holds them
        // the other way round.
        const bool added = AddBlockEntryIfNew(
            list, c.address, texts::stored::kBlockCommentAutomatic, kToday + 7, kToday);
        EXPECT_EQ(added, c.added);
        EXPECT_EQ(list.changed(), c.added);
        const auto entries = list.snapshot();
        // Fatal, because the checks that follow read the last entry and the first change.
        ASSERT_EQ(entries.size(), c.added ? 2u : 1u);
        ASSERT_EQ(changes.size(), c.added ? 1u : 0u);
        if (c.added) {
            const ABlockList expected{c.address, std::string(texts::stored::kBlockCommentAutomatic),
                                      kToday, kToday + 7};
            EXPECT_EQ(entries.back(), expected);  // the address is kept untrimmed
            EXPECT_EQ(changes[0].kind, BlockListChange::Kind::Added);
            EXPECT_EQ(changes[0].entry, expected);
        }
    }
}

TEST(UnblockAddress, RemovesTheFirstEqualEntryOnly) {
    struct Case {
        const char* name;
        const char* address1;
        const char* address2;
        std::vector<std::string> left;
    };
    const std::vector<Case> cases = {
        {"first address, other case", "JOE@SPAM.COM", "", {"spam.com", "joe@spam.com"}},
        {"second address", "nobody@x.org", "Joe@Spam.com", {"spam.com", "joe@spam.com"}},
        {"domain-only entry stays",
         "ann@spam.com",
         "",
         {"joe@spam.com", "spam.com", "joe@spam.com"}},
        {"no trimming", " joe@spam.com", "", {"joe@spam.com", "spam.com", "joe@spam.com"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlockList list;
        fill(list, {entry("joe@spam.com"), entry("spam.com"), entry("joe@spam.com")});
        std::vector<BlockListChange> changes;
        auto subscription =
            list.subscribe([&](const BlockListChange& change) { changes.push_back(change); });
        const bool removed = UnblockAddress(list, c.address1, c.address2);
        // Three entries go in, so two left means one was removed, and three means no match.
        const bool expectRemoved = c.left.size() == 2;
        EXPECT_EQ(removed, expectRemoved);
        EXPECT_EQ(list.changed(), expectRemoved);
        EXPECT_EQ(addresses(list), c.left);
        ASSERT_EQ(changes.size(), expectRemoved ? 1u : 0u);
        if (expectRemoved) {
            EXPECT_EQ(changes[0].kind, BlockListChange::Kind::Removed);
            EXPECT_EQ(changes[0].entry.AddressField, "joe@spam.com");
        }
    }
}

TEST(AddBlockEntryIfNew, AddsOneEntryWhenThreadsRace) {
    BlockList list;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop goes on changing it while the
        // thread runs.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                // All threads compete for this address. Looking for a duplicate and adding the
                // entry must be one step under the lock, or two threads could both find it missing
                // and add it twice.
                AddBlockEntryIfNew(list, "same@spam.com", "x", kToday, kToday);
                // Each thread also adds and removes an address of its own, so entries keep
                // shifting while the others search.
                AddBlockEntryIfNew(list, "own" + std::to_string(t) + "@spam.com", "x", kToday,
                                   kToday);
                UnblockAddress(list, "own" + std::to_string(t) + "@spam.com", "");
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // The private entries were removed in the round that added them, so a single shared entry must
    // be left.
    EXPECT_EQ(addresses(list), std::vector<std::string>{"same@spam.com"});
}

TEST(BlockListSubscription, StopsWhenReset) {
    BlockList list;
    int calls = 0;
    auto subscription = list.subscribe([&](const BlockListChange&) { ++calls; });
    AddBlockEntryIfNew(list, "a@b.c", "x", kToday, kToday);
    // Moving the subscription hands it over without ending it, so the second addition is still
    // counted and the third, after the reset, is not. That makes 2 calls.
    BlockList::Subscription moved = std::move(subscription);
    AddBlockEntryIfNew(list, "d@e.f", "x", kToday, kToday);
    moved.reset();
    AddBlockEntryIfNew(list, "g@h.i", "x", kToday, kToday);
    EXPECT_EQ(calls, 2);
}

TEST(BlockListSubscription, ListenerMayUnsubscribeAnotherWhileCalled) {
    BlockList list;
    int secondCalls = 0;
    // Declared before `first`, whose callback refers to it, and filled only afterwards so that
    // `first` is the earlier subscriber.
    BlockList::Subscription second;
    auto first = list.subscribe([&](const BlockListChange&) { second.reset(); });
    second = list.subscribe([&](const BlockListChange&) { ++secondCalls; });
    // One change is delivered: the first listener drops the second during the call, and the second
    // must then not hear even of this change.
    AddBlockEntryIfNew(list, "a@b.c", "x", kToday, kToday);
    EXPECT_EQ(secondCalls, 0);
}

class BlockListFileTest : public ::testing::Test {
  protected:
    void writeFile(const std::string& body) {
        data.write("BlockList.dat", std::string("9.9.9.9\r\n") + body);
    }

    test::TempDataDir data;
    Options options;
    ScriptedUserInterface ui;
    BlockList list;
    // The answer for tests in which no address counts as known, so loading drops nothing for that
    // reason.
    IsKnownAddress noneKnown = [](std::string_view) { return false; };
};

TEST_F(BlockListFileTest, MissingFileGivesAnEmptyListSilently) {
    // Old content and a set mark are put in first to show that loading clears both, even when
    // there is nothing to read.
    fill(list, {entry("old.org")});
    list.setChanged(true);
    LoadBlockList(list, data.dir(), options, ui, noneKnown, kToday);
    EXPECT_TRUE(list.snapshot().empty());
    EXPECT_FALSE(list.changed());
    EXPECT_TRUE(ui.messages().empty());
    EXPECT_FALSE(data.exists("BlockList.dat"));
}

TEST_F(BlockListFileTest, LoadsFieldsAndReportsBadLinesByNumber) {
    const std::string longAddress(120, 'a');
    writeFile(
        "spam.com\t46000\t46030\tmy comment\r\n"
        "half.org\t46000\t46030\r\n"  // no third tab
        "no tab at all\r\n"
        "comma.org\t45999,5\t46030.25\tcomment\twith tab\r\n"
        "bad.org\tyesterday\t46030\tx\r\n" +
        longAddress + "\t46000\t46030\t\r\n");
    LoadBlockList(list, data.dir(), options, ui, noneKnown, kToday);

    const std::vector<ABlockList> expected = {
        {"spam.com", "my comment", 46000, 46030},
        {"comma.org", "comment\twith tab", 45999.5, 46030.25},
        {std::string(100, 'a'), "", 46000, 46030},
    };
    EXPECT_EQ(list.snapshot(), expected);
    const std::string prefix(texts::msg::kBlockListBadLine);
    EXPECT_EQ(messageTexts(ui),
              (std::vector<std::string>{prefix + "3", prefix + "4", prefix + "6"}));
    // Skipping bad lines and cutting an address do not mark the list as changed.
    EXPECT_FALSE(list.changed());
}

TEST_F(BlockListFileTest, LoadDropsExpiredAndKnownEntriesAndSavesAtOnce) {
    // The first entry is dropped as known and the third because 45999 is before 46000. The plain
    // domain is not the known address and stays, and so does the entry whose removal day is today.
    writeFile(
        "Friend@Known.org\t46000\t46030\tx\r\n"
        "known.org\t46000\t46030\tx\r\n"
        "expired.org\t45900\t45999\tx\r\n"
        "today.org\t45900\t46000\tx\r\n");
    std::vector<std::string> asked;
    const IsKnownAddress isKnown = [&](std::string_view address) {
        asked.emplace_back(address);
        return address == "Friend@Known.org";  // the known list compares without case
    };
    // The whole address is passed to the callback with its case as in the file, which is why the
    // exact comparison above finds it.
    LoadBlockList(list, data.dir(), options, ui, isKnown, kToday);

    EXPECT_EQ(addresses(list), (std::vector<std::string>{"known.org", "today.org"}));
    // Dropping entries changed the list, but the save during loading has already cleared the mark.
    EXPECT_FALSE(list.changed());
    EXPECT_TRUE(ui.messages().empty());
    EXPECT_EQ(data.read("BlockList.dat"), std::string(kVersionText) +
                                              "\r\nknown.org\t46000\t46030\tx\r\n"
                                              "today.org\t45900\t46000\tx\r\n");
}

TEST_F(BlockListFileTest, LoadKeepsPastEntriesWhenExpiryIsOff) {
    options.challenge.DeleteFromBlockList = false;
    const std::string original = "expired.org\t45900\t45999\tx\r\n";
    writeFile(original);
    LoadBlockList(list, data.dir(), options, ui, noneKnown, kToday);
    EXPECT_EQ(addresses(list), std::vector<std::string>{"expired.org"});
    EXPECT_EQ(data.read("BlockList.dat"), "9.9.9.9\r\n" + original);  // nothing dropped, no save
}

TEST_F(BlockListFileTest, SaveWritesVersionAndEntriesAndReadsBack) {
    // The fraction .5 is written with a point, and the empty comment leaves a trailing tab, which
    // the reader needs as its third separator.
    fill(list, {{"a@b.c", "first", 46000, 46060.5}, {"d.org", "", 46001, 46002}});
    list.setChanged(true);
    ASSERT_TRUE(SaveBlockList(list, data.dir(), ui));
    EXPECT_FALSE(list.changed());
    EXPECT_EQ(data.read("BlockList.dat"), std::string(kVersionText) +
                                              "\r\na@b.c\t46000\t46060.5\tfirst\r\n"
                                              "d.org\t46001\t46002\t\r\n");
    BlockList loaded;
    LoadBlockList(loaded, data.dir(), options, ui, noneKnown, kToday);
    EXPECT_EQ(loaded.snapshot(), list.snapshot());
    EXPECT_TRUE(ui.messages().empty());
}

TEST_F(BlockListFileTest, FailedSaveKeepsOldFileAndTheChangedMark) {
    writeFile("old.org\t46000\t46030\tx\r\n");
    const std::string before = data.read("BlockList.dat");
    fill(list, {entry("new.org")});
    list.setChanged(true);
    FileFaultHooks hooks;
    // Every write fails, whatever the path, so the new content never gets to disk.
    hooks.failWrite = [](const std::filesystem::path&) { return true; };

    EXPECT_FALSE(SaveBlockList(list, data.dir(), ui, &hooks));
    // The mark has to stay so that the unsaved change is not forgotten.
    EXPECT_TRUE(list.changed());
    EXPECT_EQ(data.read("BlockList.dat"), before);
    const auto texts = messageTexts(ui);
    ASSERT_EQ(texts.size(), 1u);
    const std::string expectedStart =
        std::string(texts::msg::kBlockListSaveError) + data.path("BlockList.dat").string() + "\r\n";
    // Just the fixed beginning, with path and line break, is compared; the text after it is not
    // pinned down.
    EXPECT_EQ(texts[0].substr(0, expectedStart.size()), expectedStart);
}

TEST_F(BlockListFileTest, FailedBackupIsReportedAndTheSaveGoesOn) {
    writeFile("old.org\t46000\t46030\tx\r\n");
    // Without this save there would be no old backup to remove, and the hook below would have
    // nothing to fail.
    ASSERT_TRUE(SaveBlockList(list, data.dir(), ui));  // now a backup exists
    fill(list, {entry("new.org")});
    FileFaultHooks hooks;
    hooks.failRemoveBackup = [](const std::filesystem::path&) { return true; };

    // Losing the backup is reported but does not count as failure: the result is true and the new
    // content can be read back.
    EXPECT_TRUE(SaveBlockList(list, data.dir(), ui, &hooks));
    EXPECT_EQ(messageTexts(ui),
              std::vector<std::string>{std::string(texts::msg::kBlockListCantBackup) +
                                       data.path("BlockList.dat").string()});
    BlockList loaded;
    LoadBlockList(loaded, data.dir(), options, ui, noneKnown, kToday);
    EXPECT_EQ(addresses(loaded), std::vector<std::string>{"new.org"});
}

TEST_F(BlockListFileTest, LoadsTheBackupWhenTheFileIsMissing) {
    fill(list, {entry("saved.org")});
    ASSERT_TRUE(SaveBlockList(list, data.dir(), ui));
    // The first save found no file to back up, so a second one is needed before the file is
    // removed.
    ASSERT_TRUE(SaveBlockList(list, data.dir(), ui));  // the first version becomes the backup
    std::filesystem::remove(data.path("BlockList.dat"));
    BlockList loaded;
    LoadBlockList(loaded, data.dir(), options, ui, noneKnown, kToday);
    EXPECT_EQ(addresses(loaded), std::vector<std::string>{"saved.org"});
    // Falling back to the backup happens without a message, as does loading when nothing exists at
    // all.
    EXPECT_TRUE(ui.messages().empty());
}

TEST_F(BlockListFileTest, UnreadableFileIsReported) {
    // The name exists, so this is a read error and not a missing file, which would have been
    // silent.
    std::filesystem::create_directory(data.path("BlockList.dat"));  // a directory cannot be read
    LoadBlockList(list, data.dir(), options, ui, noneKnown, kToday);
    EXPECT_TRUE(list.snapshot().empty());
    EXPECT_EQ(messageTexts(ui),
              std::vector<std::string>{std::string(texts::msg::kBlockListCantRead) +
                                       data.path("BlockList.dat").string()});
}

TEST_F(BlockListFileTest, LoadTellsListenersTheListWasReplaced) {
    writeFile("a.org\t46000\t46030\tx\r\n");
    std::vector<BlockListChange::Kind> kinds;
    auto subscription =
        list.subscribe([&](const BlockListChange& change) { kinds.push_back(change.kind); });
    LoadBlockList(list, data.dir(), options, ui, noneKnown, kToday);
    // Loading sends one notice for the whole list and no Added notice for the entry it read.
    EXPECT_EQ(kinds, std::vector<BlockListChange::Kind>{BlockListChange::Kind::Replaced});
}

}  // namespace
}  // namespace kestrova
