/*
 * Runs one SMTP and one POP3 listener per account slot, the slot index serving both as the index
 * into the account table and as the tag the listeners carry. The constructor gives them their
 * handlers and settings once; each start then reads names, ports and the address afresh from the
 * accounts and options. Every stop goes through one helper, which records a timed-out wait in a
 * flag supplied from outside.
 */
#include "smtp/proxy_servers.h"

#include "core/texts.h"
#include "platform/data_directory.h"
#include "platform/user_interface.h"

namespace kestrova {

ProxyServers::ProxyServers(const DataDirectory& directory, const AccountTable& accounts,
                           const Options& options, UserInterface& ui,
                           std::atomic<bool>& terminationTimedOut, ProxyServerSetup setup)
    : m_directory(directory),
      m_accounts(accounts),
      m_options(options),
      m_ui(ui),
      m_terminationTimedOut(terminationTimedOut),
      m_setup(std::move(setup)) {
    for (int slot = 0; slot < kAccountSlotCount; ++slot) {
        Slot& s = m_slots[static_cast<std::size_t>(slot)];
        s.smtp.setEvents(m_setup.smtpEvents);
        s.smtp.setTag(slot);
        s.smtp.setSettings(m_setup.smtpSettings);
        s.pop3.setEvents(m_setup.pop3Events);
        s.pop3.setTag(slot);
        s.pop3.setSettings(m_setup.pop3Settings);
    }
}

ProxyServers::~ProxyServers() {
    for (Slot& slot : m_slots) {
        stopListener(slot.smtp);
        stopListener(slot.pop3);
    }
}

void ProxyServers::StartServers() {
    if (m_options.general.SaveDebugInfo) {
        // A trace that cannot be opened only loses the diagnosis; the servers still start.
        if (m_setup.incomingTrace) {
            m_setup.incomingTrace->open(m_directory.file(kDebugIncomingMailFile));
        }
        if (m_setup.outgoingTrace) {
            m_setup.outgoingTrace->open(m_directory.file(kDebugOutgoingMailFile));
        }
    }
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        const TypeAccountRecord& account = m_accounts[i];
        if (account.Name.empty()) {
            continue;
        }
        Slot& slot = m_slots[i];
        // Stopping first lets StartServers also act as a restart, so that a changed port or
        // address takes effect.
        stopListener(slot.smtp);
        stopListener(slot.pop3);
        slot.smtp.setPort(account.SMTPLocalPort);
        slot.pop3.setPort(account.POP3LocalPort);
        slot.smtp.setAddress(m_options.platform.ListenAddress);
        slot.pop3.setAddress(m_options.platform.ListenAddress);
        // start() returns an empty string on success and the reason otherwise, so POP3 is tried
        // only once SMTP has started, and the first failure is the one shown.
        std::string failure = slot.smtp.start();
        if (failure.empty()) {
            failure = slot.pop3.start();
        }
        if (!failure.empty()) {
            m_ui.showError(std::string(texts::msg::kCantStartServers) + account.Name +
                           std::string(texts::msg::kCantStartServersBreak) + failure);
            stopListener(slot.smtp);
            stopListener(slot.pop3);
        }
    }
}

void ProxyServers::StopServers() {
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        if (m_accounts[i].Name.empty()) {
            continue;
        }
        stopListener(m_slots[i].smtp);
        stopListener(m_slots[i].pop3);
    }
    // Closed only after the listeners have been told to stop, so that sessions can still write to
    // the traces while they wind down.
    if (m_setup.incomingTrace) {
        m_setup.incomingTrace->close();
    }
    if (m_setup.outgoingTrace) {
        m_setup.outgoingTrace->close();
    }
}

// StartServers leaves a slot with both servers started or both stopped, so the SMTP one stands for
// the pair.
bool ProxyServers::AnyServerActive() const {
    for (const Slot& slot : m_slots) {
        if (slot.smtp.active()) {
            return true;
        }
    }
    return false;
}

// The flag is only ever raised here, so one timed-out wait stays recorded whatever later stops
// return.
void ProxyServers::stopListener(Listener& listener) {
    if (listener.active() && listener.stop(Listener::kStopWait) == StopResult::TimedOut) {
        m_terminationTimedOut = true;
    }
}

}  // namespace kestrova
