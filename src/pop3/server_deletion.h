#pragma once

#include <filesystem>
#include <vector>

#include "pop3/pop3_connection_state.h"

namespace kestrova {

struct MailCheck;

enum class DeletionOutcome {
    Deleted,
    Kept,              // the server refused, or the full copy could not be kept (reported)
    ConnectionClosed,  // the connection ended; no later deletion can be sent
};

// A header copy written after its message's DELE and not yet waited for on the disk.
struct UnsyncedHeaderCopy {
    std::filesystem::path file;
    const AWorkMsg* message;  // in the work list, which keeps its size while deleting
};

// Deletes the message at the server, keeping in the trash what DeleteOthers asks for:
// "S" (and "M" for a big message) the header when SaveCopy is on, added to
// `headerCopies` for SyncHeaderCopies; "M" the whole message (streamed to the file; the
// message is deleted only once the copy is complete and synced); anything else nothing.
// A successful DELE is remembered in state.EngineDeletions.
DeletionOutcome DeleteAtServer(MailCheck& check, AWorkMsg& message,
                               std::vector<UnsyncedHeaderCopy>& headerCopies);

// Puts the header copies of a run of deletions on the disk together, before the client
// can QUIT and so make the deletions final. A copy that could not be synced is removed
// and the log says its header was not saved, as for one that could not be written.
void SyncHeaderCopies(MailCheck& check, std::vector<UnsyncedHeaderCopy>& headerCopies);

}  // namespace kestrova
