#pragma once

#include <array>
#include <atomic>
#include <memory>

#include "core/accounts.h"
#include "core/modes.h"
#include "core/options.h"
#include "platform/net_debug_trace.h"
#include "platform/net_listener.h"

namespace kestrova {

class DataDirectory;
class UserInterface;

inline constexpr const char* kDebugIncomingMailFile = "DebugIncomingMail.log";
inline constexpr const char* kDebugOutgoingMailFile = "DebugOutgoingMail.log";

// What every slot's listeners serve with, and the two debug traces the sessions write to.
struct ProxyServerSetup {
    ListenerEvents pop3Events;
    ListenerEvents smtpEvents;
    ConnectionSettings pop3Settings;
    ConnectionSettings smtpSettings;
    std::shared_ptr<DebugTrace> incomingTrace;  // exchanges with real POP3 servers
    std::shared_ptr<DebugTrace> outgoingTrace;  // exchanges with real SMTP servers
};

// The listening SMTP and POP3 server of each of the ten account slots, each tagged with
// its slot index. The account table, options, bridge and flag are read at every call and
// must outlive this object; start and stop belong to one thread.
class ProxyServers final : public ServerControl {
  public:
    ProxyServers(const DataDirectory& directory, const AccountTable& accounts,
                 const Options& options, UserInterface& ui, std::atomic<bool>& terminationTimedOut,
                 ProxyServerSetup setup);
    // Stops every server.
    ~ProxyServers() override;
    ProxyServers(const ProxyServers&) = delete;
    ProxyServers& operator=(const ProxyServers&) = delete;

    // Opens the debug traces while SaveDebugInfo is on; then for each used slot stops
    // both servers, sets their ports from the account, binds them to ListenAddress and
    // starts the SMTP server, then the POP3 one. A slot that fails shows
    // "Can't start servers for proxy account: " + name + "\n\r" + the reason and is
    // left with both servers stopped; the next slot is tried.
    void StartServers() override;
    // Stops the SMTP then the POP3 server of every used slot, each waiting up to
    // Listener::kStopWait for its connections; a wait that runs out sets the termination
    // flag. Then closes both debug traces.
    void StopServers() override;
    // True when some slot's SMTP server is active.
    bool AnyServerActive() const override;

    const Listener& smtpServer(int slot) const { return m_slots.at(slot).smtp; }
    const Listener& pop3Server(int slot) const { return m_slots.at(slot).pop3; }

  private:
    struct Slot {
        Listener smtp;
        Listener pop3;
    };

    void stopListener(Listener& listener);

    const DataDirectory& m_directory;
    const AccountTable& m_accounts;
    const Options& m_options;
    UserInterface& m_ui;
    std::atomic<bool>& m_terminationTimedOut;
    ProxyServerSetup m_setup;
    std::array<Slot, kAccountSlotCount> m_slots;
};

}  // namespace kestrova
