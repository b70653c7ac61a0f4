#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/net_socket_connection.h"

namespace kestrova {

// One accepted client connection as the listener's events see it. Lives until the
// connection's thread ends.
class AcceptedConnection {
  public:
    AcceptedConnection(std::unique_ptr<SocketConnection> connection, int tag);
    AcceptedConnection(const AcceptedConnection&) = delete;
    AcceptedConnection& operator=(const AcceptedConnection&) = delete;

    SocketConnection& connection() { return *m_connection; }
    // The listener's tag when the connection was accepted (the account slot).
    int tag() const { return m_tag; }

    // The session's own state, released when the connection ends; state<T>() returns
    // what setState() stored, as the session's own type.
    void setState(std::shared_ptr<void> state) { m_state = std::move(state); }
    template <typename T>
    T* state() const {
        return static_cast<T*>(m_state.get());
    }

    // `hook` runs on the thread that stops the listener, right after this client's
    // connection was interrupted: it lets the session interrupt what else it may wait on
    // (its connection to the real server). It must return at once. An empty hook removes
    // it; removal waits for a hook already running, so what the hook touches may be
    // released afterwards.
    void setStopHook(std::function<void()> hook);

    // Interrupts the client connection and runs the stop hook. Any thread.
    void interrupt();

  private:
    std::unique_ptr<SocketConnection> m_connection;
    int m_tag;
    std::shared_ptr<void> m_state;
    std::mutex m_hookMutex;
    std::function<void()> m_stopHook;
};

// What a listener does with each accepted connection, on that connection's own thread:
// onConnect once; onExecute again and again while the connection is connected() and the
// listener is not stopping; onDisconnect once (also after a failed onConnect); then the
// connection is closed. Any event may be empty. An exception leaving an event closes the
// connection and goes on to onDisconnect; it never ends the process.
struct ListenerEvents {
    std::function<void(AcceptedConnection&)> onConnect;
    std::function<void(AcceptedConnection&)> onExecute;
    std::function<void(AcceptedConnection&)> onDisconnect;
};

enum class StopResult {
    Stopped,   // every connection thread ended in time
    TimedOut,  // some did not; they end on their own later, touching no part of the listener
};

// A TCP server bound to one address and port, serving each accepted connection on a
// thread of its own. Configure while stopped; start() and stop() belong to one thread.
class Listener {
  public:
    static constexpr std::chrono::milliseconds kStopWait{5000};

    Listener() = default;
    Listener(ListenerEvents events, int tag);
    // Stops (waiting as stop() does).
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    void setEvents(ListenerEvents events) { m_events = std::move(events); }
    // A host name or address; the default serves only this machine.
    void setAddress(std::string address) { m_address = std::move(address); }
    // 0 lets the system choose; port() then tells which once started.
    void setPort(int port) { m_port = port; }
    void setTag(int tag) { m_tag = tag; }
    void setSettings(const ConnectionSettings& settings) { m_settings = settings; }

    const std::string& address() const { return m_address; }
    int port() const { return m_port; }
    int tag() const { return m_tag; }
    bool active() const { return m_shared != nullptr; }
    // Connections whose threads have not ended yet.
    std::size_t connectionCount() const;

    // Binds, listens and starts accepting. Returns why it could not ("" on success):
    // for example a port in use gives the system's "Address already in use".
    std::string start();
    // Stops accepting, interrupts every client connection (and runs their stop hooks),
    // then waits up to `wait` for their threads. Threads still running after that are
    // left to end on their own: what they use is kept alive by them.
    StopResult stop(std::chrono::milliseconds wait = kStopWait);

  private:
    struct Shared;
    struct Client;

    static void acceptConnections(std::shared_ptr<Shared> shared);
    static void serveClient(std::shared_ptr<Shared> shared, std::shared_ptr<Client> client);
    // Joins the threads of connections that have ended, so they don't pile up.
    static void reapFinished(Shared& shared);

    ListenerEvents m_events;
    std::string m_address = "127.0.0.1";
    int m_port = 0;
    int m_tag = 0;
    ConnectionSettings m_settings;
    std::shared_ptr<Shared> m_shared;  // set while active
    std::thread m_acceptThread;
};

}  // namespace kestrova
