// The one file of the window library that sees the running program itself: it wires the
// program, the management facade and the windows together, as the program's main does
// for the run without windows.
#include "ui/gui_run.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <QApplication>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "core/option_files.h"
#include "core/startup.h"
#include "core/texts.h"
#include "management/form_storage.h"
#include "management/help_files.h"
#include "management/management_window.h"
#include "platform/data_directory.h"
#include "platform/random_source.h"
#include "smtp/program.h"
#include "ui/account_import_wizard.h"
#include "ui/help_opener.h"
#include "ui/main_window.h"
#include "ui/options_dialog.h"
#include "ui/page_stack.h"
#include "ui/progress_window.h"
#include "ui/qt_user_interface.h"
#include "ui/review_window.h"
#include "ui/splash_window.h"
#include "ui/tools_page.h"

namespace kestrova {

GuiStartupHooks::GuiStartupHooks(UserInterface& ui, std::function<void()> closeBridge,
                                 int splashMinimumMs)
    : m_ui(ui), m_closeBridge(std::move(closeBridge)), m_splashMinimumMs(splashMinimumMs) {}

GuiStartupHooks::~GuiStartupHooks() = default;

void GuiStartupHooks::showSplash(std::string_view versionText) {
    m_splash = std::make_unique<SplashWindow>(versionText, m_splashMinimumMs);
    m_splash->show();
}

void GuiStartupHooks::listsLoaded() {
    if (m_splash) {
        m_splash->waitUntilMayClose();
    }
    if (m_window != nullptr) {
        m_window->showStarting();
    }
}

void GuiStartupHooks::modeEntered(Mode mode) {
    if (m_window != nullptr) {
        m_window->showMode(mode);
    }
}

bool GuiStartupHooks::firstRunWithoutAccount() {
    // The person is told to create an account; the run opens the options dialog once the
    // main window exists.
    m_ui.showInformation(std::string(texts::msg::kThankYouForTrying));
    return false;
}

void GuiStartupHooks::beforeStopServers() {
    // Sessions about to be stopped must not wait for a box that this thread cannot show
    // while it waits for them.
    if (m_closeBridge) {
        m_closeBridge();
    }
}

void GuiStartupHooks::afterStopServers() {
    if (m_window != nullptr) {
        m_window->saveWindowPlacement();
    }
}

void GuiStartupHooks::afterListsSaved() {
    if (m_window != nullptr) {
        m_window->askToSaveEdits();
        m_window->saveColumnSettings();
        m_window->hide();
    }
}

bool ProgramWindowHost::minimizeAtClose() const {
    return m_program.options().general.MinimizeAtClose;
}

bool ProgramWindowHost::showProgressWindow() const {
    return m_program.options().ShowProgressWindow;
}

void ProgramWindowHost::setShowProgressWindow(bool on) {
    m_program.state().options.ShowProgressWindow = on;
    SaveShowProgressWindow(m_program.options(), m_program.state().directory, m_program.state().ui);
}

std::optional<FormPlacement> ProgramWindowHost::mainWindowPlacement() const {
    return LoadFormStorage(m_program.state().directory).mainWindow;
}

void ProgramWindowHost::saveMainWindowPlacement(const FormPlacement& placement) {
    SaveFormPlacement(m_program.state().directory, &FormStorage::mainWindow, placement);
}

int ProgramWindowHost::shutDown() {
    return m_program.shutDown();
}

namespace {

// SIGINT and SIGTERM arrive through a signalfd watched by the event loop: no work runs in
// a signal handler. The signals are blocked before any thread starts, so every thread
// inherits the mask and only the descriptor receives them.
class StopSignals {
  public:
    StopSignals() {
        sigemptyset(&m_signals);
        sigaddset(&m_signals, SIGINT);
        sigaddset(&m_signals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &m_signals, nullptr);
    }
    ~StopSignals() {
        m_notifier.reset();
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Calls `onSignal` on the event loop's thread for each signal received.
    template <typename Handler>
    void watch(Handler onSignal) {
        m_fd = signalfd(-1, &m_signals, SFD_NONBLOCK | SFD_CLOEXEC);
        if (m_fd < 0) {
            return;
        }
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this, onSignal] {
            signalfd_siginfo info{};
            while (::read(m_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            }
            onSignal();
        });
    }

  private:
    sigset_t m_signals{};
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// The first start without an account offers the mail clients' accounts first: the
// import runs silently (nothing when no client account is found), and only when it
// imports nothing is the person told to create an account.
class FirstStartHooks : public GuiStartupHooks {
  public:
    using GuiStartupHooks::GuiStartupHooks;

    void setProgram(Program* program) { m_program = program; }
    bool imported() const { return m_imported; }
    const RedirectFields& importFields() const { return m_fields; }

    bool firstRunWithoutAccount() override {
        if (m_program != nullptr) {
            // The splash window stays on top and would hide the wizard.
            if (SplashWindow* window = splash()) {
                window->hide();
            }
            ProgramState& state = m_program->state();
            m_imported = RunAccountImportWizard(nullptr, state.accounts, state.directory, state.ui,
                                                state.random, m_fields, true);
        }
        return m_imported || GuiStartupHooks::firstRunWithoutAccount();
    }

  private:
    Program* m_program = nullptr;
    RedirectFields m_fields;
    bool m_imported = false;
};

}  // namespace

int runGui(int& argc, char** argv, const std::optional<std::filesystem::path>& dataDir) {
    StopSignals stopSignals;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kestrova"));
    // The window hides into the tray and boxes may be the only windows: the run ends by
    // Exit only.
    QApplication::setQuitOnLastWindowClosed(false);

    QtUserInterface ui;
    DataDirectory directory(DataDirectory::locate(dataDir));
    if (auto error = directory.create(); !error.empty()) {
        ui.showError(error);
        return 1;
    }
    // The help pages ship inside the program; a page that cannot be written only makes
    // its Help command say that the file is missing.
    for (const std::string& failure : InstallHelpFiles(directory)) {
        std::cerr << "kestrova: " << failure << "\n";
    }
    // Watched from before start-up, whose boxes may wait for a person: a signal closes
    // the box shown, no box is shown any more (questions take the safe answer), and the
    // run ends as soon as the window exists.
    MainWindow* mainWindow = nullptr;
    bool stopRequested = false;
    stopSignals.watch([&mainWindow, &stopRequested, &ui] {
        stopRequested = true;
        ui.silence();
        if (QWidget* box = QApplication::activeModalWidget()) {
            box->close();
        }
        if (mainWindow != nullptr) {
            // After the closed box has returned to its caller.
            QTimer::singleShot(0, mainWindow, &MainWindow::exit);
        }
    });

    FirstStartHooks hooks(ui, [&ui] { ui.close(); });
    Program program(directory, ui, systemRandom(), hooks);
    hooks.setProgram(&program);
    const Program::StartResult started = program.startUp();
    if (started == Program::StartResult::Failed) {
        return 1;
    }

    // Changes the sessions make reach the tables as tasks run by this loop. The context
    // object outlives the management window (no session runs any more by then); tasks
    // still queued when it goes are dropped with it, never run.
    auto postContext = std::make_unique<QObject>();
    QObject* context = postContext.get();
    ManagementWindow management(program, ui, [context](std::function<void()> task) {
        QMetaObject::invokeMethod(
            context, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
    });
    management.fillTables();
    ProgramWindowHost host(program);
    MainWindow window(management, host, openWithDesktop);
    hooks.setWindow(&window);
    keptRedirectFields(window) = hooks.importFields();
    // Created once; each review the sessions ask for is shown in it.
    ReviewWindow reviewWindow(management);
    ui.setReviewPresenter(&reviewWindow);
    ProgressWindow progressWindow(
        ui, program.accounts(), [&program] { return program.options().ShowProgressWindow; },
        &window.tray());
    progressWindow.restorePlacement(LoadFormStorage(directory).progress);
    ui.setProgressPresenter(&progressWindow);
    mainWindow = &window;
    management.loadColumnSettings();
    window.pages().applyColumnWidths();
    window.restorePlacement();
    window.showMode(management.mode());
    window.updateCommands();
    // A restore ends the run at once, without the window's steps of the shutdown and the
    // progress window's placement: they would write over the files just restored.
    bool restored = false;
    if (auto* tools = qobject_cast<ToolsPage*>(window.pages().pageWidget(ManagementPage::Tools))) {
        tools->setExitAfterRestore([&restored, &hooks, &window, &program] {
            restored = true;
            program.keepRestoredFiles();
            hooks.setWindow(nullptr);
            window.exit();
        });
    }

    const bool minimizeAtStartup = program.options().general.MinimizeAtStartup;
    if (hooks.firstRun() && hooks.noAccountSeen()) {
        window.showPage(ManagementPage::ImportAddresses);
    } else {
        window.showPage(ManagementPage::Quarantine);
    }
    if (!minimizeAtStartup) {
        window.show();
    }
    if (SplashWindow* splash = hooks.splash()) {
        QObject::connect(splash, &SplashWindow::hiddenForGood, &window,
                         [&window, minimizeAtStartup] {
                             if (minimizeAtStartup) {
                                 window.hideToTray();
                             }
                         });
        splash->hideAfter();
    } else if (minimizeAtStartup) {
        window.hideToTray();
    }
    QObject::connect(&window, &MainWindow::finished, &app,
                     [](int code) { QApplication::exit(code); });
    if (stopRequested) {
        window.exit();
    }
    if (hooks.firstRun() && hooks.noAccountSeen() && !window.exitCode()) {
        if (!hooks.imported()) {
            OptionsDialog::openFrom(window, management, openWithDesktop,
                                    OptionsDialog::Tab::ProxyAccounts, Mode::AskMe);
        }
        ui.showInformation(std::string(texts::msg::kNowImportAddresses));
    }
    // A signal during the last box has already run the shutdown.
    const int exitCode = window.exitCode() ? *window.exitCode() : QApplication::exec();
    ui.setReviewPresenter(nullptr);
    ui.setProgressPresenter(nullptr);
    if (const auto placement = progressWindow.placement(); placement && !restored) {
        SaveFormPlacement(directory, &FormStorage::progress, *placement);
    }
    mainWindow = nullptr;
    hooks.setWindow(nullptr);
    if (exitCode != 0) {
        // A connection thread outlived its wait and may still touch the program's state:
        // end at once instead of destroying that state under it.
        std::cerr.flush();
        std::_Exit(exitCode);
    }
    return exitCode;
}

}  // namespace kestrova
