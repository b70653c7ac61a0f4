#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/accounts.h"

namespace kestrova {

class RandomSource;

// The checks an edited account goes through before it is put into the table, shared by
// the options dialog and the command line. Each check returns the message to show, or an
// empty text when the value passes.

inline constexpr int kMinPort = 1;
inline constexpr int kMaxPort = 65535;
// Time-outs are applied as minutes x 60 000 ms; a day is far beyond any server's need.
inline constexpr int kMinTimeoutMinutes = 1;
inline constexpr int kMaxTimeoutMinutes = 1440;

// Where the search for free local ports looks: the POP3 port among 6110, 6120, ..., 6210
// and the SMTP port among 6025, 6035, ..., 6095.
inline constexpr int kFirstPop3LocalPort = 6110;
inline constexpr int kLastPop3LocalPort = 6210;
inline constexpr int kFirstSmtpLocalPort = 6025;
inline constexpr int kLastSmtpLocalPort = 6095;
inline constexpr int kLocalPortStep = 10;

// The lowest slot with an empty Name; nullopt when all ten are in use.
std::optional<int> lowestFreeSlot(const AccountTable& table);
// The first slot whose Name equals `name` exactly; nullopt when there is none.
std::optional<int> findAccount(const AccountTable& table, std::string_view name);

// A new account's name, in this order: "Account name required" when empty, "This name
// already exists" when a slot has exactly this name (names differing only in letter case
// are different), "No more slots for accounts" when all ten slots are in use.
std::string checkNewAccountName(const AccountTable& table, std::string_view name);

// A port: a whole decimal number 1..65535, digits only; nullopt for anything else.
std::optional<int> parsePort(std::string_view text);
// `field` + texts::msg::kPortRangeSuffix when `port` is outside 1..65535.
std::string checkPort(std::string_view field, int port);
// As checkPort, for a port typed as text ("abc", "", "0" and "65536" fail).
std::string checkPortText(std::string_view field, std::string_view text);

// A time-out in minutes: digits only, 1..1440; nullopt for anything else.
std::optional<int> parseTimeout(std::string_view text);
std::string checkTimeout(std::string_view field, int minutes);
std::string checkTimeoutText(std::string_view field, std::string_view text);

// "Bad format of From Address" when `address` is not empty and holds nowhere a text of
// the form local@domain (letters, digits, "_", "-", "." before the "@"; letters, digits,
// "_", "-" after it, then more such labels after dots). Text around the address passes.
std::string checkFromAddress(std::string_view address);

// `field` + texts::msg::kSingleLineSuffix when `text` holds a control character: such a
// text would break the line it is stored on.
std::string checkSingleLine(std::string_view field, std::string_view text);

// The two local ports of the account meant for `slot`: they must differ, and neither may
// be a local port of another named slot (texts::msg::kLocalPortTakenPrefix + port +
// texts::msg::kLocalPortTakenInfix + that account's name).
std::string checkLocalPorts(const AccountTable& table, int slot, int pop3LocalPort,
                            int smtpLocalPort);

// Every field of `account`, meant for `slot`, other than its name: text fields on one
// line, server names present, the four ports, both time-outs, the From Address, the local
// ports against the other slots, and EnableCR only when CanChallenge holds (the dialog's
// "In order to enable "Challenge/Response" system..." text otherwise).
std::string checkAccountFields(const AccountTable& table, int slot,
                               const TypeAccountRecord& account);

// The first port of first, first + kLocalPortStep, ..., last that is no local port of
// any named slot and on which `listening` says nothing accepts connections; nullopt when
// none qualifies.
std::optional<int> findFreeLocalPort(const AccountTable& table, int first, int last,
                                     const std::function<bool(int)>& listening);

// A new account's fields before the user's values: ports 0 (to be filled), server ports
// 110 and 25, time-outs 1 minute, MaxSendCount 999, SendPause 1, QuarantineMaxSize 100,
// no authentication, challenge/response off, no upstream security, certificates verified.
TypeAccountRecord newAccountDefaults();

// What an edit did: the slot it changed, or the message of the check that refused it.
struct AccountEditResult {
    int slot = -1;
    std::string error;  // empty on success
};

// Checks `account` as a new one (name, then fields) and puts it into the lowest free slot
// with a fresh AccountId drawn from `random` (one no other account has). On failure the
// table is untouched.
AccountEditResult addAccount(AccountTable& table, const TypeAccountRecord& account,
                             RandomSource& random);

// Clears the slot whose Name equals `name` exactly as the dialog's removal does; the other
// slots keep their places. texts::msg::kNoAccountNamedPrefix + name when no slot has that
// name. The account's quarantine records and candidates are not touched here.
AccountEditResult removeAccount(AccountTable& table, std::string_view name);

// A removed slot: empty texts and AccountId, ports 0, time-outs 1, authentication and
// challenge/response off, MaxSendCount 999, QuarantineMaxSize 100, SendPause 1, no
// upstream security with certificates verified.
void clearAccountSlot(TypeAccountRecord& account);

}  // namespace kestrova
