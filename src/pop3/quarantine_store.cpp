/*
 * Keeps held messages in three places: a list in memory, a file of fixed-size slots and the rows
 * of a view. Changes go to the records first, under the list's lock, and are marked with Modified
 * or Appended; a flush then writes the marked slots and a show pass brings the view in line.
 * Admitting a message writes its header file and composes its challenge before the record joins
 * the list, and relies on an index that survives appends but is rebuilt after other changes.
 * Loading, saving and flushing gather their error texts under the lock and show them after
 * releasing it.
 */
#include "pop3/quarantine_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <set>
#include <thread>
#include <unordered_map>

#include "core/options.h"
#include "core/texts.h"
#include "headers/email_address.h"
#include "headers/encoded_word.h"
#include "headers/header_field.h"
#include "lists/block_list_operations.h"
#include "lists/mail_log.h"
#include "lists/trash.h"
#include "platform/data_directory.h"
#include "platform/file_io.h"
#include "platform/random_source.h"
#include "platform/slot_file.h"
#include "platform/user_interface.h"
#include "pop3/challenge_composer.h"
#include "pop3/pop3_connection_state.h"
#include "pop3/quarantine_files.h"
#include "pop3/quarantine_view.h"

namespace kestrova {

namespace {

namespace fs = std::filesystem;
namespace state = quarantine_state;

// Bounds the redraws of a challenge Message-Id. Each redraw follows one pause, so a run of clashes
// costs at most 5 x 50 = 250 ms, spent while the caller holds the quarantine lock.
constexpr int kNameClashRetries = 5;
constexpr auto kClashPause = std::chrono::milliseconds(50);
// Random parts of header and challenge file names and of ChallengeMessageId: 0..9998.
constexpr std::uint32_t kNameNumberBound = 9999;
// ChallengeId digits: 0..999998.
constexpr std::uint32_t kChallengeIdBound = 999999;

fs::path quarantineFile(const DataDirectory& dir) {
    return dir.file(std::string(kQuarantineFileName));
}

// Strips blanks, tabs, CR and LF from both ends and leaves those inside the text alone. A text of
// nothing but blanks becomes empty, which callers use as the test for "no value".
std::string trimmed(std::string_view text) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// Folds A to Z only, so the result does not depend on the locale and other bytes must match
// exactly. The four-iterator std::equal also compares lengths, so a name never equals its own
// prefix.
bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

std::string fieldAddress(std::string_view header, std::string_view field) {
    return ExtractEmailAddress(GetHeaderField(header, field).value);
}

// The address a challenge and the sender tests go by: Reply-To:, else From:, else
// Sender:, else the bare Reply-To: text.
std::string replyAddressOf(std::string_view header) {
    // The order matters: the first field that yields an address wins. With no address in Reply-To:
    // but one in From:, the loop returns the From: address on its second round.
    for (const std::string_view field : {"REPLY-TO:", "FROM:", "SENDER:"}) {
        std::string address = fieldAddress(header, field);
        if (!address.empty()) {
            return address;
        }
    }
    // Reached when none of the three fields holds an address. Reply-To: text without an address
    // still identifies the sender, so messages carrying the same text can be matched with each
    // other.
    return trimmed(GetHeaderField(header, "REPLY-TO:").value);
}

// From:, else Sender:, else Reply-To: (its address, or its bare text).
std::string senderAddressOf(std::string_view header) {
    for (const std::string_view field : {"FROM:", "SENDER:", "REPLY-TO:"}) {
        std::string address = fieldAddress(header, field);
        if (!address.empty()) {
            return address;
        }
    }
    return trimmed(GetHeaderField(header, "REPLY-TO:").value);
}

// Four random numbers, each followed by a dash, then the account id and its From address with
// nothing between them. Draws of 12, 7, 9981 and 0 give an id that starts with <12-7-9981-0- and
// closes with the angle bracket.
std::string newChallengeMessageId(RandomSource& random, const TypeAccountRecord& account) {
    std::string id = "<";
    for (int i = 0; i < 4; ++i) {
        id += std::to_string(random.below(kNameNumberBound));
        id += '-';
    }
    return id + account.AccountId + account.FromAddress + ">";
}

std::string newChallengeId(RandomSource& random) {
    // Pads to six digits, so the id is always nine characters: a draw of 42 becomes TMP000042. The
    // bound must not let a draw exceed six digits, because the unsigned subtraction in the padding
    // would wrap around.
    std::string digits = std::to_string(random.below(kChallengeIdBound));
    return "TMP" + std::string(6 - digits.size(), '0') + digits;
}

// An answer releases the first live record carrying its token, so two held messages
// must not share one: drawn again while a live record has it (a source that keeps
// repeating itself gets a bounded number of tries). The caller holds the quarantine lock.
std::string newUnusedChallengeId(const QuarantineList& list, RandomSource& random) {
    constexpr int kAttempts = 1000;
    const auto taken = [&](const std::string& id) {
        return std::any_of(
            list.records().begin(), list.records().end(),
            [&](const AKarantinMsg& r) { return r.isLive() && r.ChallengeId == id; });
    };
    std::string id = newChallengeId(random);
    // The first draw counts as an attempt, so at most 1000 ids are drawn. If the last one is taken
    // as well it is returned all the same; the function has no failure result.
    for (int attempt = 1; attempt < kAttempts && taken(id); ++attempt) {
        id = newChallengeId(random);
    }
    return id;
}

// Looks at deleted records too, unlike the id checks, and at both file names of each record. A
// name therefore stays reserved for as long as its record remains in the list.
bool nameUsedByRecord(const QuarantineList& list, std::string_view name) {
    return std::any_of(list.records().begin(), list.records().end(), [&](const AKarantinMsg& r) {
        return sameNameIgnoringCase(r.FileName, name) ||
               sameNameIgnoringCase(r.ChallengeFileName, name);
    });
}

bool fileExists(const DataDirectory& dir, const std::string& name) {
    std::error_code error;
    // A failed look-up counts as "exists": when the folder cannot be examined, the name is treated
    // as used rather than risk writing over a file. A file that is simply absent sets no error.
    return fs::exists(dir.quarantine() / name, error) || error;
}

// A challenge file name that neither exists nor is reserved by a record; the file
// itself is written later by ComposeChallenge. The caller holds the quarantine lock.
std::string reserveChallengeFileName(const QuarantineList& list, const DataDirectory& dir,
                                     RandomSource& random, std::string_view accountId) {
    constexpr int kAttempts = 1000;
    std::string name;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        name = quarantineFileName(random, "chl", accountId);
        if (!fileExists(dir, name) && !nameUsedByRecord(list, name)) {
            return name;
        }
    }
    // An empty name means that 1000 draws found nothing free.
    return {};
}

bool messageIdTaken(const QuarantineList& list, const std::string& messageId) {
    return std::any_of(list.records().begin(), list.records().end(), [&](const AKarantinMsg& r) {
        return r.isLive() && r.ChallengeMessageId == messageId;
    });
}

// The challenge file name, challenge id and challenge Message-Id of a new record, drawn
// and then looked up in the index of the records: with thousands of records held, walks
// over them were most of the cost of holding a message. A name some record already has
// is drawn again the slow way, one walk per draw. The caller holds the lock.
void drawChallengeNames(const QuarantineList& list, const AdmissionIndex& index,
                        const DataDirectory& dir, RandomSource& random,
                        const TypeAccountRecord& account, AKarantinMsg& record) {
    // All three values are drawn once and checked against the index, which must match the list at
    // this moment. Only a value that clashes falls back to a search that walks the records.
    std::string fileName = quarantineFileName(random, "chl", account.AccountId);
    const bool fileOnDisk = fileExists(dir, fileName);
    record.ChallengeId = newChallengeId(random);
    record.ChallengeMessageId = newChallengeMessageId(random, account);
    const bool fileNameTaken = fileOnDisk || index.nameTaken(fileName);
    const bool idTaken = index.challengeIdTaken(record.ChallengeId);
    bool messageIdUsed = index.challengeMessageIdTaken(record.ChallengeMessageId);
    // The drawn name is moved out only when it is free; otherwise the fallback draws new names and
    // tests each against both the disk and the records.
    record.ChallengeFileName = fileNameTaken
                                   ? reserveChallengeFileName(list, dir, random, account.AccountId)
                                   : std::move(fileName);
    if (idTaken) {
        record.ChallengeId = newUnusedChallengeId(list, random);
    }
    // Does nothing when the first id was free. Otherwise it pauses, draws and checks again until
    // an id is free or the retries run out, and the last id drawn is then kept.
    for (int clashes = 0; messageIdUsed && clashes < kNameClashRetries; ++clashes) {
        std::this_thread::sleep_for(kClashPause);
        record.ChallengeMessageId = newChallengeMessageId(random, account);
        messageIdUsed = messageIdTaken(list, record.ChallengeMessageId);
    }
}

int accountIndexOf(const AccountTable& accounts, std::string_view accountId) {
    for (int index = 0; index < kAccountSlotCount; ++index) {
        const auto& account = accounts[static_cast<std::size_t>(index)];
        // A slot with an empty Name is an unused account slot, so its AccountId is not compared.
        // Callers must test for the result -1 before using it as an index.
        if (!account.Name.empty() && account.AccountId == accountId) {
            return index;
        }
    }
    return -1;
}

// Leaves the work item marked for deletion and neither shown nor held. Callers return false right
// after it, before any file is stored or record appended.
void refuse(QuarantineContext& context, AWorkMsg& work, LogImportance importance,
            const std::string& text) {
    work.Delete = true;
    work.Visible = false;
    work.Held = false;
    LogIncoming(context.logs, importance, text);
}

std::string viewFieldText(std::string_view header, std::string_view field) {
    std::string text = DecodeHeaderField(header, field).text;
    std::string cleaned;
    cleaned.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Joins folded header lines by dropping each CR LF pair, and drops tabs as well. A line
        // folded with a blank keeps that blank, while one folded with a tab is joined directly:
        // "a", CR LF, tab, "b" becomes "ab". A lone CR or LF inside the text stays.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            continue;
        }
        if (text[i] != '\t') {
            cleaned += text[i];
        }
    }
    return trimmed(cleaned);
}

void fillRow(QuarantineContext& context, const AKarantinMsg& record, QuarantineViewRow& row) {
    row.Recno = record.Recno;
    row.AccountId = record.AccountId;
    // Cleared first because the row may be reused: a record whose account is no longer in the
    // table must show an empty name, not the one from the previous fill.
    row.AccountName.clear();
    for (const auto& account : context.accounts) {
        if (!account.Name.empty() && account.AccountId == record.AccountId) {
            row.AccountName = account.Name;
            break;
        }
    }
    row.MsgStateText = std::string(QuarantineStateText(record.MsgState));
    row.FileName = record.FileName;
    row.ChellengeSentDate = record.ChellengeSentDate;
    row.KarantinDate = record.KarantinDate;
    row.MsgState = record.MsgState;
    row.KarantinLifeTime = record.KarantinLifeTime;
    // Counted from the day the message was held, not from the latest state change. Held on day 100
    // with a life of 30, the row shows day 130.
    row.WillBeDeletedDate = record.KarantinDate + record.KarantinLifeTime;
    // Whole kilobytes, rounded to nearest with halves going up: 1536 bytes show as 2, 512 as 1 and
    // 500 as 0.
    row.KarantinMsgSize =
        static_cast<std::int32_t>(std::lround(static_cast<double>(record.MessageSize) / 1024.0));
    // The header is read from disk once per file name. The mark is cleared before the attempt, so
    // a missing or unreadable file is not tried again on each refresh; ShowQuarantine sets it
    // again when FileName changes. On failure the From, To and Subject texts keep what they had.
    if (row.ShouldReadFile && !row.FileName.empty()) {
        row.ShouldReadFile = false;
        if (quarantineFileExists(context.dir, row.FileName)) {
            if (const auto header = readStoredHeader(context.dir, row.FileName)) {
                row.KarantinFrom = viewFieldText(*header, "FROM:");
                row.KarantinTo = viewFieldText(*header, "TO:");
                row.KarantinSubject = viewFieldText(*header, "SUBJECT:");
            }
        }
    }
}

// Declared ahead because LoadQuarantine writes bad slots back while it still holds the lock, where
// FlushQuarantine would show its messages too early.
bool flushRecords(QuarantineList& list, const DataDirectory& dir,
                  std::vector<std::string>& messages);

}  // namespace

std::vector<AKarantinMsg> QuarantineList::snapshot() const {
    const auto guard = lock();
    return m_records;
}

bool QuarantineList::changed() const {
    const auto guard = lock();
    return m_changed;
}

void QuarantineList::setChanged(bool changed) {
    // Callers often hold the lock already; the mutex is recursive, so taking it again here does
    // not block them.
    const auto guard = lock();
    m_changed = changed;
    // Goes stale whatever value is passed: even clearing the mark may follow a change such as a
    // new Recno given by a flush.
    m_indexFresh = false;
}

const AdmissionIndex& QuarantineList::admissionIndex() {
    // A rebuild walks all records, so it is done on demand and not at each change. The returned
    // reference is to the list's own index, which later calls update in place.
    if (!m_indexFresh) {
        m_index.rebuild(m_records);
        m_indexFresh = true;
    }
    return m_index;
}

void QuarantineList::appendRecord(AKarantinMsg record) {
    // Works on the members directly. Going through records() or setChanged() would mark the index
    // stale, and a run of admissions would then rebuild it for each message instead of adding one
    // entry.
    m_records.push_back(std::move(record));
    m_changed = true;
    if (m_indexFresh) {
        m_index.add(m_records.back());
    }
}

bool LoadQuarantine(QuarantineContext& context) {
    QuarantineList& list = context.list;
    bool readOk = true;
    std::vector<std::string> messages;
    {
        const auto guard = list.lock();
        // Loading replaces the list, so changes not yet written are discarded along with their
        // flags.
        list.records().clear();
        list.setChanged(false);

        SlotFile file(quarantineFile(context.dir), kQuarantineSlotSize);
        const SlotFile::LoadResult loaded = file.load();
        if (!loaded.opened) {
            readOk = false;
            messages.push_back(std::string(texts::msg::kCantReadQuarantineList) +
                               std::string(kQuarantineFileName));
        }
        if (!loaded.error.empty() && loaded.opened) {
            messages.push_back(std::string(texts::msg::kCantSaveQuarantineList));
        }
        for (const SlotFile::Slot& slot : loaded.live) {
            auto record = parseQuarantineSlot(slot.text, slot.recno);
            if (record && record->isLive()) {
                list.records().push_back(std::move(*record));
                continue;
            }
            if (record) {
                continue;  // a free slot the file did not mark as such
            }
            messages.push_back(std::string(texts::msg::kBadFormatOfQuarantineFile) +
                               std::to_string(slot.recno));
            // The bad slot becomes a deleted record that keeps its slot number, with Modified set.
            // The flush below then overwrites just that slot as free, and searches skip the record
            // because it is not live.
            AKarantinMsg bad;
            bad.Recno = slot.recno;
            bad.Deleted = '1';
            bad.Modified = true;
            list.records().push_back(std::move(bad));
            list.setChanged(true);
        }
        if (list.changed() && flushRecords(list, context.dir, messages)) {
            list.setChanged(false);
        }
    }
    // Shown after the lock is released, so a message waiting for the user does not hold up other
    // threads that need the list.
    for (const auto& message : messages) {
        context.ui.showError(message);
    }
    ShowQuarantine(context, false);
    return readOk;
}

bool SaveQuarantine(QuarantineList& list, const DataDirectory& dir, UserInterface& ui,
                    const FileFaultHooks* hooks) {
    std::vector<std::string> messages;
    bool ok = false;
    {
        const auto guard = list.lock();
        // Used only to bring each record's text to slot form; the file itself is replaced by the
        // atomic save below.
        const SlotFile format(quarantineFile(dir), kQuarantineSlotSize);
        std::string content;
        content.reserve(list.records().size() * kQuarantineSlotSize);
        for (const auto& record : list.records()) {
            content += format.formatSlot(formatQuarantineSlot(record));
        }
        const AtomicSaveResult result =
            saveFileAtomically(quarantineFile(dir), content, 0600, hooks);
        // Checked apart from the overall result: a failed backup is reported whether or not the
        // new file was written.
        if (result.backupFailed) {
            messages.push_back(std::string(texts::msg::kBlockListCantBackup) +
                               std::string(kQuarantineFileName));
        }
        ok = result.ok;
        if (ok) {
            // The flags may be cleared only now. Had they been cleared before a save that failed,
            // a later flush would pass over these records.
            for (auto& record : list.records()) {
                record.Modified = false;
                record.Appended = false;
            }
            list.setChanged(false);
        } else {
            messages.push_back(std::string(texts::msg::kCantSaveQuarantineList));
        }
    }
    for (const auto& message : messages) {
        ui.showError(message);
    }
    return ok;
}

bool FlushQuarantine(QuarantineList& list, const DataDirectory& dir, UserInterface& ui) {
    std::vector<std::string> messages;
    bool ok = false;
    {
        const auto guard = list.lock();
        ok = flushRecords(list, dir, messages);
    }
    for (const auto& message : messages) {
        ui.showError(message);
    }
    return ok;
}

namespace {

// FlushQuarantine without its messages, which are shown once the lock is released.
bool flushRecords(QuarantineList& list, const DataDirectory& dir,
                  std::vector<std::string>& messages) {
    // New records name header and challenge files written without waiting for the disk;
    // they reach it before the records that name them do.
    const bool anyAppended = std::any_of(list.records().begin(), list.records().end(),
                                         [](const AKarantinMsg& r) { return r.Appended; });
    // The sync covers a whole file system, so it is skipped when the pass merely updates existing
    // slots.
    if (anyAppended) {
        syncFileSystemOf(dir.quarantine());
    }
    const fs::path path = quarantineFile(dir);
    // Creates the file for its owner alone when it is absent. If it cannot be opened, the function
    // leaves before touching any record, so all Modified and Appended flags remain for a later
    // attempt.
    const int probe = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (probe < 0) {
        messages.push_back(std::string(texts::msg::kCantSaveQuarantineList));
        return false;
    }
    ::close(probe);

    SlotFile file(path, kQuarantineSlotSize);
    bool allWritten = true;
    for (auto& record : list.records()) {
        if (!record.Modified && !record.Appended) {
            continue;
        }
        bool written = false;
        // Tested before Modified because a new record may carry both flags, for instance when its
        // state changed before the first flush. Its Recno is still provisional then, so writing in
        // place would hit a slot that is not its own; the append stores the current content
        // anyway.
        if (record.Appended) {
            if (const auto recno = file.append(formatQuarantineSlot(record))) {
                // The real slot number replaces the provisional one given at admission. Code that
                // remembered the earlier Recno may no longer find the record by it.
                record.Recno = *recno;
                written = true;
            }
        } else {
            written = file.writeSlot(record.Recno, formatQuarantineSlot(record));
        }
        if (!written) {
            messages.push_back(std::string(texts::msg::kCantSaveQuarantineListRecord) +
                               std::to_string(record.Recno));
            allWritten = false;
            // One failed slot does not stop the others, and skipping the lines below leaves this
            // record's flags set.
            continue;
        }
        record.Modified = false;
        record.Appended = false;
    }
    if (!file.flush()) {
        messages.push_back(std::string(texts::msg::kCantSaveQuarantineList));
        allWritten = false;
    }
    // A record that did not reach the disk keeps the list marked, so the next save
    // point writes it again.
    list.setChanged(!allWritten);
    // The result tells that the file could be opened, not that each slot was written; single
    // failures are reported through the messages and the changed mark.
    return true;
}

}  // namespace

bool AddToQuarantine(QuarantineContext& context, AWorkMsg& work, int accountIndex,
                     std::string_view logText, bool safeDelete, bool byUser, DayNumber now) {
    // Throws std::out_of_range for an index outside the table, so a caller must handle "no such
    // account" beforehand.
    const TypeAccountRecord& account = context.accounts.at(static_cast<std::size_t>(accountIndex));
    const std::string_view header = work.Header;
    // The refusals and the put-off state apply to mail that arrives by itself. A message stored by
    // the user or kept by safe delete is admitted whoever sent it.
    const bool screened = !byUser && !safeDelete;
    if (screened) {
        const BlockRuleMatch block = FindBlockRule(context.blockList, header);
        if (block.verdict == BlockVerdict::Blocked) {
            refuse(context, work, LogImportance::High,
                   std::string(texts::log::kSenderBlocked) + block.rule);
            return false;
        }
        if (block.verdict == BlockVerdict::NoSender) {
            refuse(context, work, LogImportance::Medium, std::string(texts::log::kSenderMissed));
            return false;
        }
    }

    QuarantineList& list = context.list;
    // Held until the record is appended. CleanQuarantineFolder deletes files that no live record
    // names while holding the same lock, so it cannot remove the files written here before their
    // record is in the list.
    const auto guard = list.lock();
    // The sender's other held messages are those with the same address as the new
    // record's ReplyAddress below.
    const std::string reply = replyAddressOf(header);
    // From here to appendRecord the list must not be touched through its non-const records() or
    // setChanged(), which would mark this index stale. The helpers below take the list as const
    // for that reason.
    const AdmissionIndex& index = list.admissionIndex();
    // Taken before the new record is appended, so it describes the sender's earlier messages
    // alone.
    const AdmissionIndex::SenderRecords sender = index.sender(account.AccountId, reply);
    if (screened && sender.listed && sender.allDeleted) {
        refuse(context, work, LogImportance::High,
               std::string(texts::log::kAllSenderMessagesDeletedInQuarantine) + reply);
        return false;
    }

    AKarantinMsg record;
    // Provisional until the slot is appended; kept apart from every other record's.
    record.Recno = index.highestRecno() + 1;
    record.Deleted = '0';
    record.AccountId = account.AccountId;
    const std::string stored = headerFileContent(header);
    record.FileName = storeHeaderContent(context.dir, context.random, account.AccountId, stored);
    drawChallengeNames(list, index, context.dir, context.random, account, record);
    // findQuarantineRecord compares for exact equality with this cleaned text, not with the raw id
    // the server sent.
    record.UniqueId = slotSafeText(work.UniqueId);
    record.ReservedFlag = '0';
    record.ChallengeSent = '0';
    record.ChellengeSentDate = 0;
    record.KarantinDate = now;
    record.SenderAddress = senderAddressOf(header);
    const std::string replyTo = fieldAddress(header, "REPLY-TO:");
    // Gives the same address as replyAddressOf above in each case: the Reply-To: address if there
    // is one, else From:, else Sender:, else the bare Reply-To: text. The two must stay in step,
    // or later messages of this sender would not be matched with this record.
    record.ReplyAddress = replyTo.empty() ? record.SenderAddress : replyTo;
    record.MessageSize = work.Size;
    record.KarantinLifeTime = context.options.challenge.QuarantineLifeTime;
    // The user's choice comes first: with both flags set the state is '9' and the ordinary
    // quarantine life stays.
    if (byUser) {
        record.MsgState = state::kStoredByUser;
    } else if (safeDelete) {
        record.MsgState = state::kMarkedToBeDeleted;
        const int days = context.options.incoming.SafeDeleteDays;
        // A life of zero days would end on the day it began, so 0 is raised to 1; a setting of 7
        // stays 7.
        record.KarantinLifeTime = days == 0 ? 1 : days;
    } else {
        record.MsgState = state::kChallengeNotSent;
    }
    record.Modified = false;
    record.Appended = true;

    // The challenge carries the final Message-Id, the one answers will refer to. It
    // quotes the header file just written without reading it back.
    const ChallengeEnvironment environment{context.dir, context.options, context.accounts,
                                           &context.ui};
    ComposeChallenge(environment, header, accountIndex, record, &stored);
    // The challenge has been composed even for a sender who already has mail held; only the state
    // differs, '5' in place of '0'.
    if (screened && sender.held) {
        record.MsgState = state::kChallengePutOff;
    }

    list.appendRecord(std::move(record));
    if (!safeDelete) {
        LogIncoming(context.logs, LogImportance::Medium, logText);
    }
    return true;
}

void RemoveAccountQuarantine(QuarantineContext& context, std::string_view accountId) {
    std::vector<std::string> errors;
    {
        const auto guard = context.list.lock();
        for (auto& record : context.list.records()) {
            if (record.AccountId != accountId) {
                continue;
            }
            // The copy must come before the removal below, which takes away its source. Records
            // deleted earlier in this run usually have no file left and then skip the copy.
            if (quarantineFileExists(context.dir, record.FileName)) {
                const TrashCopyResult copy = CopyFileToTrash(
                    context.dir, context.dir.quarantine() / record.FileName, context.random);
                if (!copy.ok) {
                    errors.push_back(copy.error);
                }
            }
            removeQuarantineFile(context.dir, record.FileName);
            removeQuarantineFile(context.dir, record.ChallengeFileName);
            record.Deleted = '1';
            record.Modified = true;
            context.list.setChanged(true);
        }
    }
    // Takes the lock again by itself, after the block above has released it, so its messages
    // appear without the lock held.
    FlushQuarantine(context.list, context.dir, context.ui);
    for (const auto& error : errors) {
        context.ui.showError(error);
    }
    ShowQuarantine(context, false);
}

void CleanQuarantineFolder(QuarantineContext& context) {
    {
        const auto guard = context.list.lock();
        for (auto& record : context.list.records()) {
            if (!record.isLive()) {
                continue;
            }
            const int accountIndex = accountIndexOf(context.accounts, record.AccountId);
            // The account is gone, so both files are removed directly, without the trash copy that
            // RemoveAccountQuarantine makes.
            if (accountIndex < 0) {
                removeQuarantineFile(context.dir, record.FileName);
                removeQuarantineFile(context.dir, record.ChallengeFileName);
                record.Deleted = '1';
                record.Modified = true;
                context.list.setChanged(true);
                continue;
            }
            // Must run before the challenge test below, which needs a stored header to quote: once
            // a missing header's name is cleared here, no challenge is composed from it.
            if (!trimmed(record.FileName).empty() &&
                !quarantineFileExists(context.dir, record.FileName)) {
                record.FileName.clear();
                record.Modified = true;
                context.list.setChanged(true);
            }
            // A challenge already sent is not needed again, so its missing file is left alone. One
            // not yet sent is rebuilt from the stored header, and the record is marked in case
            // composing changed it.
            if (!trimmed(record.ChallengeFileName).empty() &&
                !quarantineFileExists(context.dir, record.ChallengeFileName) &&
                record.ChallengeSent == '0' && !record.FileName.empty()) {
                if (const auto header = readStoredHeader(context.dir, record.FileName)) {
                    const ChallengeEnvironment environment{context.dir, context.options,
                                                           context.accounts};
                    ComposeChallenge(environment, *header, accountIndex, record);
                    record.Modified = true;
                    context.list.setChanged(true);
                }
            }
        }

        // Built after the pass above, so records just deleted no longer protect their files and
        // freshly composed challenges do. Names are compared in lower case, and an empty name in
        // the set is harmless because a swept file must start with a prefix.
        std::set<std::string> kept;
        const auto lower = [](std::string text) {
            std::transform(text.begin(), text.end(), text.begin(),
                           [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; });
            return text;
        };
        for (const auto& record : context.list.records()) {
            if (record.isLive()) {
                kept.insert(lower(record.FileName));
                kept.insert(lower(record.ChallengeFileName));
            }
        }
        for (const std::string_view prefix : {"msg", "chl"}) {
            std::error_code error;
            // A folder error ends the sweep for this prefix instead of throwing, and a file that
            // cannot be removed is left in place.
            for (fs::directory_iterator it(context.dir.quarantine(), error), end;
                 !error && it != end; it.increment(error)) {
                const std::string name = it->path().filename().string();
                const std::string lowered = lower(name);
                if (lowered.starts_with(prefix) && lowered.ends_with(".eml") &&
                    !kept.contains(lowered)) {
                    std::error_code ignored;
                    fs::remove(it->path(), ignored);
                }
            }
        }
    }
    FlushQuarantine(context.list, context.dir, context.ui);
}

void ShowQuarantine(QuarantineContext& context, bool quiet) {
    static_cast<void>(quiet);  // reading a stored header fails silently; nothing else can
    // The list lock is taken before the view lock. Code that needs both must keep this order, or
    // two threads could each wait for the other.
    const auto listGuard = context.list.lock();
    const auto viewGuard = context.view.lock();
    auto& rows = context.view.rows();
    QuarantineViewChange change;
    std::set<std::int32_t> liveRecnos;
    // The first row of each record number: a look-up per record instead of a walk.
    std::unordered_map<std::int32_t, std::size_t> rowOf;
    rowOf.reserve(rows.size());
    for (std::size_t index = 0; index < rows.size(); ++index) {
        // Keeps the first row when a number occurs twice. The map stores positions, not pointers,
        // because adding rows below may move the whole vector.
        rowOf.try_emplace(rows[index].Recno, index);
    }
    for (const auto& record : context.list.records()) {
        if (!record.isLive()) {
            continue;  // its row goes in the sweep below
        }
        liveRecnos.insert(record.Recno);
        if (const auto found = rowOf.find(record.Recno); found != rowOf.end()) {
            QuarantineViewRow& row = rows[found->second];
            // Filled as a copy so that it can be compared with the shown row; only a real
            // difference is posted to listeners.
            QuarantineViewRow filled = row;
            if (filled.FileName != record.FileName) {
                filled.ShouldReadFile = true;
            }
            fillRow(context, record, filled);
            // Listeners already mirror an unchanged row.
            if (filled != row) {
                row = std::move(filled);
                change.posted.push_back(row);
            }
        } else {
            QuarantineViewRow added;
            added.ShouldReadFile = true;
            fillRow(context, record, added);
            // Entered before the row is added, when the row count equals the position the new row
            // will get.
            rowOf.emplace(record.Recno, rows.size());
            rows.push_back(added);
            change.posted.push_back(std::move(added));
        }
    }
    // Rows of deleted records, and rows left from records that are gone (the list was
    // loaded anew), mirror nothing.
    // One pass: erasing the rows one at a time would move every later row each time.
    std::erase_if(rows, [&](const QuarantineViewRow& row) {
        if (liveRecnos.contains(row.Recno)) {
            return false;
        }
        change.removedRecnos.push_back(row.Recno);
        return true;
    });
    if (!change.posted.empty() || !change.removedRecnos.empty()) {
        // Called with both locks still held, and not at all when nothing changed.
        context.view.notify(change);
    }
}

AKarantinMsg* findQuarantineRecord(QuarantineList& list, std::string_view accountId,
                                   std::string_view uniqueId) {
    if (uniqueId.empty()) {
        // Records of messages without a server id would otherwise match each other. The pointer
        // returned below points into the list's vector, so it must not be used after a record is
        // appended or the lock is released.
        return nullptr;
    }
    for (auto& record : list.records()) {
        if (record.isLive() && record.AccountId == accountId && record.UniqueId == uniqueId) {
            return &record;
        }
    }
    return nullptr;
}

void SetQuarantineState(QuarantineList& list, AKarantinMsg& record, char state,
                        std::optional<std::int32_t> lifeTime) {
    record.MsgState = state;
    if (lifeTime) {
        record.KarantinLifeTime = *lifeTime;
    }
    // Modified tells the flush which slot to rewrite, and the list's mark tells that there is
    // something to flush; one without the other is not enough.
    record.Modified = true;
    list.setChanged(true);
}

char ApplySafeDeleteDecision(QuarantineList& list, AKarantinMsg& record, const Options& options) {
    // A first decision gives 'D' and a second one on the same record gives '4', because it is
    // already 'D'. With SafeDeleteDays 0 the life becomes max(1, 0) = 1. The '4' branch passes no
    // life, so the record keeps the one it had.
    if (options.incoming.EnableSafeDelete && record.MsgState != state::kMarkedToBeDeleted) {
        SetQuarantineState(list, record, state::kMarkedToBeDeleted,
                           std::max(1, options.incoming.SafeDeleteDays));
    } else {
        SetQuarantineState(list, record, state::kWillBeDeleted);
    }
    return record.MsgState;
}

}  // namespace kestrova
