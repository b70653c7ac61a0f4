/*
 * Exercises the list of sent messages, kept in a file of fixed-size slots whose fields are
 * separated by TABs. Records are added in memory, written by FlushSentList and read back through a
 * second SentList on the same file, so that the checks cover what is really on disk. Loading can
 * change the file as well: a bad slot is marked deleted, and deleted slots are squeezed out once
 * they make up a third. Expiry days are counted from the fixture's clock, and code that works on
 * records() directly holds lock() while it does.
 */
#include "pop3/sent_list.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/options.h"
#include "core/texts.h"
#include "platform/file_io.h"
#include "platform/user_interface.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

constexpr std::size_t kSlot = kSentSlotSize;

// The deleted mark comes last so that live records can leave it out. Recno is not set here; a
// caller comparing with a loaded record fills it in first.
ASentAddress sentRecord(std::string challengeId, std::string messageId, std::string from,
                        std::string to, char isChallenge, DayNumber expiresOn, char deleted = '0') {
    ASentAddress record;
    record.Deleted = deleted;
    record.ChallengeId = std::move(challengeId);
    record.MessageId = std::move(messageId);
    record.FromAddress = std::move(from);
    record.ToAddress = std::move(to);
    record.IsChallenge = isChallenge;
    record.ExpiresOn = expiresOn;
    return record;
}

TEST(SentRecordTest, SlotRoundTripKeepsEveryField) {
    // 63 letters, then a character of two bytes: a cut at 64 bytes would split it, so only the
    // letters may remain. The message id in the same case has no such character and keeps its full
    // 64 bytes, "<" and 63 letters.
    const std::string longAddress = std::string(63, 'a') + "\xC3\xA9" + "@x.org";
    struct Case {
        const char* name;
        ASentAddress record;
        ASentAddress expected;
    };
    const std::vector<Case> cases{
        {"challenge",
         sentRecord("TMP123456", "<c1@kestrova>", "me@home.net", "ann@x.org", '1', 46045.5),
         sentRecord("TMP123456", "<c1@kestrova>", "me@home.net", "ann@x.org", '1', 46045.5)},
        {"message of the user, whole day",
         sentRecord("", "<m1@home.net>", "me@home.net", "bob@y.org", '0', 46090),
         sentRecord("", "<m1@home.net>", "me@home.net", "bob@y.org", '0', 46090)},
        {"deleted record, empty texts", sentRecord("", "", "", "", '0', 0, '1'),
         sentRecord("", "", "", "", '0', 0, '1')},
        {"too long texts are cut, never inside a UTF-8 character",
         sentRecord("TMP1234567", "<" + std::string(80, 'i') + ">", longAddress, longAddress, '1',
                    46000.125),
         sentRecord("TMP123456", "<" + std::string(63, 'i'), std::string(63, 'a'),
                    std::string(63, 'a'), '1', 46000.125)},
        {"line ends and tabs become blanks",
         sentRecord("TMP\t1", "<a\r\nb>", "me\t@x", "you@y", '0', 46000),
         sentRecord("TMP 1", "<a  b>", "me @x", "you@y", '0', 46000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string slot = formatSentSlot(c.record);
        // Must stop the test: the sizes are unsigned, so a longer slot would make the subtraction
        // below wrap around to a huge padding.
        ASSERT_LE(slot.size(), kSlot);
        const auto parsed = parseSentSlot(slot + std::string(kSlot - slot.size(), ' '));
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, c.expected);
    }
}

TEST(SentRecordTest, ParsesSlotsWrittenByHand) {
    struct Case {
        const char* name;
        std::string slot;
        std::optional<DayNumber> expires;  // nullopt: a bad slot
    };
    // The order is deleted mark, challenge id, message id, from, to, challenge mark, expiry. The
    // text fields may be empty, but the deleted mark and the expiry may not, and the number may
    // use a point or a comma.
    const std::vector<Case> cases{
        {"point separator", "0\tTMP1\t<a>\tme@x\tyou@y\t1\t46000.25\t", 46000.25},
        {"comma separator", "0\tTMP1\t<a>\tme@x\tyou@y\t1\t46000,25\t", 46000.25},
        {"blanks around the number", "0\t\t<a>\t\t\t0\t 46000 \t", 46000},
        {"no TAB at all", "0 TMP1 <a> me@x you@y 1 46000", std::nullopt},
        {"a field missing", "0\tTMP1\t<a>\tme@x\t1\t46000\t", std::nullopt},
        {"nothing after the sixth TAB", "0\tTMP1\t<a>\tme@x\tyou@y\t1\t", std::nullopt},
        {"expiry that does not convert", "0\tTMP1\t<a>\tme@x\tyou@y\t1\tsoon\t", std::nullopt},
        {"empty deleted mark", "\tTMP1\t<a>\tme@x\tyou@y\t1\t46000\t", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parseSentSlot(c.slot);
        // Once this holds, a parsed slot also means that c.expires has a value to read.
        ASSERT_EQ(parsed.has_value(), c.expires.has_value());
        if (parsed) {
            EXPECT_DOUBLE_EQ(parsed->ExpiresOn, *c.expires);
        }
    }
}

class SentListTest : public ::testing::Test {
  protected:
    // The clock reads m_now at each call, so a test moves time on just by assigning to it.
    SentListTest() : m_list(file(), m_options, m_ui, [this] { return m_now.load(); }) {
        m_options.general.SentChallengesLife = 45;
        m_options.general.SentMessagesLife = 90;
    }

    std::filesystem::path file() const { return m_dir.path(std::string(kSentListFileName)); }

    // Lays the slot out without formatSentSlot, so that a mistake there cannot cancel itself out
    // in the load tests. The default expiry of 46100 lies 99.5 days after the fixture's starting
    // time.
    static std::string slot(char deleted, const std::string& messageId, char isChallenge = '0',
                            const std::string& expires = "46100") {
        std::string text = std::string(1, deleted) + "\t\t" + messageId + "\tme@x\tyou@y\t" +
                           isChallenge + "\t" + expires + "\t";
        // Pads with blanks to the full slot, which keeps the following slots at multiples of
        // kSlot. It would also cut a longer text, so ids have to stay short.
        text.resize(kSlot, ' ');
        return text;
    }

    void writeFile(const std::vector<std::string>& slots) const {
        std::string content;
        for (const auto& s : slots) {
            content += s;
        }
        // The stream is a temporary and closes at the end of this statement, so the content is
        // complete before a test loads it.
        std::ofstream(file(), std::ios::binary) << content;
    }

    // A file that cannot be read counts as empty here; tests that care compare the size as well.
    std::string fileContent() const { return readWholeFile(file()).value_or(""); }

    std::vector<std::string> messages() const {
        std::vector<std::string> texts;
        for (const auto& m : m_ui.messages()) {
            texts.push_back(m.text);
        }
        return texts;
    }

    // Goes through snapshot(), which needs no lock() from the caller, unlike records(). Deleted
    // records are left out and the order of the list is kept.
    std::vector<std::string> liveIds() const {
        std::vector<std::string> ids;
        for (const auto& record : m_list.snapshot()) {
            if (record.live()) {
                ids.push_back(record.MessageId);
            }
        }
        return ids;
    }

    test::TempDataDir m_dir;
    Options m_options;
    ScriptedUserInterface m_ui;
    // Atomic because the threads adding records may read the clock at the same time.
    std::atomic<DayNumber> m_now = 46000.5;
    // Declared last: its constructor is given the file path from m_dir as well as the options, the
    // interface and the clock, so those members have to exist first.
    SentList m_list;
};

TEST_F(SentListTest, AddedRecordsSurviveFlushAndLoad) {
    m_list.AddSentRecord("TMP000001", "<c1@k>", "me@home.net", "ann@x.org", true);
    m_list.AddSentRecord("", "<m1@home.net>", "me@home.net", "bob@y.org", false);
    {
        // The block lets go of the lock before the list's own methods are called again.
        auto held = m_list.lock();
        ASSERT_EQ(m_list.records().size(), 2u);
        EXPECT_EQ(m_list.records()[1].Recno, 2);
        // Set on a record that has not been flushed yet, so it has no slot in the file.
        EXPECT_TRUE(m_list.records()[1].Appended);
    }
    EXPECT_TRUE(m_list.changed());
    ASSERT_TRUE(m_list.FlushSentList());
    EXPECT_FALSE(m_list.changed());
    EXPECT_EQ(fileContent().size(), 2 * kSlot);

    // No clock is passed: the expiry days compared below come from the file.
    SentList reread(file(), m_options, m_ui);
    ASSERT_TRUE(reread.LoadSentList());
    const auto records = reread.snapshot();
    ASSERT_EQ(records.size(), 2u);
    // A challenge lives 45 days and a message 90, so from 46000.5 they expire on 46045.5 and
    // 46090.5.
    auto expected = sentRecord("TMP000001", "<c1@k>", "me@home.net", "ann@x.org", '1', 46045.5);
    expected.Recno = 1;
    EXPECT_EQ(records[0], expected);
    EXPECT_EQ(records[1].Recno, 2);
    EXPECT_DOUBLE_EQ(records[1].ExpiresOn, 46090.5);
    EXPECT_TRUE(messages().empty());
}

TEST_F(SentListTest, MissingFileIsAnEmptyList) {
    EXPECT_TRUE(m_list.LoadSentList());
    EXPECT_TRUE(m_list.snapshot().empty());
    EXPECT_TRUE(messages().empty());
}

TEST_F(SentListTest, CompactsWhenAThirdOfTheSlotsAreDeleted) {
    struct Case {
        const char* name;
        std::vector<std::string> slots;
        bool compacted;
        std::vector<std::string> ids;
        std::vector<int> recnos;
    };
    // One deleted slot in three is enough to compact, one in four is not. In the first case <c>
    // moves from slot 3 to slot 2 and its Recno has to follow; in the second the numbers keep the
    // gap at 2.
    const std::vector<Case> cases{
        {"one of three deleted",
         {slot('0', "<a>"), slot('1', "<b>"), slot('0', "<c>")},
         true,
         {"<a>", "<c>"},
         {1, 2}},
        {"one of four deleted",
         {slot('0', "<a>"), slot('1', "<b>"), slot('0', "<c>"), slot('0', "<d>")},
         false,
         {"<a>", "<c>", "<d>"},
         {1, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(c.slots);
        // The same list serves both cases, so loading has to replace whatever the case before left
        // in memory.
        ASSERT_TRUE(m_list.LoadSentList());
        EXPECT_EQ(liveIds(), c.ids);
        std::vector<int> recnos;
        for (const auto& record : m_list.snapshot()) {
            recnos.push_back(record.Recno);
        }
        EXPECT_EQ(recnos, c.recnos);
        EXPECT_EQ(fileContent().size(), (c.compacted ? c.ids.size() : c.slots.size()) * kSlot);
        // Recno must name the record's slot after the load, compacted or not.
        m_list.AddSentRecord("", "<new>", "me@x", "you@y", false);
        {
            auto held = m_list.lock();
            for (auto& record : m_list.records()) {
                // Only <c> counts as modified, and its deleted mark has to land in the slot its
                // Recno names. A wrong number would remove a neighbour instead. <new> is not
                // marked as modified either, yet must still be written, as a record added since
                // the load.
                record.Modified = record.MessageId == "<c>";
                record.Deleted = record.MessageId == "<c>" ? '1' : record.Deleted;
            }
        }
        ASSERT_TRUE(m_list.FlushSentList());
        SentList reread(file(), m_options, m_ui);
        ASSERT_TRUE(reread.LoadSentList());
        std::vector<std::string> expected;
        for (const auto& id : c.ids) {
            if (id != "<c>") {
                expected.push_back(id);
            }
        }
        // Added records go behind the existing slots, so the new one is read back last.
        expected.push_back("<new>");
        std::vector<std::string> got;
        for (const auto& record : reread.snapshot()) {
            got.push_back(record.MessageId);
        }
        EXPECT_EQ(got, expected);
        EXPECT_TRUE(messages().empty());
    }
}

TEST_F(SentListTest, BadSlotIsReportedWithItsNumberAndFreed) {
    // With five slots the freed one stays below a third, so loading does not compact and the slot
    // can be looked at in place.
    writeFile({slot('0', "<a>"), slot('0', "<b>"), std::string(kSlot, 'x'), slot('0', "<d>"),
               slot('0', "<e>")});
    ASSERT_TRUE(m_list.LoadSentList());
    EXPECT_EQ(messages(),
              std::vector<std::string>{std::string(texts::msg::kBadFormatOfSentListFile) + "3"});
    EXPECT_EQ(liveIds(), (std::vector<std::string>{"<a>", "<b>", "<d>", "<e>"}));
    // The load has already written the deleted mark, so nothing is left to flush.
    EXPECT_FALSE(m_list.changed());
    const std::string content = fileContent();
    ASSERT_EQ(content.size(), 5 * kSlot);
    // The third slot starts at 2 * kSlot, and its first byte is the deleted mark. The slot after
    // it must be untouched, which the next check covers.
    EXPECT_EQ(content[2 * kSlot], '1');
    EXPECT_EQ(content.substr(3 * kSlot, kSlot), slot('0', "<d>"));

    // Both lists report to the same interface, so the first report is cleared before checking that
    // the second load is silent.
    m_ui.clear();
    SentList reread(file(), m_options, m_ui);
    ASSERT_TRUE(reread.LoadSentList());
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(reread.snapshot().size(), 4u);
}

TEST_F(SentListTest, UnreadableFileIsReported) {
    // A directory under the file's name exists but cannot be read as a file. That is an error,
    // whereas a missing file is just an empty list.
    std::filesystem::create_directory(file());
    EXPECT_FALSE(m_list.LoadSentList());
    EXPECT_EQ(messages(),
              std::vector<std::string>{std::string(texts::msg::kCantReadQuarantineList) +
                                       "SentAddress.dat"});
    EXPECT_TRUE(m_list.snapshot().empty());
}

TEST_F(SentListTest, UnwritableFileIsReported) {
    // The parent folder does not exist, so neither way of writing can succeed.
    SentList list(m_dir.path("missing-folder") / "SentAddress.dat", m_options, m_ui);
    list.AddSentRecord("", "<a>", "me@x", "you@y", false);
    EXPECT_FALSE(list.FlushSentList());
    // A failed flush keeps the changes pending, so that a later one can still write them.
    EXPECT_TRUE(list.changed());
    EXPECT_FALSE(list.SaveSentList());
    // Each of the two failed calls reports once.
    EXPECT_EQ(messages(), (std::vector<std::string>{std::string(texts::msg::kCantSaveSentList),
                                                    std::string(texts::msg::kCantSaveSentList)}));
}

TEST_F(SentListTest, ChallengesAndMessagesExpireAfterTheirOwnLives) {
    // Made at 46000.5: the challenge expires on 46045.5, the message on 46090.5; each stays
    // through its last day and goes on the first day after it.
    struct Case {
        const char* name;
        DayNumber now;
        std::vector<std::string> live;
    };
    const std::vector<Case> cases{
        {"same day", 46000.9, {"<challenge>", "<message>"}},
        {"challenge's last day, late", 46045.99, {"<challenge>", "<message>"}},
        {"first day after the challenge's life", 46046.0, {"<message>"}},
        {"message's last day", 46090.99, {"<message>"}},
        {"first day after the message's life", 46091.0, {}},
    };
    m_list.AddSentRecord("TMP000001", "<challenge>", "me@x", "ann@x.org", true);
    m_list.AddSentRecord("", "<message>", "me@x", "bob@y.org", false);
    ASSERT_TRUE(m_list.FlushSentList());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one list and run forward in time, each starting from what the one before
        // left, so their order matters.
        m_now = c.now;
        ASSERT_TRUE(m_list.ExpireSentList());
        EXPECT_EQ(liveIds(), c.live);
        // Expiring brings the file up to date by itself; no flush is needed before it is read
        // again.
        EXPECT_FALSE(m_list.changed());
        // Two live records mean that the challenge is still there, since it is the first to go.
        EXPECT_EQ(m_list.FindSentMessage("<challenge>").found, c.live.size() == 2);

        SentList reread(file(), m_options, m_ui);
        ASSERT_TRUE(reread.LoadSentList());
        std::vector<std::string> ids;
        for (const auto& record : reread.snapshot()) {
            ids.push_back(record.MessageId);
        }
        EXPECT_EQ(ids, c.live);
    }
    EXPECT_TRUE(std::filesystem::exists(m_dir.path("SentAddress.bak")));
    EXPECT_TRUE(messages().empty());
}

TEST_F(SentListTest, FindsSentMessagesByTheirExactId) {
    m_list.AddSentRecord("TMP000001", "<gone@k>", "me@x", "old@x.org", true);
    m_list.AddSentRecord("TMP000002", "<c1@k>", "me@x", "ann@x.org", true);
    m_list.AddSentRecord("", "<m1@home>", "me@x", "bob@y.org", false);
    m_list.AddSentRecord("TMP000003", "<c1@k>", "me@x", "second@x.org", true);
    {
        // Marks the first record deleted in memory only; the search has to skip it without any
        // flush in between.
        auto held = m_list.lock();
        m_list.records()[0].Deleted = '1';
    }
    // Gives the search for an empty id a record that it could wrongly match.
    m_list.AddSentRecord("TMP000004", "", "me@x", "blank@x.org", true);

    struct Case {
        const char* name;
        std::string id;
        SentMessageMatch expected;
    };
    const std::vector<Case> cases{
        {"challenge gives its recipient, first record wins", "<c1@k>", {true, true, "ann@x.org"}},
        {"message of the user gives no address", "<m1@home>", {true, false, ""}},
        {"deleted record", "<gone@k>", {}},
        {"letter case differs", "<C1@k>", {}},
        {"without brackets", "c1@k", {}},
        {"blanks around", " <c1@k>", {}},
        {"empty id matches nothing", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto match = m_list.FindSentMessage(c.id);
        EXPECT_EQ(match.found, c.expected.found);
        EXPECT_EQ(match.isChallenge, c.expected.isChallenge);
        EXPECT_EQ(match.address, c.expected.address);
    }
}

// Four threads add 50 records each while a fifth keeps flushing. All 200 must reach the file once,
// in slots numbered without gaps.
TEST_F(SentListTest, ThreadsAddWhileAnotherFlushes) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 50;
    std::atomic<bool> done{false};
    std::thread flusher([&] {
        while (!done) {
            // The result is not checked here; the flush after the threads have ended is the one
            // that has to succeed.
            m_list.FlushSentList();
        }
    });
    std::vector<std::thread> adders;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop goes on changing it while the thread runs.
        adders.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Thread and count together make each id unique, so a lost or doubled record shows
                // in the size of the set below.
                const std::string id = "<" + std::to_string(t) + "." + std::to_string(i) + ">";
                m_list.AddSentRecord("TMP000001", id, "me@x", "you@y", t % 2 == 0);
            }
        });
    }
    for (auto& adder : adders) {
        adder.join();
    }
    // Set only after the adders have ended, so flushing goes on for as long as records arrive. The
    // last flush then writes whatever came after the flusher's final round.
    done = true;
    flusher.join();
    ASSERT_TRUE(m_list.FlushSentList());

    SentList reread(file(), m_options, m_ui);
    ASSERT_TRUE(reread.LoadSentList());
    const auto records = reread.snapshot();
    ASSERT_EQ(records.size(), static_cast<std::size_t>(kThreads * kPerThread));
    std::set<std::string> ids;
    for (std::size_t i = 0; i < records.size(); ++i) {
        ids.insert(records[i].MessageId);
        // The threads mix in no fixed order, so ids are only collected, while the numbers must run
        // from 1 upwards.
        EXPECT_EQ(records[i].Recno, static_cast<int>(i) + 1);
    }
    EXPECT_EQ(ids.size(), records.size());
    EXPECT_EQ(fileContent().size(), records.size() * kSlot);
    EXPECT_TRUE(messages().empty());
}

}  // namespace
}  // namespace kestrova
