/*
 * Keeps text records in a file of equal-sized slots, so that one record can be replaced or freed
 * by a write at a computed offset without touching the others. Loading may compact the file, which
 * changes slot numbers, so later writes must use the numbers that load() returned. No descriptor
 * or slot table is held between calls: the path is opened anew and the slot count comes from the
 * current file size. Writes in place are durable only after flush(), while a full rewrite goes
 * through a temporary file and a rename.
 */
#include "platform/slot_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_io.h"

namespace kestrova {
namespace {

constexpr unsigned kSlotFileMode = 0600;

std::string_view trimPadding(std::string_view text) {
    // A slot extended by a later append may hold zero bytes where a short last slot ended.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) {
        text.remove_suffix(1);
    }
    return text;
}

// Syncing the directory is what makes a rename in it durable. A bare file name has an empty parent
// path, hence the "." below.
bool syncDirectoryOf(const std::filesystem::path& file) {
    const auto directory = file.parent_path();
    const int fd =
        ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

// A size of 0 becomes 1, because the size is the divisor in slotCount() and the loop step in
// load().
SlotFile::SlotFile(std::filesystem::path file, std::size_t slotSize)
    : m_file(std::move(file)), m_slotSize(slotSize == 0 ? 1 : slotSize) {}

SlotFile::LoadResult SlotFile::load() {
    LoadResult result;
    struct stat info {};
    if (::stat(m_file.c_str(), &info) != 0 && errno == ENOENT) {
        result.opened = true;
        return result;
    }
    const auto content = readWholeFile(m_file);
    if (!content) {
        result.error = "Can't read file " + m_file.string() + ": " + std::strerror(errno);
        return result;
    }
    result.opened = true;

    const std::string_view bytes = *content;
    std::size_t slotsRead = 0;
    std::size_t freeSlots = 0;
    // With 512-byte slots, 1100 bytes are read at offsets 0, 512 and 1024. The last piece has 76
    // bytes and still counts, so the numbering agrees with slotCount().
    for (std::size_t offset = 0; offset < bytes.size(); offset += m_slotSize) {
        ++slotsRead;
        const std::string_view text = trimPadding(bytes.substr(offset, m_slotSize));
        if (text.empty() || text.front() == '1') {
            ++freeSlots;
            continue;
        }
        result.live.push_back({static_cast<int>(slotsRead), std::string(text)});
    }

    // Two free slots of six give 6 >= 6 and a rewrite; two of seven give 6 < 7 and the file stays
    // as it is.
    if (freeSlots > 0 && freeSlots * 3 >= slotsRead) {
        std::vector<std::string> texts;
        texts.reserve(result.live.size());
        for (const auto& slot : result.live) {
            texts.push_back(slot.text);
        }
        // Renumber only when the file really has the new layout; otherwise the old
        // slot numbers stay right for writes in place.
        if (rewriteAll(texts)) {
            result.rewritten = true;
            int recno = 0;
            for (auto& slot : result.live) {
                slot.recno = ++recno;
            }
        } else {
            result.error = "Can't write file " + m_file.string();
        }
    }
    return result;
}

std::string SlotFile::formatSlot(std::string_view text) const {
    std::string slot(cutUtf8(text, m_slotSize));
    slot.resize(m_slotSize, ' ');
    return slot;
}

bool SlotFile::writeSlot(int recno, std::string_view text) {
    // One past the last slot is allowed and extends the file; anything further would leave a gap
    // of blank slots.
    if (recno < 1 || recno > slotCount() + 1) {
        return false;
    }
    return writeAt(static_cast<std::size_t>(recno - 1) * m_slotSize, formatSlot(text));
}

bool SlotFile::freeSlot(int recno) {
    if (recno < 1 || recno > slotCount()) {
        return false;
    }
    // Only the first byte changes, so the rest of the old record stays in the file until the slot
    // is overwritten or the file is compacted.
    return writeAt(static_cast<std::size_t>(recno - 1) * m_slotSize, "1");
}

std::optional<int> SlotFile::append(std::string_view text) {
    // A short last slot counts as whole, so the new record starts on a slot boundary: 1100 bytes
    // with 512-byte slots give recno 4 at offset 1536.
    const int recno = slotCount() + 1;
    if (!writeAt(static_cast<std::size_t>(recno - 1) * m_slotSize, formatSlot(text))) {
        return std::nullopt;
    }
    return recno;
}

bool SlotFile::flush() {
    const int fd = ::open(m_file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT;  // nothing written yet
    }
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool SlotFile::rewriteAll(const std::vector<std::string>& texts) {
    std::string content;
    content.reserve(texts.size() * m_slotSize);
    for (const auto& text : texts) {
        content += formatSlot(text);
    }
    auto temporary = m_file;
    temporary += ".tmp";
    ::unlink(temporary.c_str());
    if (!writeWholeFile(temporary, content, kSlotFileMode)) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename swaps the complete new file in at one stroke; until then a failure leaves the old
    // file untouched.
    if (storageRefusal(StorageStep::Rename) != 0 ||
        ::rename(temporary.c_str(), m_file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The new layout is already in place here, so the result is true whatever the sync returns,
    // and load() has to renumber.
    syncDirectoryOf(m_file);
    return true;
}

int SlotFile::slotCount() const {
    struct stat info {};
    if (::stat(m_file.c_str(), &info) != 0) {
        return 0;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    return static_cast<int>((size + m_slotSize - 1) / m_slotSize);
}

bool SlotFile::writeAt(std::size_t offset, std::string_view bytes) {
    if (storageRefusal() != 0) {
        return false;
    }
    // Opened without O_TRUNC, since the other slots must survive the write.
    const int fd = ::open(m_file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, kSlotFileMode);
    if (fd < 0) {
        return false;
    }
    struct stat before {};
    const bool sized = ::fstat(fd, &before) == 0;
    const bool ok = writeAllAt(fd, bytes, offset);
    // A slot cut short by a full disk would load as a record of its own: the file goes
    // back to its old length.
    if (!ok && sized && ::ftruncate(fd, before.st_size) != 0) {
        ::close(fd);
        return false;
    }
    // close() stands first so that it runs even after a failed write; an error from it also fails
    // the call.
    return ::close(fd) == 0 && ok;
}

}  // namespace kestrova
