#pragma once

#include <memory>

#include "platform/net_listener.h"
#include "platform/net_socket_connection.h"
#include "pop3/pop3_context.h"

namespace kestrova {

// The events of an account's listening POP3 server: each accepted connection gets its
// own Pop3Session for the slot given by the listener's tag; stopping the listener also
// interrupts the session's connection to the real server. `context` is shared by every
// session of every slot and lives as long as any of them.
ListenerEvents makePop3ListenerEvents(std::shared_ptr<const Pop3Context> context);

// The settings for an account's listening POP3 server (reads from the client wait
// without time-out).
ConnectionSettings pop3ListenerSettings();

}  // namespace kestrova
