#pragma once

#include <deque>
#include <filesystem>
#include <vector>

#include "pop3/pop3_connection_state.h"

namespace kestrova {

struct MailCheck;

// A header copy written after its message's DELE and not yet waited for on the disk.
struct UnsyncedHeaderCopy {
    std::filesystem::path file;
    const AWorkMsg* message;  // in the work list, which keeps its size while deleting
};

// A run of deletions at the server, each message deleted as it comes, keeping in the
// trash what DeleteOthers asks for: "S" (and "M" for a big message) the header when
// SaveCopy is on, added to `headerCopies` for SyncHeaderCopies; "M" the whole message
// (streamed to the file; the message is deleted only once the copy is complete and
// synced); anything else nothing. A successful DELE is remembered in
// state.EngineDeletions. On a server that allows pipelining, up to kPipelineDepth DELE
// commands are in flight at once, and every outcome is the one a DELE at a time gives; a
// message with commands of its own before its DELE (its header fetched, its whole copy
// kept) waits until every earlier answer has been read.
class ServerDeletions {
  public:
    ServerDeletions(MailCheck& check, std::vector<UnsyncedHeaderCopy>& headerCopies);

    // Takes up `message`, marked for deletion. False once the connection has ended (and
    // that was shown): no later message can be deleted.
    bool add(AWorkMsg& message);
    // Reads every answer still owed. False when the connection has ended, now or before.
    bool finish();

  private:
    bool readOldest();

    MailCheck& m_check;
    std::vector<UnsyncedHeaderCopy>& m_headerCopies;
    std::deque<AWorkMsg*> m_inFlight;  // DELE sent, answer not read yet; oldest first
    bool m_ended = false;
};

// Puts the header copies of a run of deletions on the disk together, before the client
// can QUIT and so make the deletions final. A copy that could not be synced is removed
// and the log says its header was not saved, as for one that could not be written.
void SyncHeaderCopies(MailCheck& check, std::vector<UnsyncedHeaderCopy>& headerCopies);

}  // namespace kestrova
