/*
 * Accepts TCP connections on one thread and serves each on a thread of its own, running the
 * caller's events there. start() binds the socket, puts everything the threads need into a shared
 * block and launches the accepting thread; that thread adds a client to the list and starts its
 * thread. stop() works in the reverse direction: it ends accepting first, then interrupts the
 * clients and waits a limited time for them. The block's mutex guards the client list and the
 * finished flags, and its condition variable reports each ending.
 */
#include "platform/net_listener.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <list>

namespace kestrova {

AcceptedConnection::AcceptedConnection(std::unique_ptr<SocketConnection> connection, int tag)
    : m_connection(std::move(connection)), m_tag(tag) {}

void AcceptedConnection::setStopHook(std::function<void()> hook) {
    std::lock_guard lock(m_hookMutex);
    m_stopHook = std::move(hook);
}

// The hook runs with the lock held, so setStopHook() from another thread returns only after a
// running hook has ended. The hook itself must not call setStopHook().
void AcceptedConnection::interrupt() {
    m_connection->interrupt();
    std::lock_guard lock(m_hookMutex);
    if (m_stopHook) {
        m_stopHook();
    }
}

// Owned jointly by the list in Shared and by the thread serving it, so it survives removal from
// the list until that thread ends.
struct Listener::Client {
    std::unique_ptr<AcceptedConnection> accepted;
    std::thread thread;
    bool finished = false;  // guarded by Shared::mutex
};

// Everything the accepting thread and the connection threads use. Each of them holds it
// by shared_ptr, so a thread that outlives stop() (or the listener) still finds it.
struct Listener::Shared {
    ListenerEvents events;
    int tag = 0;
    ConnectionSettings settings;
    std::atomic<bool> stopping{false};
    int listenFd = -1;
    int wakeRead = -1;
    int wakeWrite = -1;

    std::mutex mutex;
    std::condition_variable changed;
    std::list<std::shared_ptr<Client>> clients;

    // Runs when the last holder lets go. Descriptors that were never opened, or that stop() has
    // already closed, are -1 and skipped.
    ~Shared() {
        for (int fd : {listenFd, wakeRead, wakeWrite}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
};

namespace {

using EventFunction = std::function<void(AcceptedConnection&)>;

// Runs one event; false when it threw (the connection is then closed).
bool runEvent(const EventFunction& event, AcceptedConnection& accepted) {
    // An event that isn't set counts as success, so a missing onConnect doesn't prevent onExecute
    // from running.
    if (!event) {
        return true;
    }
    try {
        event(accepted);
        return true;
    } catch (...) {
        accepted.connection().close();
        return false;
    }
}

}  // namespace

Listener::Listener(ListenerEvents events, int tag) : m_events(std::move(events)), m_tag(tag) {}

Listener::~Listener() {
    stop();
}

// Ended connections can stay in the list until the next accept or stop(), so the finished flag
// decides what counts, not the list size.
std::size_t Listener::connectionCount() const {
    if (!m_shared) {
        return 0;
    }
    std::lock_guard lock(m_shared->mutex);
    std::size_t count = 0;
    for (const auto& client : m_shared->clients) {
        count += client->finished ? 0 : 1;
    }
    return count;
}

std::string Listener::start() {
    if (m_shared) {
        return "The server is already listening";
    }
    // With no address set, AI_PASSIVE makes the lookup return wildcard addresses. The results are
    // tried in order and the first one that can be bound and listened on is used.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    std::string service = std::to_string(m_port);
    addrinfo* found = nullptr;
    int resolved = getaddrinfo(m_address.empty() ? nullptr : m_address.c_str(), service.c_str(),
                               &hints, &found);
    if (resolved != 0) {
        return "Can't listen on " + m_address + ":" + service + ": " + gai_strerror(resolved);
    }
    std::string error;
    int fd = -1;
    for (addrinfo* address = found; address; address = address->ai_next) {
        // Non-blocking, so that accept4() can't hang when a client disappears between poll() and
        // the accept; stop() would then wait for the accepting thread.
        fd = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                      address->ai_protocol);
        if (fd < 0) {
            error = std::strerror(errno);
            continue;
        }
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // Accepted sockets inherit the buffer sizes, and with them a fitting window scale.
        if (m_settings.receiveBufferSize > 0) {
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &m_settings.receiveBufferSize,
                       sizeof m_settings.receiveBufferSize);
        }
        if (m_settings.sendBufferSize > 0) {
            setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &m_settings.sendBufferSize,
                       sizeof m_settings.sendBufferSize);
        }
        if (::bind(fd, address->ai_addr, address->ai_addrlen) == 0 &&
            ::listen(fd, SOMAXCONN) == 0) {
            break;
        }
        error = std::strerror(errno);
        ::close(fd);
        // Marks this address as failed, so that after the last one the check below reports the
        // latest error.
        fd = -1;
    }
    freeaddrinfo(found);
    if (fd < 0) {
        return "Can't listen on " + m_address + ":" + service + ": " + error;
    }

    // From here on the block owns the socket. An early return destroys it, and its destructor
    // closes whatever was opened.
    auto shared = std::make_shared<Shared>();
    shared->listenFd = fd;
    shared->events = m_events;
    shared->tag = m_tag;
    shared->settings = m_settings;
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        return std::string("Can't listen: ") + std::strerror(errno);
    }
    shared->wakeRead = wake[0];
    shared->wakeWrite = wake[1];

    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    // Reads back the port actually bound: if 0 was requested, the system picked a free one and
    // m_port now holds it.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
        char host[NI_MAXHOST];
        char port[NI_MAXSERV];
        if (getnameinfo(reinterpret_cast<sockaddr*>(&bound), length, host, sizeof host, port,
                        sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
            m_port = std::atoi(port);
        }
    }
    try {
        m_acceptThread = std::thread(acceptConnections, shared);
    } catch (const std::exception& e) {
        return std::string("Can't listen: ") + e.what();
    }
    // Set only after the thread has started, so a failed start() leaves the listener stopped and
    // able to be started again.
    m_shared = std::move(shared);
    return {};
}

StopResult Listener::stop(std::chrono::milliseconds wait) {
    if (!m_shared) {
        return StopResult::Stopped;
    }
    // Emptying m_shared makes the listener count as stopped at once: connectionCount() gives 0 and
    // another stop() returns immediately.
    std::shared_ptr<Shared> shared = std::move(m_shared);
    // Must be set before the wake-up byte is written, because the accepting thread checks the flag
    // right after poll() returns.
    shared->stopping = true;
    char wake = 1;
    while (::write(shared->wakeWrite, &wake, 1) < 0 && errno == EINTR) {
    }
    // Once this thread has ended no client can be added, so the copy of the list taken below is
    // complete.
    if (m_acceptThread.joinable()) {
        m_acceptThread.join();
    }
    ::close(shared->listenFd);  // the port is free again from here on
    // Keeps the destructor of Shared from closing the number again, which might belong to another
    // file by then.
    shared->listenFd = -1;

    std::list<std::shared_ptr<Client>> clients;
    {
        // Copied so that the interrupts, which may run stop hooks, happen without the mutex;
        // connection threads need it to report that they are finished.
        std::lock_guard lock(shared->mutex);
        clients = shared->clients;
    }
    for (const auto& client : clients) {
        client->accepted->interrupt();
    }

    std::unique_lock lock(shared->mutex);
    // Waiting releases the mutex, which lets serveClient() set its flag. The predicate looks at
    // the whole list again after each notification.
    bool allEnded = shared->changed.wait_for(lock, wait, [&] {
        for (const auto& client : shared->clients) {
            if (!client->finished) {
                return false;
            }
        }
        return true;
    });
    for (const auto& client : shared->clients) {
        if (!client->thread.joinable()) {
            continue;
        }
        if (client->finished) {
            // Joining with the mutex held can't deadlock: a thread marked finished has already
            // released it and doesn't take it again.
            client->thread.join();
        } else {
            // Destroying a std::thread that is still joinable would terminate the program, so a
            // late one has to be detached before the list is cleared.
            client->thread.detach();  // it holds its Client and Shared itself
        }
    }
    shared->clients.clear();
    return allEnded ? StopResult::Stopped : StopResult::TimedOut;
}

void Listener::serveClient(std::shared_ptr<Shared> shared, std::shared_ptr<Client> client) {
    AcceptedConnection& accepted = *client->accepted;
    const ListenerEvents& events = shared->events;
    // Without an onExecute the loop is skipped, as it would spin on a connected socket. Otherwise
    // onExecute is called repeatedly until stop, disconnection or an exception.
    if (runEvent(events.onConnect, accepted) && events.onExecute) {
        while (!shared->stopping && accepted.connection().connected()) {
            if (!runEvent(events.onExecute, accepted)) {
                break;
            }
        }
    }
    // Runs even when onConnect or onExecute threw, so cleanup placed there takes place for every
    // served connection.
    runEvent(events.onDisconnect, accepted);
    // The hook goes before the state, so a hook that uses the state can't be called once the state
    // has been dropped.
    accepted.setStopHook({});
    accepted.setState(nullptr);
    accepted.connection().close();
    {
        std::lock_guard lock(shared->mutex);
        client->finished = true;
    }
    shared->changed.notify_all();
}

void Listener::reapFinished(Shared& shared) {
    std::list<std::shared_ptr<Client>> ended;
    {
        std::lock_guard lock(shared.mutex);
        for (auto it = shared.clients.begin(); it != shared.clients.end();) {
            if ((*it)->finished) {
                ended.push_back(*it);
                it = shared.clients.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Joined after the mutex is released; these threads have at most the final notification left
    // to do, so the wait is short.
    for (const auto& client : ended) {
        if (client->thread.joinable()) {
            client->thread.join();
        }
    }
}

// Waits for a connection or for the wake-up of stop().
void Listener::acceptConnections(std::shared_ptr<Shared> shared) {
    for (;;) {
        // The wake-up byte is never read, so the pipe stays readable and any later poll() on it
        // returns at once.
        pollfd entries[2] = {{shared->listenFd, POLLIN, 0}, {shared->wakeRead, POLLIN, 0}};
        int ready = ::poll(entries, 2, -1);
        if (shared->stopping) {
            return;
        }
        if (ready < 0) {
            continue;  // EINTR; nothing else can fail on two valid descriptors
        }
        if (!(entries[0].revents & POLLIN)) {
            continue;
        }
        int fd = ::accept4(shared->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: back off instead of spinning on the ready socket.
                pollfd wake{shared->wakeRead, POLLIN, 0};
                ::poll(&wake, 1, 100);
            }
            continue;
        }
        // Ended threads are collected here, on each accepted connection, so they don't pile up
        // while the listener runs.
        reapFinished(*shared);
        std::string error;
        auto connection = std::make_unique<SocketConnection>(fd, shared->settings, &error);
        if (!error.empty()) {
            continue;  // the connection closed itself
        }
        auto client = std::make_shared<Client>();
        client->accepted = std::make_unique<AcceptedConnection>(std::move(connection), shared->tag);
        // Held until the thread object is stored in the client. The new thread needs this mutex to
        // mark itself finished, so nobody can see a finished client whose thread isn't assigned
        // yet.
        std::lock_guard lock(shared->mutex);
        shared->clients.push_back(client);
        try {
            client->thread = std::thread(serveClient, shared, client);
        } catch (...) {
            shared->clients.pop_back();  // no thread to serve it: the connection is closed
        }
    }
}

}  // namespace kestrova
