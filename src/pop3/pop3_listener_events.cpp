/*
 * Connects the listener's three events to one Pop3Session per accepted client. The session is
 * stored as the client's state at connect, found there again for each execute, and dropped at
 * disconnect.
 */
#include "pop3/pop3_listener_events.h"

#include "pop3/pop3_session.h"

namespace kestrova {

ConnectionSettings pop3ListenerSettings() {
    return pop3ConnectionSettings(std::chrono::milliseconds(0));
}

ListenerEvents makePop3ListenerEvents(std::shared_ptr<const Pop3Context> context) {
    ListenerEvents events;
    events.onConnect = [context](AcceptedConnection& client) {
        auto session = std::make_shared<Pop3Session>(
            *context, std::make_unique<SocketPop3Link>(client.connection()), client.tag());
        client.setState(session);
        // The hook holds only a raw pointer. The state set just before keeps the session alive, so
        // the hook must be removed before that state is cleared. It is set before OnConnect so
        // that a stop can also interrupt a slow server greeting.
        client.setStopHook([raw = session.get()] { raw->interrupt(); });
        if (!session->OnConnect()) {
            client.connection().close();
        }
    };
    events.onExecute = [](AcceptedConnection& client) {
        if (auto* session = client.state<Pop3Session>()) {
            session->OnExecute();
        } else {
            client.connection().close();
        }
    };
    events.onDisconnect = [context](AcceptedConnection& client) {
        // The hook goes first: once removed, nothing else touches the session.
        client.setStopHook({});
        if (auto* session = client.state<Pop3Session>()) {
            session->OnDisconnect();
        }
        client.setState(nullptr);
    };
    return events;
}

}  // namespace kestrova
