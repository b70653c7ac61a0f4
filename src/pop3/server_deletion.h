#pragma once

#include "pop3/pop3_connection_state.h"

namespace kestrova {

struct MailCheck;

enum class DeletionOutcome {
    Deleted,
    Kept,              // the server refused, or the full copy could not be kept (reported)
    ConnectionClosed,  // the connection ended; no later deletion can be sent
};

// Deletes the message at the server, keeping in the trash what DeleteOthers asks for:
// "S" (and "M" for a big message) the header when SaveCopy is on, "M" the whole message
// (streamed to the file; the message is deleted only once the copy is complete and
// synced), anything else nothing. A successful DELE is remembered in
// state.EngineDeletions.
DeletionOutcome DeleteAtServer(MailCheck& check, AWorkMsg& message);

}  // namespace kestrova
