#pragma once

#include <chrono>

namespace kestrova {

// Whether a read waits for its data awake before it sleeps. A thread asleep in poll()
// pays for being woken when the data comes: on a virtual machine that is tens of
// microseconds, more than a peer on the same machine (the mail client, a server on
// loopback) takes to answer a command, and a relay pays it twice per command. A read
// whose last wait ended within the window polls without sleeping for up to the window
// first; a peer that took longer (one that is idle, or across a network) is waited for
// asleep until it answers within the window again, so a slow peer costs no CPU time.
class ReadSpin {
  public:
    explicit ReadSpin(std::chrono::microseconds window) : m_window(window) {}

    // How long the next wait may poll without sleeping: the window after a wait that
    // ended within it, zero before the first wait and after a longer one.
    std::chrono::microseconds next() const {
        return m_lastWasQuick ? m_window : std::chrono::microseconds::zero();
    }
    // The last wait lasted `waited`, from its start until the data (or the end) came.
    void record(std::chrono::steady_clock::duration waited) {
        m_lastWasQuick = m_window.count() > 0 && waited <= m_window;
    }

  private:
    std::chrono::microseconds m_window;
    bool m_lastWasQuick = false;
};

}  // namespace kestrova
