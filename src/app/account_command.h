#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>

#include "core/accounts.h"

namespace kestrova {

class DataDirectory;
class RandomSource;

// What the account command reaches besides its arguments and the data directory; the
// program passes the real streams, terminal and network (account_console.h), tests fakes.
struct AccountCommandIo {
    std::ostream& out;  // the list and the one-line results
    std::ostream& err;  // usage errors, failed checks, load and save errors
    // Shows `prompt` on the terminal and reads one line with echo off; nullopt when there
    // is no terminal or the reading was interrupted.
    std::function<std::optional<std::string>(const std::string& prompt)> readSecret;
    // True when something accepts connections on this port of 127.0.0.1.
    std::function<bool(int port)> localPortListening;
    RandomSource& random;
};

inline constexpr int kAccountCommandDone = 0;
inline constexpr int kAccountCommandRefused = 1;  // a check, a file or the terminal failed
inline constexpr int kAccountCommandUsage = 2;

// Runs "kestrova account ...": `arguments` are those after "account" ("list", "add NAME
// ...", "remove NAME", "--help"). Prepares the data directory as a plain start does
// (creates it and the first-start files), reads the options and Accounts.ini, and for add
// and remove checks the change as the options dialog does and saves Accounts.ini. Returns
// one of the kAccountCommand values; the message of a refusal is the line written to err.
// A running program is not told: changes take effect at its next start.
int runAccountCommand(std::span<const std::string> arguments, const DataDirectory& directory,
                      AccountCommandIo& io);

// The text of "kestrova account --help".
std::string accountUsageText();

// One line of "account list": slot, name, local and server ports with their security,
// the SMTP user and challenge/response. Never the password in any form.
std::string describeAccount(int slot, const TypeAccountRecord& account);

}  // namespace kestrova
