#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// A file of fixed-size slots (quarantine.dat 512, SentAddress.dat 256, Candidates.dat 512):
// one record per slot as text padded with spaces, no line ends, no header. The first
// character is '0' for a live record and '1' for a free one; slot k begins at byte
// (k - 1) * size and k is the record's Recno.
class SlotFile {
  public:
    struct Slot {
        int recno = 0;     // 1-based slot number after any renumbering
        std::string text;  // the slot's text with the trailing padding removed
    };

    struct LoadResult {
        bool opened = false;     // false: the file exists but could not be read
        bool rewritten = false;  // free slots were a third or more: file rewritten, renumbered
        std::vector<Slot> live;  // live slots in file order
        std::string error;
    };

    SlotFile(std::filesystem::path file, std::size_t slotSize);

    // Reads every slot. Free slots (and wholly blank ones) are dropped; when they are a
    // third or more of the slots read, the file is rewritten with only the live ones and
    // they are renumbered 1..n. When that rewrite fails the file and the slot numbers
    // stay as they were and error says why. A missing file loads as empty. A short last
    // slot counts as read.
    LoadResult load();

    // Formats a record into one slot: cut to the slot size on a UTF-8 boundary and
    // padded with spaces.
    std::string formatSlot(std::string_view text) const;

    // Rewrites slot `recno` in place. False when the file cannot be written.
    bool writeSlot(int recno, std::string_view text);
    // Marks slot `recno` free by writing '1' as its first character.
    bool freeSlot(int recno);
    // Appends a record; returns its Recno, or nullopt on a write failure.
    std::optional<int> append(std::string_view text);
    // Makes every write so far durable (fsync).
    bool flush();

    // Writes the whole file anew from `texts` (slot k = texts[k-1]).
    bool rewriteAll(const std::vector<std::string>& texts);

    int slotCount() const;  // slots in the file now
    std::size_t slotSize() const { return m_slotSize; }
    const std::filesystem::path& path() const { return m_file; }

  private:
    bool writeAt(std::size_t offset, std::string_view bytes);

    std::filesystem::path m_file;
    std::size_t m_slotSize;
};

}  // namespace kestrova
