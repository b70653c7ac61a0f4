/*
 * Checks SlotFile, which keeps text records in slots of a fixed size, padded with blanks. The
 * first character marks a slot as live (0) or free (1), and its number, counted from 1, is its
 * place in the file. load() returns the live slots and, once a third or more are free, rewrites
 * the file without them, so slot numbers from before a load may no longer fit. append(),
 * writeSlot() and freeSlot() handle single slots, and rewriteAll() replaces the whole content.
 * Results are compared with the bytes on disk as well as with the returned values.
 */
#include "platform/slot_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file_io.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

constexpr std::size_t kSize = 16;

// Builds the bytes that one slot should have on disk. resize() would also cut a text longer than
// kSize, so callers pass shorter ones.
std::string slot(std::string_view text) {
    std::string padded(text);
    padded.resize(kSize, ' ');
    return padded;
}

class SlotFileTest : public ::testing::Test {
  protected:
    std::filesystem::path file() const { return m_dir.path("quarantine.dat"); }

    test::TempDataDir m_dir;
};

// Slots are written as "0<n>" (live) or "1<n>" (free) from a pattern string.
TEST_F(SlotFileTest, FreeSlotsFromOneThirdOnRewriteTheFile) {
    struct Case {
        const char* pattern;  // one letter per slot: L live, F free
        bool rewritten;
    };
    // The limit itself counts: two free slots of six are exactly a third and cause a rewrite,
    // while one of six (17 %) or one of seven (14 %) does not. Where the free slots lie makes no
    // difference.
    const std::vector<Case> cases = {
        {"LLLL", false},    {"LLLF", false},  // 25 %
        {"LLF", true},      {"LLFLF", true},  // a third, 40 %
        {"LLLLLLF", false}, {"FFFF", true},  {"", false}, {"FLLLLL", false}, {"FLLLLF", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        // Each pattern needs its own directory, because the empty one writes no file and would
        // otherwise load the file of the case before it.
        test::TempDataDir dir;
        const auto path = dir.path("quarantine.dat");
        std::string content;
        std::vector<std::pair<int, std::string>> expectedLive;
        const std::string pattern = c.pattern;
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            // The number in the text is the original place, so a record can still be recognised
            // after a rewrite has renumbered it.
            const std::string text =
                (pattern[i] == 'L' ? "0\tslot" : "1\tslot") + std::to_string(i + 1);
            content += slot(text);
            if (pattern[i] == 'L') {
                expectedLive.emplace_back(static_cast<int>(i + 1), text);
            }
        }
        if (!pattern.empty()) {
            dir.write("quarantine.dat", content);
        }

        SlotFile slots(path, kSize);
        const auto result = slots.load();
        ASSERT_TRUE(result.opened);
        EXPECT_EQ(result.rewritten, c.rewritten);
        ASSERT_EQ(result.live.size(), expectedLive.size());
        std::string expectedFile = c.rewritten ? "" : content;
        for (std::size_t i = 0; i < expectedLive.size(); ++i) {
            // A rewrite closes the gaps: in LLFLF the record from slot 4 becomes number 3. Without
            // one, places stay as they are, so the first live record of FLLLLL keeps number 2.
            const int recno = c.rewritten ? static_cast<int>(i + 1) : expectedLive[i].first;
            EXPECT_EQ(result.live[i].recno, recno);
            EXPECT_EQ(result.live[i].text, expectedLive[i].second);
            if (c.rewritten) {
                expectedFile += slot(expectedLive[i].second);
            }
        }
        EXPECT_EQ(dir.read("quarantine.dat"), expectedFile);
        EXPECT_FALSE(dir.exists("quarantine.dat.tmp"));
    }
}

TEST_F(SlotFileTest, FailedCompactionKeepsFileAndSlotNumbers) {
    // Two of three slots are free, so load() is bound to try a rewrite.
    const std::string content = slot("1\tfree") + slot("0\tlive") + slot("1\tfree");
    m_dir.write("quarantine.dat", content);
    // A directory where the rewrite's temporary file would go makes the rewrite fail.
    std::filesystem::create_directory(m_dir.path("quarantine.dat.tmp"));
    SlotFile slots(file(), kSize);
    const auto result = slots.load();
    EXPECT_TRUE(result.opened);
    EXPECT_FALSE(result.rewritten);
    EXPECT_FALSE(result.error.empty());
    ASSERT_EQ(result.live.size(), 1u);
    // Must stay 2, the place in the unchanged file. With 1, a later writeSlot() would fill the
    // free first slot and leave the record as it was.
    EXPECT_EQ(result.live[0].recno, 2);
    EXPECT_EQ(m_dir.read("quarantine.dat"), content);
}

TEST_F(SlotFileTest, MissingFileLoadsEmpty) {
    SlotFile slots(file(), kSize);
    const auto result = slots.load();
    // A missing file is no error but a file with no slots yet.
    EXPECT_TRUE(result.opened);
    EXPECT_TRUE(result.live.empty());
    EXPECT_EQ(slots.slotCount(), 0);
}

TEST_F(SlotFileTest, ShortLastSlotCountsAsRead) {
    // The second slot has only 8 of its 16 bytes, so the file ends at byte 24.
    m_dir.write("quarantine.dat", slot("0\tfirst") + "0\tcut sh");
    SlotFile slots(file(), kSize);
    const auto result = slots.load();
    ASSERT_EQ(result.live.size(), 2u);
    EXPECT_EQ(result.live[1].recno, 2);
    EXPECT_EQ(result.live[1].text, "0\tcut sh");
    EXPECT_EQ(slots.slotCount(), 2);

    // The next record goes after the short slot, which then reads as it was.
    EXPECT_EQ(slots.append("0\tthird"), 3);
    const auto again = slots.load();
    ASSERT_EQ(again.live.size(), 3u);
    EXPECT_EQ(again.live[1].text, "0\tcut sh");
    EXPECT_EQ(again.live[2].recno, 3);
    EXPECT_EQ(again.live[2].text, "0\tthird");
}

TEST_F(SlotFileTest, WritesInPlaceAppendsAndFrees) {
    SlotFile slots(file(), kSize);
    // No load() comes first: append() creates the file by itself and starts numbering at 1.
    EXPECT_EQ(slots.append("0\ta"), 1);
    EXPECT_EQ(slots.append("0\tb"), 2);
    EXPECT_EQ(slots.append("0\tc"), 3);
    EXPECT_TRUE(slots.writeSlot(2, "0\tB changed"));
    // Freeing changes only the mark in front; the text stays on disk, as the last slot compared
    // below shows.
    EXPECT_TRUE(slots.freeSlot(3));
    EXPECT_TRUE(slots.flush());
    EXPECT_EQ(m_dir.read("quarantine.dat"), slot("0\ta") + slot("0\tB changed") + slot("1\tc"));
    EXPECT_EQ(slots.slotCount(), 3);

    // Slot 0 does not exist, and writing 5 after three slots would leave a hole. Refused calls
    // must not change the count.
    EXPECT_FALSE(slots.writeSlot(0, "0\tx"));
    EXPECT_FALSE(slots.writeSlot(5, "0\tx"));
    EXPECT_FALSE(slots.freeSlot(4));
    EXPECT_EQ(slots.slotCount(), 3);
}

TEST_F(SlotFileTest, FormatCutsOnCharacterBoundaryAndPads) {
    SlotFile slots(file(), 8);
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // In 8-byte slots the first seven bytes of the two-byte case leave room for one more, so the
    // letter is dropped whole and a blank takes its place. The three-byte sign finds two bytes
    // left and gives way to two blanks.
    const std::vector<Case> cases = {
        {"short", "0\tab", "0\tab    "},
        {"exact", "0\tabcdef", "0\tabcdef"},
        {"ASCII too long", "0\tabcdefgh", "0\tabcdef"},
        // "Ж" is two bytes and would straddle the slot end.
        {"two-byte at the end", "0\tabcde\xD0\x96", "0\tabcde "},
        {"three-byte at the end", "0\tabcd\xE2\x82\xAC", "0\tabcd  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string formatted = slots.formatSlot(c.text);
        EXPECT_EQ(formatted, c.expected);
        EXPECT_EQ(formatted.size(), 8u);
    }
}

TEST_F(SlotFileTest, RewriteAllReplacesTheFile) {
    m_dir.write("quarantine.dat", slot("0\told1") + slot("0\told2") + slot("0\told3"));
    SlotFile slots(file(), kSize);
    ASSERT_TRUE(slots.rewriteAll({"0\tnew1"}));
    EXPECT_EQ(m_dir.read("quarantine.dat"), slot("0\tnew1"));
    EXPECT_EQ(slots.slotCount(), 1);
}

// A disk that fills up partway through a new slot: the append fails and the file keeps
// its old length, so no cut slot loads as a record of its own.
TEST_F(SlotFileTest, AppendCutShortByAFullDiskLeavesTheFileAsItWas) {
    struct Case {
        const char* name;
        StorageFault fault;
    };
    const std::vector<Case> cases = {
        {"full", {StorageFault::Kind::Full, 0}},
        {"full after 5 bytes", {StorageFault::Kind::Full, 5}},
        {"read-only", {StorageFault::Kind::ReadOnly, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlotFile slots(file(), kSize);
        // Sets the file back to one slot, since the cases share a directory and the previous one
        // ended with two.
        ASSERT_TRUE(slots.rewriteAll({"0first"}));
        {
            // The fault lasts only for this block, because the append after it has to succeed.
            const StorageFaultGuard guard(c.fault);
            EXPECT_FALSE(slots.append("0second"));
        }
        EXPECT_EQ(m_dir.read("quarantine.dat"), slot("0first"));
        // Number 2 shows that the failed append used up no slot. Had its 5 bytes stayed in the
        // file, they would count as a short second slot and this record would become 3.
        EXPECT_EQ(slots.append("0third"), 2);
        const auto loaded = slots.load();
        ASSERT_EQ(loaded.live.size(), 2u);
        EXPECT_EQ(loaded.live[1].text, "0third");
    }
}

}  // namespace
}  // namespace kestrova
