#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/accounts.h"
#include "platform/day_number.h"
#include "pop3/quarantine_admission_index.h"
#include "pop3/quarantine_record.h"

namespace kestrova {

class BlockList;
class DataDirectory;
class MailLogs;
class QuarantineView;
class RandomSource;
class UserInterface;
struct AWorkMsg;
struct FileFaultHooks;
struct Options;

inline constexpr std::string_view kQuarantineFileName = "quarantine.dat";

// The shared quarantine: the live records and those deleted during this run (every
// search skips deleted ones), their lock and the changed mark. Every walk over the
// records holds lock() from start to end. Lock order: the sent-messages lock before
// this one; this one before the block-list and the known-list locks.
class QuarantineList {
  public:
    using Lock = std::unique_lock<std::recursive_mutex>;

    QuarantineList() = default;
    QuarantineList(const QuarantineList&) = delete;
    QuarantineList& operator=(const QuarantineList&) = delete;

    [[nodiscard]] Lock lock() const { return Lock(m_mutex); }

    // The records in list order; the caller holds lock(). Taking them to change them
    // (any non-const use) makes the admission index stale.
    std::vector<AKarantinMsg>& records() {
        m_indexFresh = false;
        return m_records;
    }
    const std::vector<AKarantinMsg>& records() const { return m_records; }

    // A copy of the records taken under the lock.
    std::vector<AKarantinMsg> snapshot() const;

    // Set when some record has Modified or Appended set. Every change of a record ends
    // with this call, which makes the admission index stale as well.
    bool changed() const;
    void setChanged(bool changed);

    // The index of the records as they are now, built again when they may have changed
    // since; the caller holds lock().
    const AdmissionIndex& admissionIndex();
    // Appends a record, sets the changed mark and tells the index of the record; the
    // caller holds lock().
    void appendRecord(AKarantinMsg record);

  private:
    mutable std::recursive_mutex m_mutex;
    std::vector<AKarantinMsg> m_records;
    bool m_changed = false;
    AdmissionIndex m_index;
    bool m_indexFresh = false;
};

// What the quarantine operations work with; everything must outlive the calls.
struct QuarantineContext {
    QuarantineList& list;
    QuarantineView& view;
    BlockList& blockList;
    const DataDirectory& dir;
    const Options& options;
    const AccountTable& accounts;
    MailLogs& logs;
    UserInterface& ui;
    RandomSource& random;
};

// Builds the list from quarantine.dat. A bad slot is reported with its number and
// written back as free; the other slots load. When free slots are a third or more of
// the file it is rewritten and the records renumbered 1..n. An unreadable file is
// reported and leaves the list empty. Ends with ShowQuarantine. False when the file
// could not be read.
bool LoadQuarantine(QuarantineContext& context);

// Rewrites quarantine.dat whole from the list, atomically, the old file becoming
// quarantine.bak; clears every record's Modified and Appended and the changed mark.
// On failure shows "Can't save data about quarantine list to file", keeps the old file
// and the flags and returns false.
bool SaveQuarantine(QuarantineList& list, const DataDirectory& dir, UserInterface& ui,
                    const FileFaultHooks* hooks = nullptr);

// Writes the slots of the records with Modified (in place) or Appended (at the end,
// which gives the record its Recno) and makes them durable. A record whose slot could
// not be written keeps its flags, so the next flush retries; that failure is shown with
// its Recno. False when the file could not be opened.
bool FlushQuarantine(QuarantineList& list, const DataDirectory& dir, UserInterface& ui);

// Admits the message of `work` held in the mailbox of account `accountIndex`. Unless
// `byUser` or `safeDelete`, a blocked sender, a message naming no sender and a sender
// whose records of this account are all being deleted are refused: the work item is
// marked Delete (Held and Visible cleared), the refusal is logged and the result is
// false. An admitted record is appended (not yet written; see FlushQuarantine) in
// state '9' by the user, 'D' with the safe-delete mark, '5' while another record of the
// same sender and account is still held ('0', '1', '2', '5'), else '0'; `logText` goes
// to the incoming log unless `safeDelete`. The caller marks an admitted message Held.
bool AddToQuarantine(QuarantineContext& context, AWorkMsg& work, int accountIndex,
                     std::string_view logText, bool safeDelete, bool byUser,
                     DayNumber now = nowDayNumber());

// Drops every record of `accountId` (deleted ones too): copies each stored header to
// the trash, deletes its header and challenge files and marks the record deleted; then
// flushes and shows. A failing trash copy is shown and the removal goes on.
void RemoveAccountQuarantine(QuarantineContext& context, std::string_view accountId);

// Start-up clean-up of quarantine/: records of accounts that no longer exist are
// deleted with their files, missing header files are forgotten, missing challenges not
// yet sent are composed again, and header and challenge files ("msg*.eml", "chl*.eml")
// that no live record names are deleted. Other files stay. Failures are ignored.
void CleanQuarantineFolder(QuarantineContext& context);

// Brings the view in line with the list: rows of deleted records go, live records are
// posted (a row whose FileName changed reads its header again). Listeners of the view
// are told what changed. `quiet` keeps errors from being shown.
void ShowQuarantine(QuarantineContext& context, bool quiet);

// The live record of `accountId` whose message has exactly `uniqueId` on the server, or
// nullptr. An empty unique id matches nothing. The caller holds the quarantine lock.
AKarantinMsg* findQuarantineRecord(QuarantineList& list, std::string_view accountId,
                                   std::string_view uniqueId);

// The one way to change a record's state: sets MsgState (and KarantinLifeTime when
// `lifeTime` is given), Modified and the list's changed mark. The caller holds the
// quarantine lock.
void SetQuarantineState(QuarantineList& list, AKarantinMsg& record, char state,
                        std::optional<std::int32_t> lifeTime = std::nullopt);

// The safe-delete decision on a record: 'D' with life SafeDeleteDays (1 when 0) while
// EnableSafeDelete is on and the record is not 'D' yet, otherwise '4'. Returns the new
// state. The caller holds the quarantine lock.
char ApplySafeDeleteDecision(QuarantineList& list, AKarantinMsg& record, const Options& options);

}  // namespace kestrova
