#include <iostream>
#include <string_view>
#include <vector>

#include "app/account_command.h"
#include "app/account_console.h"
#include "app/command_line.h"
#include "core/accounts.h"
#include "core/option_files.h"
#include "core/options.h"
#include "platform/data_directory.h"
#include "platform/random_source.h"
#include "platform/user_interface.h"
#include "platform/version.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Prepares the data directory and loads what start-up loads so far. The listening
// servers are not part of this build yet, so the run ends after loading.
int run(const kestrova::CommandLine& commandLine) {
    using namespace kestrova;
    DataDirectory directory(DataDirectory::locate(commandLine.dataDir));
    if (auto error = directory.create(); !error.empty()) {
        std::cerr << "kestrova: " << error << "\n";
        return kExitFailure;
    }
    HeadlessUserInterface ui;
    Options options;
    if (!LoadStartupOptions(options, directory, ui)) {
        std::cerr << "kestrova: stopped: the options could not be read\n";
        return kExitFailure;
    }
    for (const auto& failure : CreateDefaultFiles(directory)) {
        std::cerr << "kestrova: cannot create " << failure << "\n";
    }
    AccountTable accounts;
    if (!LoadAccounts(accounts, directory, ui, systemRandom())) {
        std::cerr << "kestrova: stopped: the accounts could not be read\n";
        return kExitFailure;
    }
    if (!LoadMailOptions(options, directory, ui)) {
        std::cerr << "kestrova: stopped: the mail options could not be read\n";
        return kExitFailure;
    }
    int loaded = 0;
    for (const auto& account : accounts) {
        loaded += account.Name.empty() ? 0 : 1;
    }
    std::cerr << "kestrova: data directory " << directory.root().string() << ": options and "
              << loaded << " proxy account(s) loaded.\n"
              << "kestrova: the POP3 and SMTP proxy servers are not part of this build yet; "
                 "nothing is listening. Exiting.\n";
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
        case kestrova::CommandLine::Action::Run:
            break;
    }
    return run(commandLine);
}
