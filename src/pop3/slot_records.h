#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/file_io.h"
#include "platform/slot_file.h"

namespace kestrova {

// What reading the records of a slot file found.
struct SlotRecordsRead {
    bool readOk = true;        // false: the file exists but could not be read
    bool hadBadSlots = false;  // bad slots were kept as free records to write back
    // Free slots were a third or more of the slots read: the caller rewrites the file
    // whole and renumbers its records.
    bool compact = false;
};

// Reads every slot of `file` into `records` (a missing file reads as none). A free slot
// is dropped unread: a bad slot written back as free would otherwise be reported again
// at every start. A slot `parse` refuses is reported through `reportBad` with its number
// and kept as a Modified free record, so the next flush frees it in the file. Records
// need Recno, Deleted, Modified and live().
template <typename Record>
SlotRecordsRead readSlotRecords(const std::filesystem::path& file, std::size_t slotSize,
                                const std::function<std::optional<Record>(std::string_view)>& parse,
                                const std::function<void(std::int32_t recno)>& reportBad,
                                std::vector<Record>& records) {
    SlotRecordsRead result;
    std::error_code missing;
    const bool exists = std::filesystem::exists(file, missing);
    const auto content = exists ? readWholeFile(file) : std::optional<std::string>("");
    if (!content) {
        result.readOk = false;
        return result;
    }
    std::size_t slotsRead = 0;
    std::size_t discarded = 0;
    const std::string_view bytes = *content;
    for (std::size_t offset = 0; offset < bytes.size(); offset += slotSize) {
        ++slotsRead;
        std::string_view text = bytes.substr(offset, slotSize);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) {
            text.remove_suffix(1);
        }
        const auto recno = static_cast<std::int32_t>(slotsRead);
        if (text.empty() || text.front() == '1') {
            ++discarded;
            continue;
        }
        auto record = parse(text);
        if (!record) {
            reportBad(recno);
            Record bad;
            bad.Recno = recno;
            bad.Deleted = '1';
            bad.Modified = true;
            records.push_back(std::move(bad));
            result.hadBadSlots = true;
            continue;
        }
        if (!record->live()) {
            ++discarded;
            continue;
        }
        record->Recno = recno;
        records.push_back(std::move(*record));
    }
    result.compact = slotsRead > 0 && discarded * 3 >= slotsRead;
    return result;
}

// Writes the slot of every record with Modified (in place) or Appended (at the end, which
// gives the record its Recno) and clears both flags; a record whose slot could not be
// written keeps them and is reported through `reportFailed`. The caller opens `slots`
// and flushes it afterwards. True when every slot was written.
template <typename Record>
bool writeChangedSlotRecords(SlotFile& slots, std::vector<Record>& records,
                             std::string (*format)(const Record&),
                             const std::function<void(std::int32_t recno)>& reportFailed) {
    bool allWritten = true;
    for (Record& record : records) {
        if (!record.Modified && !record.Appended) {
            continue;
        }
        bool written = false;
        if (record.Appended) {
            if (const auto recno = slots.append(format(record))) {
                record.Recno = *recno;
                written = true;
            }
        } else {
            written = slots.writeSlot(record.Recno, format(record));
        }
        if (written) {
            record.Modified = false;
            record.Appended = false;
        } else {
            allWritten = false;
            reportFailed(record.Recno);
        }
    }
    return allWritten;
}

}  // namespace kestrova
