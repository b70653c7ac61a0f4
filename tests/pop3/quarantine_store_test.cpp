/*
 * Checks how messages are admitted to a quarantine list, saved in the fixed-size slots of
 * quarantine.dat, shown as rows and removed again, with real files in a temporary folder. Two
 * tests need no setup; the others share a fixture whose context ties list, view, block list,
 * options, accounts, logs, user interface and random source together. A test usually fills the
 * list or writes the file, runs one operation, then compares list snapshot, files and reported
 * messages. Records are touched under the list's lock, and that lock is released before anything
 * that loads, saves, admits or shows.
 */
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/accounts.h"
#include "core/options.h"
#include "core/texts.h"
#include "lists/block_list.h"
#include "lists/mail_log.h"
#include "platform/file_io.h"
#include "platform/random_source.h"
#include "platform/slot_file.h"
#include "platform/user_interface.h"
#include "pop3/challenge_composer.h"
#include "pop3/pop3_connection_state.h"
#include "pop3/quarantine_record.h"
#include "pop3/quarantine_store.h"
#include "pop3/quarantine_view.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// The fraction .25 has an exact binary form, so dates derived from this value can be compared for
// equality without a tolerance.
constexpr DayNumber kNow = 46000.25;

// Gives the queued numbers first, then counts up.
class SequenceRandom final : public RandomSource {
  public:
    // An empty queue is no error: the draw falls through to the counter, so a test queues the
    // draws it cares about and lets the rest follow. The modulo applies to both sources, so a
    // queued number shows up unchanged in a name or id just when it lies below the bound asked
    // for.
    std::uint32_t below(std::uint32_t bound) override {
        if (!queued.empty()) {
            const std::uint32_t value = queued.front();
            queued.pop_front();
            return value % bound;
        }
        return m_next++ % bound;
    }
    // One number leaves the front per draw, so the queue must list numbers in the exact order in
    // which the tested code draws them. An extra or missing draw there shifts the numbers of every
    // later name and id.
    std::deque<std::uint32_t> queued;

  private:
    // The queues in these tests hold numbers below 100, so a 100 seen in a generated id tells that
    // the queue had run out by then.
    std::uint32_t m_next = 100;
};

// Builds a complete record whose texts all follow from recno and accountId, so two records with
// different numbers differ in file names and UniqueId. The ChallengeId uses just the last digit:
// recno 2 and 12 would both get TMP000002. Sender and reply address are the same, and by default
// they are the address the admission tests send from.
AKarantinMsg record(std::int32_t recno, std::string accountId, char state,
                    std::string replyAddress = "joe@example.org") {
    AKarantinMsg r;
    r.Recno = recno;
    r.AccountId = std::move(accountId);
    r.FileName = "msg" + r.AccountId + "_" + std::to_string(recno) + "_1.eml";
    r.ChallengeFileName = "chl" + r.AccountId + "_" + std::to_string(recno) + "_1.eml";
    r.UniqueId = "uid-" + std::to_string(recno);
    r.ChallengeId = "TMP00000" + std::to_string(recno % 10);
    r.ChallengeMessageId = "<1-2-3-" + std::to_string(recno) + "-1234me@home.org>";
    r.KarantinDate = kNow;
    r.SenderAddress = replyAddress;
    r.ReplyAddress = replyAddress;
    r.MsgState = state;
    r.MessageSize = 2048;
    r.KarantinLifeTime = 30;
    return r;
}

// Builds the content of quarantine.dat. A record's place in the vector decides its slot, counted
// from 1, and its Recno is not written: tests therefore number their records 1, 2, 3 in vector
// order when they want the loaded numbers to match.
std::string slotsOf(const std::vector<AKarantinMsg>& records) {
    // The path is a placeholder, since formatting a slot is plain text work and no file is opened
    // for it.
    const SlotFile format("unused", kQuarantineSlotSize);
    std::string content;
    for (const auto& r : records) {
        content += format.formatSlot(formatQuarantineSlot(r));
    }
    return content;
}

// Keeps the order of the list, so a comparison with the result checks the order of the records as
// well as their numbers.
std::vector<std::int32_t> recnos(const std::vector<AKarantinMsg>& records) {
    std::vector<std::int32_t> result;
    for (const auto& r : records) {
        result.push_back(r.Recno);
    }
    return result;
}

// Gives each test a fresh folder, list and context. gtest builds a new fixture object per test, so
// nothing a test does to options, files or the random queue reaches another one.
class QuarantineTest : public ::testing::Test {
  protected:
    QuarantineTest() {
        // Account index 0 stands for AccountId 1234 and index 1 for 5678. AddToQuarantine takes
        // the index while records carry the id, so tests rely on this pairing, and 9999 works as
        // an id that belongs to no account.
        accounts[0].Name = "Home";
        accounts[0].AccountId = "1234";
        accounts[0].FromAddress = "me@home.org";
        accounts[1].Name = "Work";
        accounts[1].AccountId = "5678";
        accounts[1].FromAddress = "me@work.org";
        // The two life times differ on purpose: a new record with 30 took the ordinary one, a
        // record with 3 was marked by safe delete.
        options.challenge.QuarantineLifeTime = 30;
        options.incoming.SafeDeleteDays = 3;
        options.incoming.EnableLog = true;
    }

    // Replaces the whole list under its lock, which is released on return so that the next call
    // can take it. Tests that depend on the list's changed mark set it themselves afterwards.
    void fill(std::vector<AKarantinMsg> records) {
        const auto guard = list.lock();
        list.records() = std::move(records);
    }

    // Drops everything but the text of each message and keeps their order, so one comparison
    // checks both what was reported and how often.
    std::vector<std::string> messageTexts() const {
        std::vector<std::string> result;
        for (const auto& m : ui.messages()) {
            result.push_back(m.text);
        }
        return result;
    }

    // Members are built in the order of their declaration: the folder and the options come before
    // the logs made from them, and the context comes last because it is built from all the others.
    test::TempDataDir data;
    Options options;
    AccountTable accounts;
    QuarantineList list;
    QuarantineView view;
    BlockList blocks;
    MailLogs logs{data.dir(), options};
    ScriptedUserInterface ui;
    SequenceRandom random;
    // Tests may still change options after this point: the challenge test switches on the quoted
    // headers later and an admission through this context follows the new setting.
    QuarantineContext context{list, view, blocks, data.dir(), options, accounts, logs, ui, random};
};

// Letters are case-sensitive, as 'd' shows beside 'D', and a letter outside the table gives
// "Unknown" instead of failing. The texts are compared exactly, because the rows of the view carry
// the same strings.
TEST(QuarantineStateText, NamesEveryLetter) {
    const std::vector<std::pair<char, std::string_view>> cases = {
        {'0', "Challenge didn't send yet"},
        {'1', "Waiting for responce"},
        {'2', "Address is blocked"},
        {'3', "Will be delivered"},
        {'4', "Will be deleted"},
        {'5', "Challenge put off"},
        {'6', "Will be shown to user"},
        {'7', "\"Delete\" command's been sent"},
        {'8', "\"Get\" command's been sent"},
        {'9', "Stored by user"},
        {'D', "Marked to be deleted"},
        {'d', "Unknown"},
        {'X', "Unknown"},
    };
    for (const auto& [letter, text] : cases) {
        // Adds the letter to the failure output, since a bare text mismatch inside the loop would
        // not tell which entry it came from.
        SCOPED_TRACE(std::string(1, letter));
        EXPECT_EQ(QuarantineStateText(letter), text);
    }
}

TEST(QuarantineSlot, ParsesAndRefusesSlots) {
    // A slot holds seventeen fields parted by sixteen tabs. The first is the deleted mark, the
    // sixth the ChallengeId, the eleventh the KarantinDate, and the last three are state, size and
    // life time. The empty thirteenth field still needs its tab.
    const std::string good =
        "0\t1234\tmsg.eml\tchl.eml\tuid\tTMP000001\t<id>\t0\t1\t45999\t"
        "46000.5\ts@x.org\t\tr@x.org\t1\t2048\t30";
    struct Case {
        const char* name;
        std::string text;
        bool parses;
    };
    // AccountId, ChallengeId, KarantinDate, life time and a deleted mark of '0' or '1' decide
    // whether a slot is usable. Other fields may be empty or malformed. The case with a field
    // missing has sixteen fields: leaving out the empty thirteenth moves every later value one
    // place forward, so the text must be refused, not read shifted. The lenient case has to stay
    // last, because it is fetched with back() below.
    const std::vector<Case> cases = {
        {"complete", good, true},
        {"no tab at all", "0 1234 msg.eml", false},
        {"empty AccountId", "0\t\tm\tc\tu\tTMP000001\t<id>\t0\t0\t\t46000\ts\t\tr\t0\t1\t30",
         false},
        {"empty ChallengeId", "0\t1234\tm\tc\tu\t\t<id>\t0\t0\t\t46000\ts\t\tr\t0\t1\t30", false},
        {"KarantinDate not a number",
         "0\t1234\tm\tc\tu\tTMP000001\t<id>\t0\t0\t\tnever\ts\t\tr\t0\t1\t30", false},
        {"nothing after the last tab",
         "0\t1234\tm\tc\tu\tTMP000001\t<id>\t0\t0\t\t46000\ts\t\tr\t0\t1\t", false},
        {"life time not a number",
         "0\t1234\tm\tc\tu\tTMP000001\t<id>\t0\t0\t\t46000\ts\t\tr\t0\t1\tx", false},
        {"a field missing", "0\t1234\tm\tc\tu\tTMP000001\t<id>\t0\t0\t\t46000\ts\tr\t0\t1\t30",
         false},
        {"deleted letter unknown",
         "x\t1234\tm\tc\tu\tTMP000001\t<id>\t0\t0\t\t46000\ts\t\tr\t0\t1\t30", false},
        {"empty sent date, comma separator, bad size",
         "0\t1234\t\t\t\tTMP000001\t\t0\t0\t\t46000,5\ts\t\tr\t0\tbig\t 30 ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseQuarantineSlot(c.text, 7).has_value(), c.parses);
    }
    // The slot number comes from the caller and not from the text, so the 7 passed here must come
    // back as Recno.
    const auto parsed = parseQuarantineSlot(good, 7);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->Recno, 7);
    EXPECT_EQ(parsed->ChallengeSent, '1');
    EXPECT_EQ(parsed->ChellengeSentDate, 45999);
    EXPECT_EQ(parsed->KarantinDate, 46000.5);
    EXPECT_EQ(parsed->MsgState, '1');
    EXPECT_EQ(parsed->MessageSize, 2048);
    // Shows what the lenient reading yields: an empty sent date gives 0, "46000,5" is read as
    // 46000.5, the size "big" becomes 0, and the blanks around " 30 " are ignored.
    const auto lenient = parseQuarantineSlot(cases.back().text, 1);
    ASSERT_TRUE(lenient);
    EXPECT_EQ(lenient->ChellengeSentDate, 0);
    EXPECT_EQ(lenient->KarantinDate, 46000.5);
    EXPECT_EQ(lenient->MessageSize, 0);
    EXPECT_EQ(lenient->KarantinLifeTime, 30);
}

TEST_F(QuarantineTest, SaveAndLoadKeepEveryField) {
    // The numbers 1 to 3 equal the slots the records will get. Loading takes Recno from the slot,
    // so other numbers would break the whole-record comparison below.
    std::vector<AKarantinMsg> records = {record(1, "1234", '1'), record(2, "5678", 'D'),
                                         record(3, "1234", '9')};
    // These changes pick values that a careless format would lose: a set sent date, empty texts
    // between tabs, and an address whose letters take two bytes each in UTF-8.
    records[0].ChallengeSent = '1';
    records[0].ChellengeSentDate = 45990;
    records[0].ChallengeFileName.clear();
    records[1].SenderAddress = "пётр@пример.рф";
    records[2].UniqueId.clear();
    records[2].FileName.clear();
    fill(records);
    ASSERT_TRUE(SaveQuarantine(list, data.dir(), ui));
    // The size is exact: one slot per record, with no file header and no trailer, even when a
    // record has empty texts.
    EXPECT_EQ(fs::file_size(data.path("quarantine.dat")), 3 * kQuarantineSlotSize);

    QuarantineList loaded;
    // A second list behind the same folder proves that the data went through the file, as nothing
    // in memory is shared between the two lists.
    QuarantineContext other{loaded, view, blocks, data.dir(), options, accounts, logs, ui, random};
    ASSERT_TRUE(LoadQuarantine(other));
    EXPECT_EQ(loaded.snapshot(), records);
    // Loading must not count as a change, otherwise every start would lead to a needless write.
    EXPECT_FALSE(loaded.changed());
    EXPECT_TRUE(ui.messages().empty());
}

TEST_F(QuarantineTest, LongTextsAreCutOnCharacterBoundaries) {
    // Four texts exceed what a slot keeps. They are shortened so that the slot holds its fixed
    // size; a longer slot would push all slots after it out of place.
    AKarantinMsg r = record(1, "1234", '0');
    r.UniqueId = std::string(300, 'u');
    r.ChallengeMessageId = std::string(100, 'm');
    r.ReplyAddress = std::string(70, 'r');
    // The limit counts characters, not bytes. The 63 letters and the first ж make 64 characters in
    // 65 bytes and stay; the second ж goes as a whole. A cut at 64 bytes would split the first ж
    // and leave invalid UTF-8.
    r.SenderAddress = std::string(63, 'a') + "жж";  // 64 characters, 65 bytes past 63
    const std::string slot =
        SlotFile("unused", kQuarantineSlotSize).formatSlot(formatQuarantineSlot(r));
    EXPECT_EQ(slot.size(), kQuarantineSlotSize);
    EXPECT_TRUE(isValidUtf8(slot));
    const auto parsed = parseQuarantineSlot(formatQuarantineSlot(r), 1);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->ReplyAddress, std::string(64, 'r'));
    EXPECT_EQ(parsed->SenderAddress, std::string(63, 'a') + "ж");

    // A line end or tab inside a text never shifts the fields after it.
    AKarantinMsg broken = record(2, "1234", '1');
    // Tabs part the fields and line ends are unwelcome in a slot, so each such character is
    // replaced by one blank. The pair \r\n thus becomes two blanks, and the field count stays
    // right.
    broken.ChallengeMessageId = "<a\tb>";
    broken.SenderAddress = "x\r\n@y";
    const auto reparsed = parseQuarantineSlot(formatQuarantineSlot(broken), 2);
    ASSERT_TRUE(reparsed);
    EXPECT_EQ(reparsed->ChallengeMessageId, "<a b>");
    EXPECT_EQ(reparsed->SenderAddress, "x  @y");
    EXPECT_EQ(reparsed->ReplyAddress, broken.ReplyAddress);
    EXPECT_EQ(reparsed->MsgState, '1');
    EXPECT_EQ(reparsed->KarantinLifeTime, 30);
}

TEST_F(QuarantineTest, LoadCompactsOnlyWhenAThirdIsFree) {
    struct Case {
        const char* name;
        std::vector<char> deletedMarks;  // per slot
        bool compacted;
        std::vector<std::int32_t> recnos;
    };
    // Two of five slots free is 40% and the file shrinks to three slots with new numbers. One of
    // four is 25%, so the file keeps its four slots and the live records keep the gapped numbers
    // 1, 3, 4.
    const std::vector<Case> cases = {
        {"3 live, 2 free (40%)", {'0', '1', '0', '1', '0'}, true, {1, 2, 3}},
        {"3 live, 1 free (25%)", {'0', '1', '0', '0'}, false, {1, 3, 4}},
        {"no free slot", {'0', '0'}, false, {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<AKarantinMsg> slots;
        for (std::size_t i = 0; i < c.deletedMarks.size(); ++i) {
            // Each slot gets its own number as UniqueId, which identifies the record even after
            // compaction has given it another slot.
            slots.push_back(record(static_cast<std::int32_t>(i + 1), "1234", '1'));
            slots.back().Deleted = c.deletedMarks[i];
        }
        data.write("quarantine.dat", slotsOf(slots));
        ASSERT_TRUE(LoadQuarantine(context));
        const auto loaded = list.snapshot();
        EXPECT_EQ(recnos(loaded), c.recnos);
        // A compacted file has as many slots as live records; otherwise the freed slots remain and
        // count towards the size.
        const std::size_t slotCount = c.compacted ? c.recnos.size() : c.deletedMarks.size();
        EXPECT_EQ(fs::file_size(data.path("quarantine.dat")), slotCount * kQuarantineSlotSize);
        // The records still name their own slots: a state change lands where it belongs.
        {
            // The last record is the telling one. With slots 1, 3 and 5 live it is the one a stale
            // slot number would send past the end of the compacted file, or into another record's
            // slot.
            const auto guard = list.lock();
            SetQuarantineState(list, list.records().back(), '3');
        }
        ASSERT_TRUE(FlushQuarantine(list, data.dir(), ui));
        // Reads the file with a separate SlotFile, so the check does not depend on the list that
        // was just flushed.
        const auto reread = SlotFile(data.path("quarantine.dat"), kQuarantineSlotSize).load();
        ASSERT_FALSE(reread.live.empty());
        const auto last = parseQuarantineSlot(reread.live.back().text, reread.live.back().recno);
        ASSERT_TRUE(last);
        EXPECT_EQ(last->MsgState, '3');
        // The UniqueId tells whose data sits in the slot. The state alone would pass even if the
        // write had hit the slot of another record.
        EXPECT_EQ(last->UniqueId, loaded.back().UniqueId);
    }
}

TEST_F(QuarantineTest, BadSlotIsReportedAndFreedTheRestLoads) {
    // The second slot has an empty ChallengeId and is thus unusable. With four slots in total,
    // freeing it leaves a quarter free, too little for compaction, so the numbers 3 and 4 survive
    // the reload below.
    std::string content = slotsOf({record(1, "1234", '1')});
    content += SlotFile("unused", kQuarantineSlotSize)
                   .formatSlot("0\t1234\tm\tc\tu\t\t<id>\t0\t0\t\t46000\ts\t\tr\t0\t1\t30");
    content += slotsOf({record(3, "1234", '0')});
    content += slotsOf({record(4, "5678", '0')});
    data.write("quarantine.dat", content);

    ASSERT_TRUE(LoadQuarantine(context));
    // One message is reported, and its text ends in the number of the bad slot.
    EXPECT_EQ(messageTexts(),
              std::vector<std::string>{std::string(texts::msg::kBadFormatOfQuarantineFile) + "2"});
    // Filters by isLive, so the check concerns the usable records, whatever the list keeps for the
    // bad slot.
    std::vector<std::int32_t> live;
    for (const auto& r : list.snapshot()) {
        if (r.isLive()) {
            live.push_back(r.Recno);
        }
    }
    EXPECT_EQ(live, (std::vector<std::int32_t>{1, 3, 4}));
    EXPECT_FALSE(list.changed());
    // The deleted mark is the first byte of a slot, and slot 2 starts at offset
    // kQuarantineSlotSize. A '1' there proves that the slot was freed on disk during loading,
    // which is also why the changed mark is clear.
    EXPECT_EQ(data.read("quarantine.dat").at(kQuarantineSlotSize), '1');
    // Loading fills the view as well, with one row per usable record.
    EXPECT_EQ(view.snapshot().size(), 3U);

    ui.clear();
    // The second load meets the freed slot and passes over it silently, so the user hears of a bad
    // slot once.
    ASSERT_TRUE(LoadQuarantine(context));
    EXPECT_TRUE(ui.messages().empty());
    EXPECT_EQ(recnos(list.snapshot()), (std::vector<std::int32_t>{1, 3, 4}));
}

TEST_F(QuarantineTest, UnreadableFileIsReported) {
    // A directory under the file's name exists but cannot be read as a file, which forces the read
    // error without touching permissions. A missing file would be a different situation.
    fs::create_directory(data.path("quarantine.dat"));
    EXPECT_FALSE(LoadQuarantine(context));
    EXPECT_EQ(messageTexts(),
              std::vector<std::string>{std::string(texts::msg::kCantReadQuarantineList) +
                                       "quarantine.dat"});
    EXPECT_TRUE(list.snapshot().empty());
}

TEST_F(QuarantineTest, FlushWritesChangedSlotsInPlaceAndAppendsNewOnes) {
    data.write("quarantine.dat", slotsOf({record(1, "1234", '1'), record(2, "1234", '0')}));
    ASSERT_TRUE(LoadQuarantine(context));
    {
        const auto guard = list.lock();
        // Record 1 is changed in place, state and life time together; record 2 stays untouched so
        // that a write into the wrong slot would show.
        SetQuarantineState(list, list.records()[0], '4', 7);
        // The number 9 is provisional. Flushing appends the record behind the two existing slots
        // and gives it 3; treating it as modified would aim at slot 9, which the file does not
        // have.
        AKarantinMsg added = record(9, "5678", '0');
        added.Appended = true;
        added.Modified = true;  // appending wins
        list.records().push_back(added);
        list.setChanged(true);
    }
    EXPECT_TRUE(list.changed());
    ASSERT_TRUE(FlushQuarantine(list, data.dir(), ui));
    EXPECT_FALSE(list.changed());
    const auto flushed = list.snapshot();
    // The new number must also reach the list in memory, since a later in-place write goes by it.
    EXPECT_EQ(recnos(flushed), (std::vector<std::int32_t>{1, 2, 3}));
    for (const auto& r : flushed) {
        EXPECT_FALSE(r.Modified || r.Appended);
    }

    // Loading again replaces the list from the file, so the checks below see what was really
    // written.
    ASSERT_TRUE(LoadQuarantine(context));
    const auto reloaded = list.snapshot();
    ASSERT_EQ(reloaded.size(), 3U);
    EXPECT_EQ(reloaded[0].MsgState, '4');
    EXPECT_EQ(reloaded[0].KarantinLifeTime, 7);
    EXPECT_EQ(reloaded[1].MsgState, '0');
    EXPECT_EQ(reloaded[2].AccountId, "5678");
}

TEST_F(QuarantineTest, FailedWritesKeepTheFlagsForTheNextTry) {
    AKarantinMsg changed = record(1, "1234", '4');
    changed.Modified = true;
    fill({changed});
    list.setChanged(true);

    FileFaultHooks hooks;
    // The hook refuses every write whatever the path, so the save fails before quarantine.dat
    // comes into being.
    hooks.failWrite = [](const fs::path&) { return true; };
    EXPECT_FALSE(SaveQuarantine(list, data.dir(), ui, &hooks));
    EXPECT_FALSE(data.exists("quarantine.dat"));

    // The flush gets no hooks and needs another obstacle: a directory in the place of the file.
    fs::create_directory(data.path("quarantine.dat"));
    EXPECT_FALSE(FlushQuarantine(list, data.dir(), ui));
    const std::string cantSave(texts::msg::kCantSaveQuarantineList);
    // Each failed attempt reports once, and both ways of saving use the same text.
    EXPECT_EQ(messageTexts(), (std::vector<std::string>{cantSave, cantSave}));
    // Both marks must outlive the failures. If either were cleared early, the next flush would
    // skip the record and its new state would be lost at exit.
    EXPECT_TRUE(list.snapshot()[0].Modified);
    EXPECT_TRUE(list.changed());

    // With the directory gone the same list can be saved, and a successful save clears the marks
    // on record and list.
    fs::remove(data.path("quarantine.dat"));
    EXPECT_TRUE(SaveQuarantine(list, data.dir(), ui));
    EXPECT_FALSE(list.snapshot()[0].Modified);
    EXPECT_FALSE(list.changed());
}

TEST_F(QuarantineTest, ARecordThatCouldNotBeWrittenKeepsTheListMarked) {
    // Slot 5 lies past the end of an empty file: that record cannot be written in place.
    AKarantinMsg unplaceable = record(5, "1234", '4');
    unplaceable.Modified = true;
    AKarantinMsg appended = record(0, "1234", '0');
    appended.Appended = true;
    // The record that fails comes first, so the test also shows that the flush goes on to the ones
    // after it.
    fill({unplaceable, appended});
    list.setChanged(true);

    FlushQuarantine(list, data.dir(), ui);
    // The list stays marked because one record is still unwritten, while the appended one has lost
    // its flag. Otherwise the next flush would append that record a second time.
    EXPECT_TRUE(list.changed());
    EXPECT_TRUE(list.snapshot()[0].Modified);
    EXPECT_FALSE(list.snapshot()[1].Appended);
}

TEST_F(QuarantineTest, SetQuarantineStateChangesOnlyStateLifeAndMarks) {
    struct Case {
        char from;
        char to;
        std::optional<std::int32_t> lifeTime;
        std::int32_t expectedLife;
    };
    // Without a life time the record keeps its 30. A given 0 is a value and not "none", so the
    // last case ends with 0. The letters also show that any of these jumps is accepted: the
    // function sets the state and does not judge the transition.
    const std::vector<Case> cases = {
        {'0', '1', std::nullopt, 30}, {'1', 'D', 3, 3},
        {'D', '4', std::nullopt, 30}, {'3', '8', std::nullopt, 30},
        {'4', '7', std::nullopt, 30}, {'0', '3', 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.from) + "->" + std::string(1, c.to));
        fill({record(1, "1234", c.from)});
        // Cleared in each round so that the mark checked at the end comes from this call and not
        // from the round before.
        list.setChanged(false);
        // The guard ends with the round, which lets fill take the lock again in the next one.
        const auto guard = list.lock();
        AKarantinMsg& r = list.records()[0];
        // A copy taken before the call and compared as a whole catches changes to fields the test
        // does not name.
        AKarantinMsg expected = r;
        SetQuarantineState(list, r, c.to, c.lifeTime);
        expected.MsgState = c.to;
        expected.KarantinLifeTime = c.expectedLife;
        expected.Modified = true;
        EXPECT_EQ(r, expected);
        EXPECT_TRUE(list.changed());
    }
}

TEST_F(QuarantineTest, FindsRecordsByOwnAccountAndExactUniqueId) {
    // Record 1 has an empty UniqueId in the account that is searched with an empty id. A plain
    // string comparison would find it, so this pairing shows that an empty id matches nothing.
    AKarantinMsg noId = record(1, "1234", '1');
    noId.UniqueId.clear();
    AKarantinMsg deleted = record(2, "1234", '1');
    deleted.Deleted = '1';
    fill({noId, deleted, record(3, "1234", '1'), record(4, "5678", '1')});
    struct Case {
        const char* name;
        const char* accountId;
        const char* uniqueId;
        std::int32_t recno;  // 0: none
    };
    const std::vector<Case> cases = {
        {"exact id", "1234", "uid-3", 3},
        {"other account's id", "1234", "uid-4", 0},
        {"empty id", "1234", "", 0},
        {"deleted record", "1234", "uid-2", 0},
        {"prefix of an id", "1234", "uid-", 0},
        {"id of the own account", "5678", "uid-4", 4},
    };
    // The search returns a pointer into the list, so the lock is held as long as the result is
    // used.
    const auto guard = list.lock();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AKarantinMsg* found = findQuarantineRecord(list, c.accountId, c.uniqueId);
        EXPECT_EQ(found == nullptr ? 0 : found->Recno, c.recno);
    }
}

// One row of the admission table. The state counts just for admitted messages; rows that refuse
// carry '0' as a filler. An empty logText means that no entry may be queued at all.
struct AdmissionCase {
    const char* name;
    std::vector<AKarantinMsg> earlier;
    std::string header;
    bool safeDelete = false;
    bool byUser = false;
    bool admitted = true;
    char state = '0';
    std::string logText;  // the one incoming log entry expected
    LogImportance importance = LogImportance::Medium;
};

TEST_F(QuarantineTest, AdmissionDecidesByBlockListAndEarlierRecords) {
    const std::string fromJoe = "From: Joe <joe@example.org>\r\nSubject: hi\r\n";
    const std::string admittedLog = "admitted";
    const std::string deletedSender =
        std::string(texts::log::kAllSenderMessagesDeletedInQuarantine) + "joe@example.org";
    // Earlier live records of the same account and address decide. One in state '0', '1', '2' or
    // '5' still holds the sender, so the new message is put off with '5'. If all are in '4' or '7'
    // the message is refused. With '3', '6' or '8' and none held, it starts at '0'. A held record
    // outweighs released or deleted ones beside it. A user's request gives '9' despite block list
    // or held records, and the safe-delete mark gives 'D' despite deleted ones.
    const std::vector<AdmissionCase> cases = {
        {"new sender", {}, fromJoe, false, false, true, '0', admittedLog},
        {"earlier record challenged",
         {record(1, "1234", '1')},
         fromJoe,
         false,
         false,
         true,
         '5',
         admittedLog},
        {"earlier record waiting for its challenge",
         {record(1, "1234", '0')},
         fromJoe,
         false,
         false,
         true,
         '5',
         admittedLog},
        {"earlier record put off",
         {record(1, "1234", '5')},
         fromJoe,
         false,
         false,
         true,
         '5',
         admittedLog},
        {"earlier record blocked state",
         {record(1, "1234", '2')},
         fromJoe,
         false,
         false,
         true,
         '5',
         admittedLog},
        {"earlier record released",
         {record(1, "1234", '3')},
         fromJoe,
         false,
         false,
         true,
         '0',
         admittedLog},
        {"earlier record handed to the client",
         {record(1, "1234", '8')},
         fromJoe,
         false,
         false,
         true,
         '0',
         admittedLog},
        {"earlier record shown to user",
         {record(1, "1234", '6')},
         fromJoe,
         false,
         false,
         true,
         '0',
         admittedLog},
        {"released first, held later",
         {record(1, "1234", '3'), record(2, "1234", '1')},
         fromJoe,
         false,
         false,
         true,
         '5',
         admittedLog},
        {"held record of another account",
         {record(1, "5678", '1')},
         fromJoe,
         false,
         false,
         true,
         '0',
         admittedLog},
        {"held record deleted from the file",
         {[] {
             // Held by its state but freed in the file: the deleted mark must win, so the sender
             // counts as new.
             auto r = record(1, "1234", '1');
             r.Deleted = '1';
             return r;
         }()},
         fromJoe,
         false,
         false,
         true,
         '0',
         admittedLog},
        {"all earlier records being deleted",
         {record(1, "1234", '4'), record(2, "1234", '7')},
         fromJoe,
         false,
         false,
         false,
         '0',
         deletedSender,
         LogImportance::High},
        {"one earlier record still held beside deleted ones",
         {record(1, "1234", '4'), record(2, "1234", '1')},
         fromJoe,
         false,
         false,
         true,
         '5',
         admittedLog},
        {"blocked sender",
         {},
         "From: spammer@spam.com\r\n",
         false,
         false,
         false,
         '0',
         std::string(texts::log::kSenderBlocked) + "spam.com",
         LogImportance::High},
        {"no sender at all",
         {},
         "Subject: nobody\r\n",
         false,
         false,
         false,
         '0',
         std::string(texts::log::kSenderMissed)},
        {"Reply-To only",
         {},
         "Reply-To: answer@example.net\r\n",
         false,
         false,
         true,
         '0',
         admittedLog},
        {"by the user, blocked sender",
         {},
         "From: spammer@spam.com\r\n",
         false,
         true,
         true,
         '9',
         admittedLog},
        {"by the user beside a held record",
         {record(1, "1234", '1')},
         fromJoe,
         false,
         true,
         true,
         '9',
         admittedLog},
        {"safe-delete mark beside deleted records",
         {record(1, "1234", '4')},
         fromJoe,
         true,
         false,
         true,
         'D',
         ""},
    };
    {
        const auto guard = blocks.lock();
        blocks.modify([](std::vector<ABlockList>& entries) { entries = {{"spam.com", "", 0, 0}}; });
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fill(c.earlier);
        // Empties the queue of entries left by the round before, so that exactly one entry, or
        // none, belongs to this admission.
        static_cast<void>(logs.incoming().flush());
        AWorkMsg work;
        work.Header = c.header;
        work.UniqueId = "uid-new";
        work.Size = 5000;
        // Starts as true so that a refusal can be seen to clear it.
        work.Visible = true;
        const bool admitted =
            AddToQuarantine(context, work, 0, admittedLog, c.safeDelete, c.byUser, kNow);
        EXPECT_EQ(admitted, c.admitted);
        // A refused message is marked for deletion, an admitted one is not: the caller acts on
        // these marks as well as on the return value.
        EXPECT_EQ(work.Delete, !c.admitted);
        const auto records = list.snapshot();
        // A refusal must leave the list as it was, and an admission adds one record at its end,
        // which is why back() is the new one below.
        ASSERT_EQ(records.size(), c.earlier.size() + (c.admitted ? 1 : 0));
        const auto queued = logs.incoming().queued();
        if (c.logText.empty()) {
            EXPECT_TRUE(queued.empty());
        } else {
            ASSERT_EQ(queued.size(), 1U);
            EXPECT_EQ(queued[0].text, c.logText);
            EXPECT_EQ(queued[0].importance, static_cast<std::int32_t>(c.importance));
        }
        if (!c.admitted) {
            EXPECT_FALSE(work.Visible);
            EXPECT_FALSE(work.Held);
            continue;
        }
        const AKarantinMsg& added = records.back();
        EXPECT_EQ(added.MsgState, c.state);
        // Admission changes memory and leaves quarantine.dat to a later flush, which finds the
        // record by this flag.
        EXPECT_TRUE(added.Appended);
        EXPECT_TRUE(list.changed());
        EXPECT_EQ(added.KarantinLifeTime, c.safeDelete ? 3 : 30);
        for (const auto& earlier : c.earlier) {
            // The provisional number of the new record must not collide with an existing one, or
            // an in-place write could hit the wrong slot.
            EXPECT_NE(added.Recno, earlier.Recno);
        }
    }
}

// The admissions of a check follow one another while other code changes the records
// between them: each admission goes by the records as they are at its own time,
// including those the admissions before it appended.
TEST_F(QuarantineTest, EachAdmissionGoesByTheRecordsAsTheyAreThen) {
    const auto admit = [&](const std::string& from, const std::string& uniqueId) {
        AWorkMsg work;
        work.Header = "From: " + from + "\r\n";
        work.UniqueId = uniqueId;
        return AddToQuarantine(context, work, 0, "log", false, false, kNow);
    };
    struct Case {
        const char* name;
        // Changes Joe's earlier record, given by a pointer taken before the first
        // admission (room reserved, so it stays valid) or through the records.
        std::function<void(AKarantinMsg& joe)> change;
        bool admitted;
        char state;
    };
    // Joe's record starts in state '1', which would put his next message off. Changing it to '3'
    // or removing it gives '0', and '4' refuses the message, where the 0 given as state is a
    // filler. The result follows the change whether it was made through the saved pointer or
    // through the records.
    const std::vector<Case> cases = {
        {"nothing changed", nullptr, true, '5'},
        {"released, through the records",
         [&](AKarantinMsg&) { list.records().front().MsgState = '3'; }, true, '0'},
        {"to be deleted, through the pointer and marked changed",
         [&](AKarantinMsg& joe) {
             joe.MsgState = '4';
             joe.Modified = true;
             list.setChanged(true);
         },
         false, 0},
        {"removed, through the records",
         [&](AKarantinMsg&) { list.records().front().Deleted = '1'; }, true, '0'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fill({record(1, "1234", '1')});
        AKarantinMsg* joe = nullptr;
        {
            const auto guard = list.lock();
            // Ann's admission appends to this vector. The reserved room prevents a reallocation,
            // which would leave the pointer to Joe dangling.
            list.records().reserve(8);
            joe = &list.records().front();
        }
        // Comes before the change on purpose: an admission that remembered the records from this
        // call would decide Joe's case by his old state.
        ASSERT_TRUE(admit("ann@example.org", "uid-ann"));
        if (c.change) {
            // The guard covers just the change, so the admission that follows finds the lock free.
            const auto guard = list.lock();
            c.change(*joe);
        }
        ASSERT_EQ(admit("joe@example.org", "uid-joe"), c.admitted);
        if (c.admitted) {
            EXPECT_EQ(list.snapshot().back().MsgState, c.state);
        }
    }

    // Ann's record appended above holds her challenge: her next message waits.
    ASSERT_TRUE(admit("ann@example.org", "uid-ann-2"));
    EXPECT_EQ(list.snapshot().back().MsgState, '5');
}

// Ids drawn for a new record are tested against the records appended just before it.
TEST_F(QuarantineTest, IdsOfTheRecordAppendedBeforeAreTaken) {
    // The first record's names and ids; the second's names, the same two ids again,
    // then the id and the Message-Id drawn anew.
    random.queued = {11, 22, 33, 44, 42, 1, 2,  3, 4, 12, 23, 34,
                     45, 42, 1,  2,  3,  4, 43, 5, 6, 7,  8};
    for (const std::string uniqueId : {"uid-1", "uid-2"}) {
        AWorkMsg work;
        // The address contains the UniqueId, so the two messages come from different senders and
        // neither is held back by the other.
        work.Header = "From: joe" + uniqueId + "@example.org\r\n";
        work.UniqueId = uniqueId;
        ASSERT_TRUE(AddToQuarantine(context, work, 0, "log", false, false, kNow));
    }
    const auto records = list.snapshot();
    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(records[0].ChallengeId, "TMP000042");
    EXPECT_EQ(records[1].ChallengeId, "TMP000043");
    EXPECT_EQ(records[0].ChallengeMessageId, "<1-2-3-4-1234me@home.org>");
    EXPECT_EQ(records[1].ChallengeMessageId, "<5-6-7-8-1234me@home.org>");
}

TEST_F(QuarantineTest, AdmittedRecordFields) {
    // Eight numbers for nine draws: the last part of the Message-Id comes from the counter, which
    // explains the 100 expected below. The id number is padded with zeros to six digits, so 42
    // gives TMP000042.
    random.queued = {11, 22, 33, 44, 42, 1, 2, 3};
    AWorkMsg work;
    // The header ends without a line end, and From and Reply-To differ, so each address field of
    // the record shows its source.
    work.Header = "From: Joe <joe@example.org>\r\nReply-To: <lists@example.org>\r\nSubject: x";
    work.UniqueId = " uid\twith\r\nbreaks ";
    work.Size = 4321;
    ASSERT_TRUE(AddToQuarantine(context, work, 0, "log", false, false, kNow));
    const AKarantinMsg r = list.snapshot().back();
    EXPECT_EQ(r.AccountId, "1234");
    EXPECT_EQ(r.FileName, "msg1234_11_22.eml");
    EXPECT_EQ(r.ChallengeFileName, "chl1234_33_44.eml");
    EXPECT_TRUE(data.exists("quarantine/" + r.ChallengeFileName));
    // The stored file gets the missing line end and then the empty line that closes a header,
    // hence two pairs are added here.
    EXPECT_EQ(data.read("quarantine/" + r.FileName), work.Header.str() + "\r\n\r\n");
    // Blanks at both ends are trimmed, the tab becomes a blank and \r\n becomes two, so the id
    // read back from a slot equals the one in memory. Later searches compare it exactly.
    EXPECT_EQ(r.UniqueId, "uid with  breaks");
    EXPECT_EQ(r.ChallengeId, "TMP000042");
    EXPECT_EQ(r.ChallengeMessageId, "<1-2-3-100-1234me@home.org>");
    EXPECT_EQ(r.SenderAddress, "joe@example.org");
    EXPECT_EQ(r.ReplyAddress, "lists@example.org");
    EXPECT_EQ(r.MessageSize, 4321);
    EXPECT_EQ(r.KarantinDate, kNow);
    EXPECT_EQ(r.ChallengeSent, '0');
    EXPECT_EQ(r.ChellengeSentDate, 0);

    AWorkMsg replyOnly;
    // With Reply-To alone, that address serves as sender too, and the display name is dropped.
    // Index 1 leads to AccountId 5678.
    replyOnly.Header = "Reply-To: Answer <answer@example.net>\r\n";
    ASSERT_TRUE(AddToQuarantine(context, replyOnly, 1, "log", false, false, kNow));
    const AKarantinMsg second = list.snapshot().back();
    EXPECT_EQ(second.AccountId, "5678");
    EXPECT_EQ(second.SenderAddress, "answer@example.net");
    EXPECT_EQ(second.ReplyAddress, "answer@example.net");
}

// The challenge quotes the header file as it was stored (line ends and the empty line
// completed), whether it took the text just written or read the file.
TEST_F(QuarantineTest, TheChallengeQuotesTheStoredHeaderFile) {
    // Set after the context was built, together with a plain text type and a fixed template, so
    // that the expected text can be written out literally.
    options.challenge.IncludeHeaders = true;
    options.challenge.ChallengeContentType = "text/plain";
    options.challenge.Template = "Answer, please.\r\n";
    const std::string quoted =
        "== Header of your message: ==\r\nFrom: Joe <joe@example.org>\r\nSubject: x\r\n";
    struct Case {
        const char* name;
        std::string header;
    };
    // Both headers end up as the same stored text: the first gets its missing line end, the second
    // has its single \n turned into \r\n. One quoted text therefore fits both.
    const std::vector<Case> cases = {
        {"last line without its end", "From: Joe <joe@example.org>\r\nSubject: x"},
        {"bare line feeds", "From: Joe <joe@example.org>\nSubject: x\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AWorkMsg work;
        work.Header = c.header;
        work.UniqueId = std::string("uid-") + c.name;
        // In the second round Joe already has a record in state '0', so this message is put off,
        // and its challenge file is written all the same.
        ASSERT_TRUE(AddToQuarantine(context, work, 0, "log", false, false, kNow));
        const AKarantinMsg r = list.snapshot().back();
        const std::string challenge = data.read("quarantine/" + r.ChallengeFileName);
        EXPECT_NE(challenge.find("Answer, please.\r\n\r\n" + quoted), std::string::npos)
            << challenge;
        // What the message sent later is made of: the file read back gives the same.
        AKarantinMsg again = r;
        again.ChallengeFileName = "chl1234_again.eml";
        const ChallengeEnvironment environment{data.dir(), options, accounts, &ui};
        ASSERT_TRUE(ComposeChallenge(environment, c.header, 0, again));
        const std::string reread = data.read("quarantine/chl1234_again.eml");
        // Cuts off the challenge's own header and compares from the first empty line on. A text
        // without an empty line makes substr throw, which gtest reports as a failure.
        const auto body = [](const std::string& text) {
            return text.substr(text.find("\r\n\r\n"));
        };
        EXPECT_EQ(body(reread), body(challenge));
    }
}

TEST_F(QuarantineTest, ChallengeMessageIdIsDrawnAgainWhileTaken) {
    // The earlier record belongs to another account and is already released, yet its Message-Id
    // still counts as taken: uniqueness holds across accounts and states.
    AKarantinMsg earlier = record(1, "5678", '3', "other@example.org");
    earlier.ChallengeMessageId = "<1-2-3-4-1234me@home.org>";
    fill({earlier});
    // After the names and the id 42 the draw gives 1-2-3-4, which is taken, and then 5-6-7-8. The
    // id is not drawn again, as it was free.
    random.queued = {11, 22, 33, 44, 42, 1, 2, 3, 4, 5, 6, 7, 8};
    AWorkMsg work;
    work.Header = "From: joe@example.org\r\n";
    ASSERT_TRUE(AddToQuarantine(context, work, 0, "log", false, false, kNow));
    EXPECT_EQ(list.snapshot().back().ChallengeMessageId, "<5-6-7-8-1234me@home.org>");
}

// An answer releases the first live record with its token: a second held message with
// the same token would be released by the wrong sender's answer.
TEST_F(QuarantineTest, ChallengeIdIsDrawnAgainWhileALiveRecordHasIt) {
    // Another sender keeps this record from influencing the state of the new message, so the token
    // alone is at stake.
    AKarantinMsg held = record(1, "1234", '1', "other@example.org");
    held.ChallengeId = "TMP000042";
    AKarantinMsg gone = record(2, "1234", '1', "gone@example.org");
    gone.ChallengeId = "TMP000043";
    gone.Deleted = '1';
    fill({held, gone});
    // Header file name, challenge file name, the taken id, a Message-Id, then the draws
    // again: the taken id once more, and the id of the deleted record, which is free.
    random.queued = {11, 22, 33, 44, 42, 1, 2, 3, 4, 42, 43};
    AWorkMsg work;
    work.Header = "From: joe@example.org\r\n";
    ASSERT_TRUE(AddToQuarantine(context, work, 0, "log", false, false, kNow));
    EXPECT_EQ(list.snapshot().back().ChallengeId, "TMP000043");
}

TEST_F(QuarantineTest, ConcurrentAdmissionsGetTheirOwnFilesAndSlots) {
    // Uses the system's random source, because SequenceRandom changes its queue and counter
    // without a lock and two threads would share it.
    QuarantineContext shared{list,     view, blocks, data.dir(),    options,
                             accounts, logs, ui,     systemRandom()};
    constexpr int kPerThread = 20;
    const auto admit = [&](int accountIndex) {
        for (int i = 0; i < kPerThread; ++i) {
            AWorkMsg work;
            // Both threads use the same sender addresses but different accounts, so neither
            // thread's records count as earlier ones for the other.
            work.Header = "From: s" + std::to_string(i) + "@example.org\r\n";
            work.UniqueId = std::to_string(accountIndex) + "-" + std::to_string(i);
            // The result is not checked inside the thread; a refused admission would show in the
            // record count below.
            AddToQuarantine(shared, work, accountIndex, "log", false, false, kNow);
        }
    };
    std::thread first(admit, 0);
    std::thread second(admit, 1);
    // Both threads use locals of this test by reference, so they are joined before the flush reads
    // the list and before those locals end.
    first.join();
    second.join();
    ASSERT_TRUE(FlushQuarantine(list, data.dir(), ui));

    const auto records = list.snapshot();
    ASSERT_EQ(records.size(), 2U * kPerThread);
    std::set<std::string> names;
    std::set<std::int32_t> slots;
    for (const auto& r : records) {
        names.insert(r.FileName);
        names.insert(r.ChallengeFileName);
        slots.insert(r.Recno);
    }
    // Two names per record make 80 for 40 records. A set drops duplicates, so a smaller size means
    // that two records share a file.
    EXPECT_EQ(names.size(), 4U * kPerThread);
    // After the flush each record must own its slot. Together with the file size of 40 slots this
    // rules out both overwritten slots and gaps.
    EXPECT_EQ(slots.size(), 2U * kPerThread);
    EXPECT_EQ(fs::file_size(data.path("quarantine.dat")), 2U * kPerThread * kQuarantineSlotSize);
}

TEST_F(QuarantineTest, HeaderFileNeverReplacesAnExistingFile) {
    data.write("quarantine/msg1234_1_2.eml", "kept");
    // The first two pairs both name the existing file, and the third comes from the counter. The
    // name is thus drawn again as often as needed.
    random.queued = {1, 2, 1, 2};
    AWorkMsg work;
    work.Header = "From: joe@example.org\r\n";
    ASSERT_TRUE(AddToQuarantine(context, work, 0, "log", false, false, kNow));
    EXPECT_EQ(data.read("quarantine/msg1234_1_2.eml"), "kept");
    const AKarantinMsg r = list.snapshot().back();
    EXPECT_NE(r.FileName, "msg1234_1_2.eml");
    // This header already ends its line, so just the closing empty line is added.
    EXPECT_EQ(data.read("quarantine/" + r.FileName), work.Header.str() + "\r\n");
}

TEST_F(QuarantineTest, MissingFolderLeavesFileNameEmpty) {
    // Without the folder the header file cannot be written. The message is admitted anyway, and
    // the empty FileName records that there is no stored header.
    fs::remove_all(data.dir().quarantine());
    AWorkMsg work;
    work.Header = "From: joe@example.org\r\n";
    ASSERT_TRUE(AddToQuarantine(context, work, 0, "log", false, false, kNow));
    EXPECT_TRUE(list.snapshot().back().FileName.empty());
}

TEST_F(QuarantineTest, RemoveAccountQuarantineDropsOnlyThatAccount) {
    std::vector<AKarantinMsg> records = {record(1, "1234", '1'), record(2, "5678", '0'),
                                         record(3, "1234", '5')};
    // Real files for all three records let the test tell removed files from kept ones by account.
    for (const auto& r : records) {
        data.write("quarantine/" + r.FileName, "From: joe@example.org\r\n\r\n");
        data.write("quarantine/" + r.ChallengeFileName, "challenge");
    }
    // The list is loaded from a file instead of filled, because the removal must also reach the
    // slots on disk.
    data.write("quarantine.dat", slotsOf(records));
    ASSERT_TRUE(LoadQuarantine(context));
    ASSERT_EQ(view.snapshot().size(), 3U);

    RemoveAccountQuarantine(context, "1234");

    EXPECT_TRUE(ui.messages().empty());
    for (const auto& r : records) {
        SCOPED_TRACE(r.Recno);
        const bool gone = r.AccountId == "1234";
        EXPECT_EQ(data.exists("quarantine/" + r.FileName), !gone);
        EXPECT_EQ(data.exists("quarantine/" + r.ChallengeFileName), !gone);
    }
    // The account's two records had four files, and two of them end up in the trash folder.
    std::size_t trashFiles = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(data.dir().trash())) {
        ++trashFiles;
    }
    EXPECT_EQ(trashFiles, 2U);
    ASSERT_EQ(view.snapshot().size(), 1U);
    EXPECT_EQ(view.snapshot()[0].Recno, 2);

    // No flush comes before this load, so the removal itself must have freed the slots in the
    // file.
    ASSERT_TRUE(LoadQuarantine(context));
    const auto left = list.snapshot();
    ASSERT_EQ(left.size(), 1U);
    EXPECT_EQ(left[0].AccountId, "5678");
}

TEST_F(QuarantineTest, CleanQuarantineFolderRepairsRecordsAndRemovesStrays) {
    // Each record stands for one outcome: an account that no longer exists, a header file that is
    // missing, and a record that is complete and must stay untouched.
    AKarantinMsg unknownAccount = record(1, "9999", '1');
    AKarantinMsg missingHeader = record(2, "1234", '1');
    AKarantinMsg whole = record(3, "5678", '0');
    for (const auto* r : {&unknownAccount, &whole}) {
        data.write("quarantine/" + r->FileName, "From: joe@example.org\r\n\r\n");
        data.write("quarantine/" + r->ChallengeFileName, "challenge");
    }
    data.write("quarantine/" + missingHeader.ChallengeFileName, "challenge");
    // Both names have the form of quarantine files but no record names them. The one in capitals
    // shows that the form is recognised regardless of case.
    const std::vector<std::string> strays = {"msg1234_7_7.eml", "CHL5678_1_1.EML"};
    // Each of these fails the form in one respect, by prefix, by extension or by both, so the
    // cleaning leaves them alone even though no record names them.
    const std::vector<std::string> others = {"notes.txt", "msg1234_7_7.txt", "other.eml"};
    for (const auto& name : strays) {
        data.write("quarantine/" + name, "stray");
    }
    for (const auto& name : others) {
        data.write("quarantine/" + name, "keep");
    }
    data.write("quarantine.dat", slotsOf({unknownAccount, missingHeader, whole}));
    ASSERT_TRUE(LoadQuarantine(context));

    CleanQuarantineFolder(context);

    for (const auto& name : strays) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(data.exists("quarantine/" + name));
    }
    for (const auto& name : others) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(data.exists("quarantine/" + name));
    }
    EXPECT_FALSE(data.exists("quarantine/" + unknownAccount.FileName));
    EXPECT_FALSE(data.exists("quarantine/" + unknownAccount.ChallengeFileName));
    EXPECT_TRUE(data.exists("quarantine/" + whole.FileName));
    EXPECT_TRUE(data.exists("quarantine/" + whole.ChallengeFileName));
    // A missing header costs the record its FileName and nothing else: the record and its
    // challenge file are kept.
    EXPECT_TRUE(data.exists("quarantine/" + missingHeader.ChallengeFileName));
    // The repairs are already on disk when the call returns, so no later flush is needed for them.
    EXPECT_FALSE(list.changed());

    ASSERT_TRUE(LoadQuarantine(context));
    const auto loaded = list.snapshot();
    ASSERT_EQ(loaded.size(), 2U);
    // Records are recognised by UniqueId and file name here, since a reload may give them other
    // slot numbers.
    EXPECT_EQ(loaded[0].UniqueId, missingHeader.UniqueId);
    EXPECT_TRUE(loaded[0].FileName.empty());
    EXPECT_EQ(loaded[1].FileName, whole.FileName);
}

TEST_F(QuarantineTest, ShowQuarantineMirrorsTheListAndTellsListeners) {
    AKarantinMsg first = record(1, "1234", '1');
    // 1536 is one and a half times 1024, and the row is expected to show 2, so the part of a unit
    // is not cut off.
    first.MessageSize = 1536;
    AKarantinMsg second = record(2, "5678", 'D');
    second.KarantinLifeTime = 3;
    // The header has an encoded name, a folded subject with tabs, and a line in the body that
    // looks like a From field. Reading must stop at the empty line, or that line could replace the
    // sender.
    data.write("quarantine/" + first.FileName,
               "From: =?UTF-8?B?0J/RkdGC0YA=?= <p@example.org>\r\nTo: me@home.org\r\n"
               "Subject: long\r\n\tline\twith tab\r\n\r\nFrom: body@example.org\r\n");
    fill({first, second});
    std::vector<QuarantineViewChange> changes;
    // The listener stores copies in a vector declared before the subscription, so the vector
    // outlives it.
    auto subscription =
        view.subscribe([&](const QuarantineViewChange& change) { changes.push_back(change); });

    ShowQuarantine(context, true);
    auto rows = view.snapshot();
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0].AccountName, "Home");
    EXPECT_EQ(rows[0].MsgStateText, "Waiting for responce");
    EXPECT_EQ(rows[0].KarantinMsgSize, 2);
    EXPECT_EQ(rows[0].KarantinFrom, "Пётр <p@example.org>");
    EXPECT_EQ(rows[0].KarantinTo, "me@home.org");
    // The line end and both tabs are dropped from the subject without a blank in their place,
    // which joins "long", "line" and "with".
    EXPECT_EQ(rows[0].KarantinSubject, "longlinewith tab");
    EXPECT_FALSE(rows[0].ShouldReadFile);
    EXPECT_EQ(rows[1].AccountName, "Work");
    // The date follows from the record: quarantined at kNow with a life time of 3 days.
    EXPECT_EQ(rows[1].WillBeDeletedDate, kNow + 3);
    // No header file was written for the second record. Its row appears all the same, with an
    // empty sender.
    EXPECT_EQ(rows[1].KarantinFrom, "");
    // Two new rows arrive in one notification, not in one per row.
    ASSERT_EQ(changes.size(), 1U);
    EXPECT_EQ(changes[0].posted.size(), 2U);

    {
        const auto guard = list.lock();
        // One record changes and the other is removed, so a single refresh has to report both
        // kinds of change together.
        SetQuarantineState(list, list.records()[0], '3');
        list.records()[1].Deleted = '1';
    }
    ShowQuarantine(context, true);
    rows = view.snapshot();
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].MsgState, '3');
    EXPECT_EQ(rows[0].MsgStateText, "Will be delivered");
    // The texts taken from the header stay in the row when just the state changes.
    EXPECT_EQ(rows[0].KarantinFrom, "Пётр <p@example.org>");
    ASSERT_EQ(changes.size(), 2U);
    EXPECT_EQ(changes[1].removedRecnos, std::vector<std::int32_t>{2});
    // Rows that did not change are left out of the notification; here the changed one is the sole
    // row left.
    ASSERT_EQ(changes[1].posted.size(), 1U);
    EXPECT_EQ(changes[1].posted[0].MsgState, '3');

    // Nothing changed since: the listeners hear nothing and the rows stay.
    ShowQuarantine(context, true);
    EXPECT_EQ(changes.size(), 2U);
    EXPECT_EQ(view.snapshot(), rows);

    // Ends the subscription, after which a further refresh must not reach the listener.
    subscription.reset();
    ShowQuarantine(context, true);
    EXPECT_EQ(changes.size(), 2U);
}

}  // namespace
}  // namespace kestrova
