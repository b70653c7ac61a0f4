#include <pthread.h>
#include <pwd.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <vector>

#include "app/account_command.h"
#include "app/account_console.h"
#include "app/command_line.h"
#include "core/accounts.h"
#include "core/startup.h"
#include "maintenance/redirect.h"
#include "platform/data_directory.h"
#include "platform/mail_clients.h"
#include "platform/random_source.h"
#include "platform/user_interface.h"
#include "platform/version.h"
#include "smtp/program.h"
#if KESTROVA_WITH_UI
#include "ui/gui_run.h"
#endif

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The signals that end a run without windows. They are blocked in every thread (the
// mask is inherited by the threads the program starts) and taken by sigwait on the
// main thread, so no work happens in a signal handler.
sigset_t stopSignals() {
    sigset_t stopSet;
    sigemptyset(&stopSet);
    sigaddset(&stopSet, SIGINT);
    sigaddset(&stopSet, SIGTERM);
    return stopSet;
}

// The run without windows: start-up, serving until SIGINT or SIGTERM, shutdown.
int runHeadless(const kestrova::CommandLine& commandLine) {
    using namespace kestrova;
    DataDirectory directory(DataDirectory::locate(commandLine.dataDir));
    if (auto error = directory.create(); !error.empty()) {
        std::cerr << "kestrova: " << error << "\n";
        return kExitFailure;
    }
    const sigset_t stopSet = stopSignals();
    pthread_sigmask(SIG_BLOCK, &stopSet, nullptr);

    HeadlessUserInterface ui;
    HeadlessStartupHooks hooks(std::cerr);
    Program program(directory, ui, systemRandom(), hooks);
    if (program.startUp() == Program::StartResult::Failed) {
        std::cerr << "kestrova: stopped: the option files or Accounts.ini could not be read\n";
        return kExitFailure;
    }
    int received = 0;
    while (sigwait(&stopSet, &received) != 0) {
    }
    const int exitCode = program.shutDown();
    if (exitCode != 0) {
        // A connection thread outlived its wait and may still touch the program's state:
        // end at once instead of destroying that state under it.
        std::cerr.flush();
        std::cout.flush();
        std::_Exit(exitCode);
    }
    return exitCode;
}

// The user's home folder: $HOME, else the password database's entry.
std::filesystem::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir) {
        return entry->pw_dir;
    }
    return {};
}

// Gives the mail clients back the servers they had before they were pointed at the
// proxy. Failures are ignored: the run ends either way.
int runUninstall(const kestrova::CommandLine& commandLine) {
    using namespace kestrova;
    DataDirectory directory(DataDirectory::locate(commandLine.dataDir));
    HeadlessUserInterface ui;
    AccountTable accounts;
    LoadAccounts(accounts, directory, ui, systemRandom());
    ClientAccountRedirect redirect(accounts, directory, ui, systemRandom(),
                                   UserMailClientStores(homeFolder()), localPortListening);
    const int restored = redirect.restoreClientAccounts();
    std::cout << "kestrova: mail-client accounts given back their own servers: " << restored
              << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    auto commandLine = kestrova::parseCommandLine(arguments);
    switch (commandLine.action) {
        case kestrova::CommandLine::Action::Help:
            std::cout << kestrova::usageText();
            return 0;
        case kestrova::CommandLine::Action::Version:
            std::cout << "Kestrova " << kestrova::kVersionText << "\n";
            return 0;
        case kestrova::CommandLine::Action::UsageError:
            std::cerr << "kestrova: " << commandLine.error << "\n" << kestrova::usageText();
            return kExitUsage;
        case kestrova::CommandLine::Action::Account: {
            kestrova::DataDirectory directory(kestrova::DataDirectory::locate(commandLine.dataDir));
            kestrova::AccountCommandIo io{std::cout, std::cerr, kestrova::readSecretFromTerminal,
                                          kestrova::loopbackPortListening,
                                          kestrova::systemRandom()};
            return kestrova::runAccountCommand(commandLine.accountArguments, directory, io);
        }
        case kestrova::CommandLine::Action::Uninstall:
            return runUninstall(commandLine);
        case kestrova::CommandLine::Action::Run:
            break;
    }
#if KESTROVA_WITH_UI
    if (kestrova::runsWithWindows(commandLine,
                                  [](const char* name) { return std::getenv(name); })) {
        return kestrova::runGui(argc, argv, commandLine.dataDir);
    }
#endif
    return runHeadless(commandLine);
}
