#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/user_interface.h"
#include "pop3/pop3_connection_state.h"
#include "pop3/pop3_context.h"
#include "pop3/pop3_link.h"

namespace kestrova {

// One POP3 proxy session: the mail client's connection on one side, the session's own
// connection to the account's real server on the other. From the server's "+OK" to the
// login on, the client sees the filtered mailbox: listings are answered from the work
// list and message numbers are translated. Runs on its connection's thread; only
// interrupt() may be called from another.
//
// No path of the session sends QUIT to the server on its own: QUIT commits the
// deletions already sent, so only the client's own QUIT is relayed. Failures close
// both connections; a failure that is not a peer leaving normally is shown in a
// non-blocking error box.
class Pop3Session {
  public:
    // `context` must outlive the session.
    Pop3Session(const Pop3Context& context, std::unique_ptr<Pop3Link> client, int accountIndex);
    ~Pop3Session();
    Pop3Session(const Pop3Session&) = delete;
    Pop3Session& operator=(const Pop3Session&) = delete;

    // Connects to the real server (TLS or STLS as the account asks) and relays its
    // greeting. False when that failed: the failure was shown (unless
    // NotShowConnectionError is on) and the client connection is closed.
    bool OnConnect();
    // Serves one client command. Call again while clientConnected().
    void OnExecute();
    // Ends the session: removes the progress row, closes and releases the server
    // connection (without QUIT), empties the lists and runs the context's save point.
    void OnDisconnect();

    bool clientConnected() const;
    // Interrupts the server connection, now and whenever one is opened later. Any thread.
    void interrupt();

    TPOP3ConnectionState& state() { return m_state; }
    const TPOP3ConnectionState& state() const { return m_state; }

  private:
    const TypeAccountRecord& account() const;
    ProgressRowId progressRow() const;
    std::chrono::milliseconds serverTimeout() const;

    // Reads the greeting and carries out STLS; the failure text, empty on success.
    // `silent` is set when our own side ended the connection.
    std::string openServerSession(std::string& greeting, bool& silent);
    void setServer(std::unique_ptr<Pop3Link> server);
    void releaseServer();
    bool serverOpen() const;
    void closeBoth();

    void recordCommand(const std::string& line);
    // True when the command was answered here; otherwise `relayLine` is what to send on.
    bool answerLocally(const std::string& line, std::string& relayLine);
    void answerLine(std::string_view reply);
    // The work-list entry the client knows as `visibleNumber` (deleted by the client or
    // not), null when none. The search starts at the entry found last: visible numbers
    // rise along the list, so a client fetching in order never walks the whole list.
    AWorkMsg* findVisible(int visibleNumber);
    void answerDeleteOrReset(const std::string& command, int number);
    void answerBareReset();
    void relay(const std::string& line);
    void processReply(const std::string& reply);
    void runFilter();
    // Copies server lines to the client up to and including the lone ".", after `chunk`
    // (the reply's first line), each piece as soon as the server connection holds it;
    // `capabilities`: it answers CAPA, whose PIPELINING line the check may use.
    bool copyMultiLine(std::string chunk, bool capabilities = false);
    // Handles a failed read or write of either side; always closes both connections.
    void transferFailure(const LineStatus& status);

    const Pop3Context& m_context;
    std::unique_ptr<Pop3Link> m_client;
    TPOP3ConnectionState m_state;
    mutable std::mutex m_serverMutex;  // guards the server pointer against interrupt()
    bool m_interrupted = false;
    std::size_t m_visibleHint = 0;  // work-list index findVisible() found last
};

}  // namespace kestrova
