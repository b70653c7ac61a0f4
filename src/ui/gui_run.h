#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "core/startup.h"
#include "ui/main_window.h"

namespace kestrova {

class Program;
class SplashWindow;
class UserInterface;

// The window steps of start-up and shutdown, at their places in the program's sequence:
// the splash window, the mode shown by the main window, and at shutdown the window's
// placement, the question about unsaved edits and the column settings.
class GuiStartupHooks : public StartupHooks {
  public:
    // `closeBridge` runs before the servers stop (the bridge stops serving other threads);
    // `splashMinimumMs` is how long the splash window stays at least.
    explicit GuiStartupHooks(UserInterface& ui, std::function<void()> closeBridge = {},
                             int splashMinimumMs = 2000);
    ~GuiStartupHooks() override;

    // The main window once it exists (null before and after).
    void setWindow(MainWindow* window) { m_window = window; }
    SplashWindow* splash() { return m_splash.get(); }
    bool noAccountSeen() const { return m_noAccount; }
    bool firstRun() const { return m_firstRun; }

    void showSplash(std::string_view versionText) override;
    void listsLoaded() override;
    void modeEntered(Mode mode) override;
    void noAccount() override { m_noAccount = true; }
    bool firstRunWithoutAccount() override;
    void startUpFinished(bool firstRun) override { m_firstRun = firstRun; }
    void beforeStopServers() override;
    void afterStopServers() override;
    void afterListsSaved() override;

  private:
    UserInterface& m_ui;
    std::function<void()> m_closeBridge;
    int m_splashMinimumMs;
    MainWindow* m_window = nullptr;
    std::unique_ptr<SplashWindow> m_splash;
    bool m_noAccount = false;
    bool m_firstRun = false;
};

// The main window's view of the running program.
class ProgramWindowHost : public WindowHost {
  public:
    explicit ProgramWindowHost(Program& program) : m_program(program) {}

    bool minimizeAtClose() const override;
    bool showProgressWindow() const override;
    void setShowProgressWindow(bool on) override;
    std::optional<FormPlacement> mainWindowPlacement() const override;
    void saveMainWindowPlacement(const FormPlacement& placement) override;
    int shutDown() override;

  private:
    Program& m_program;
};

// The run with windows: the application, the bridge, the program's start-up with the
// splash window, the management window with its main window and tray icon, the event
// loop until Exit (or SIGINT/SIGTERM, which close the window as Exit does), and the
// shutdown. Returns the exit code; when a connection thread outlived its wait at
// shutdown, the process ends at once with exit code 1 instead of returning.
int runGui(int& argc, char** argv, const std::optional<std::filesystem::path>& dataDir);

}  // namespace kestrova
