#pragma once

#include <atomic>
#include <string_view>

#include "core/options.h"

namespace kestrova {

// The four operating modes, in the order of their ListenAtStartUp values.
enum class Mode { OnDuty = 0, AskMe = 1, Sleep = 2, Stop = 3 };

// The process-wide mode state. Written only by the thread that runs start-up, the mode
// commands and shutdown; sessions read the flags without a lock. "Stop" is all three
// flags off with the servers stopped.
struct ModeState {
    std::atomic<bool> FilteringActive{false};  // "On Duty" or "Ask me"
    std::atomic<bool> AskMeMode{false};
    std::atomic<bool> SleepMode{false};
    // Set when stopping the servers left a connection thread running past its wait;
    // read once at the very end of shutdown (exit code 1).
    std::atomic<bool> TerminationTimedOut{false};

    // The mode the flags stand for.
    Mode current() const;
};

// The listening servers as the mode commands see them.
class ServerControl {
  public:
    virtual ~ServerControl() = default;
    // Starts the servers of every used account slot; each failing account is reported
    // by the implementation and left stopped.
    virtual void StartServers() = 0;
    // Stops every server, ending its client connections.
    virtual void StopServers() = 0;
    virtual bool AnyServerActive() const = 0;
};

// The start mode ListenAtStartUp names.
Mode startModeOf(const TypeOptionsRecord& general);

// Enters `mode`. On Duty, Ask me and Sleep start the servers first when none is active
// and leave every flag as it was (answering false) when still none is active afterwards;
// switching among them does not restart anything. Stop stops the servers and clears the
// flags. True when the mode was entered.
bool SetMode(ModeState& state, ServerControl& servers, Mode mode);

// "On Duty", "Ask me", "Sleep", "Stop".
std::string_view modeName(Mode mode);
// The main window title and the tray hint that show the mode.
std::string_view modeTitle(Mode mode);
std::string_view modeTrayHint(Mode mode);

}  // namespace kestrova
