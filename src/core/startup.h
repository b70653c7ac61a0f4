#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "core/modes.h"

namespace kestrova {

class DataDirectory;
class UserInterface;

// Told to a person who runs without windows and has no proxy account yet.
inline constexpr std::string_view kNoProxyAccountHeadless =
    "No proxy account: Kestrova stays stopped. Create one with: kestrova account add ...";

// The window steps of start-up and shutdown. The program calls them at their places in
// the sequence; every one does nothing by default, which is the run without windows.
class StartupHooks {
  public:
    virtual ~StartupHooks() = default;

    // Before the texts and options are loaded: the splash window with the version text.
    virtual void showSplash(std::string_view /*versionText*/) {}
    // After the temporary directory is prepared: main window, review owner, progress
    // window and the first dialogs.
    virtual void createWindows() {}
    // After every list is loaded: the remaining dialogs, then wait for the splash window
    // to allow closing, then show the "starting" tray state.
    virtual void listsLoaded() {}
    // After a mode command entered `mode` (buttons, menu and tray items, icon, hint and
    // title), also for the start mode.
    virtual void modeEntered(Mode /*mode*/) {}
    // Slot 0 holds no account: the program stays in Stop with the mode commands disabled.
    virtual void noAccount() {}
    // FirstRun is on and slot 0 holds no account: the mail-client account import or the
    // options dialog. True when accounts were imported and should be saved.
    virtual bool firstRunWithoutAccount() { return false; }
    // The last steps of start-up (new-key dialog preset, grid columns, splash timer,
    // first page); `firstRun` is the FirstRun option as start-up found it.
    virtual void startUpFinished(bool /*firstRun*/) {}

    // Shutdown: before the servers are stopped (timers off), after they are stopped
    // (window placement saved, review minimised), and after the lists are saved (unsaved
    // management edits, grid columns, main window hidden).
    virtual void beforeStopServers() {}
    virtual void afterStopServers() {}
    virtual void afterListsSaved() {}
};

// The run without windows: tells a missing account on `err`.
class HeadlessStartupHooks : public StartupHooks {
  public:
    explicit HeadlessStartupHooks(std::ostream& err) : m_err(err) {}
    void noAccount() override;

  private:
    std::ostream& m_err;
};

// Creates the temporary directory when it is missing and deletes the quick-view copies
// ("QV...") an earlier run left there. Failures are shown as system errors (caption
// "Error") and start-up goes on. True when nothing failed.
bool PrepareTempDirectory(const DataDirectory& directory, UserInterface& ui);

}  // namespace kestrova
