/*
 * Keeps the sent-message records in memory and in step with their slot file. The public operations
 * take the lock, do their work through saveLocked (the whole file) or flushLocked (changed slots),
 * collect error texts meanwhile and show them after their own lock is released, so that a dialog
 * does not hold up other threads. The mutex is recursive, so a caller already holding lock() may
 * call them. Adding a record changes memory only; the caller has to flush or save afterwards.
 */
#include "pop3/sent_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <optional>
#include <utility>

#include "core/options.h"
#include "core/texts.h"
#include "platform/file_io.h"
#include "platform/slot_file.h"
#include "platform/user_interface.h"
#include "pop3/slot_records.h"

namespace kestrova {
SentList::SentList(std::filesystem::path file, const Options& options, UserInterface& ui, Clock now)
    : m_file(std::move(file)), m_options(options), m_ui(ui), m_now(std::move(now)) {}

// Returns a copy, which the caller can walk without holding the lock.
std::vector<ASentAddress> SentList::snapshot() const {
    auto held = lock();
    return m_records;
}

bool SentList::changed() const {
    auto held = lock();
    return m_changed;
}

void SentList::setChanged(bool changed) {
    auto held = lock();
    m_changed = changed;
}

void SentList::show(const std::vector<std::string>& messages) const {
    for (const auto& message : messages) {
        m_ui.showError(message);
    }
}

bool SentList::LoadSentList() {
    std::vector<std::string> messages;
    bool readOk = true;
    {
        auto held = lock();
        m_records.clear();
        m_changed = false;

        const SlotRecordsRead read = readSlotRecords<ASentAddress>(
            m_file, kSentSlotSize, parseSentSlot,
            [&messages](std::int32_t recno) {
                messages.push_back(std::string(texts::msg::kBadFormatOfSentListFile) +
                                   std::to_string(recno));
            },
            m_records);
        if (!read.readOk) {
            readOk = false;
            messages.push_back(std::string(texts::msg::kCantReadQuarantineList) +
                               std::string(kSentListFileName));
        }
        m_changed = read.hadBadSlots;
        // Bad slots are written back before any compaction, while the records still have the
        // numbers they were loaded with.
        if (m_changed) {
            flushLocked(messages);
        }
        // Saving packs the records into consecutive slots, so they are renumbered only once it has
        // succeeded: survivors 2, 5 and 6 become 1, 2 and 3. After a failed save the old numbers
        // still go with the old file.
        if (read.compact && saveLocked(messages)) {
            std::int32_t recno = 0;
            for (auto& record : m_records) {
                record.Recno = ++recno;
            }
        }
    }
    show(messages);
    return readOk;
}

bool SentList::SaveSentList() {
    std::vector<std::string> messages;
    bool ok = false;
    {
        auto held = lock();
        ok = saveLocked(messages);
    }
    show(messages);
    return ok;
}

bool SentList::saveLocked(std::vector<std::string>& messages) {
    const SlotFile slots(m_file, kSentSlotSize);
    std::string content;
    content.reserve(m_records.size() * kSentSlotSize);
    for (const auto& record : m_records) {
        content += slots.formatSlot(formatSentSlot(record));
    }
    const auto result = saveFileAtomically(m_file, content, 0600);
    // A failed backup is reported but does not fail the save; `result.ok` alone decides that.
    if (result.backupFailed) {
        messages.push_back(std::string(texts::msg::kListCantCreateBackupCopy) +
                           std::string(kSentListFileName));
    }
    if (!result.ok) {
        messages.push_back(std::string(texts::msg::kCantSaveSentList));
        return false;
    }
    // Every record has just been written, so none is pending. The failure return above skips this,
    // which leaves the marks for a later flush to act on.
    for (auto& record : m_records) {
        record.Modified = false;
        record.Appended = false;
    }
    m_changed = false;
    return true;
}

bool SentList::FlushSentList() {
    std::vector<std::string> messages;
    bool ok = false;
    {
        auto held = lock();
        ok = flushLocked(messages);
    }
    show(messages);
    return ok;
}

bool SentList::flushLocked(std::vector<std::string>& messages) {
    // The descriptor is closed again at once. Opening creates a missing file, accessible to its
    // owner only, and ends the flush before any record is tried when the file cannot be opened for
    // writing.
    const int fd = ::open(m_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        messages.push_back(std::string(texts::msg::kCantSaveSentList));
        return false;
    }
    ::close(fd);

    SlotFile slots(m_file, kSentSlotSize);
    bool allWritten = writeChangedSlotRecords<ASentAddress>(
        slots, m_records, formatSentSlot, [&messages](std::int32_t recno) {
            messages.push_back(std::string(texts::msg::kCantSaveSentListRecord) +
                               std::to_string(recno));
        });
    // Written slots count as saved only if this succeeds too; otherwise the changed mark stays
    // set.
    if (!slots.flush()) {
        allWritten = false;
        messages.push_back(std::string(texts::msg::kCantSaveSentList));
    }
    m_changed = !allWritten;
    return allWritten;
}

bool SentList::ExpireSentList() {
    const DayNumber today = std::floor(m_now());
    std::vector<std::string> messages;
    bool ok = false;
    {
        auto held = lock();
        for (auto& record : m_records) {
            // `today` is a whole day, while ExpiresOn may carry a time of day. A record added at
            // 100.6 with a life of 5 expires on 105.6: it is kept throughout day 105 and marked on
            // day 106.
            if (record.live() && today > record.ExpiresOn) {
                record.Deleted = '1';
                record.Modified = true;
                m_changed = true;
            }
        }
        // Records marked here stay in memory and go into the file as deleted; the next load drops
        // them.
        ok = saveLocked(messages);
    }
    show(messages);
    return ok;
}

void SentList::AddSentRecord(std::string_view challengeId, std::string_view messageId,
                             std::string_view fromAddress, std::string_view toAddress,
                             bool isChallenge) {
    ASentAddress record;
    record.Deleted = '0';
    record.ChallengeId = sentFieldText(challengeId, kSentChallengeIdMax);
    record.MessageId = sentFieldText(messageId, kSentMessageIdMax);
    record.FromAddress = sentFieldText(fromAddress, kSentFromMax);
    record.ToAddress = sentFieldText(toAddress, kSentToMax);
    record.IsChallenge = isChallenge ? '1' : '0';
    const int life =
        isChallenge ? m_options.general.SentChallengesLife : m_options.general.SentMessagesLife;
    record.ExpiresOn = m_now() + life;
    record.Appended = true;
    // The number and the append share one lock, so two threads adding at once cannot get the same
    // Recno.
    auto held = lock();
    record.Recno = static_cast<std::int32_t>(m_records.size()) + 1;
    m_records.push_back(std::move(record));
    m_changed = true;
}

SentMessageMatch SentList::FindSentMessage(std::string_view messageId) const {
    SentMessageMatch match;
    if (messageId.empty()) {
        return match;
    }
    auto held = lock();
    for (const auto& record : m_records) {
        if (record.live() && record.MessageId == messageId) {
            match.found = true;
            match.isChallenge = record.challenge();
            if (match.isChallenge) {
                match.address = record.ToAddress;
            }
            break;
        }
    }
    return match;
}

}  // namespace kestrova
