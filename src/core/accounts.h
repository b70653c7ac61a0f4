#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net_tls.h"

namespace kestrova {

class DataDirectory;
class RandomSource;
class UserInterface;

// How the connection to a real server is secured ("none", "starttls", "tls" in the file).
using UpstreamSecurity = Security;

// One proxy account; a free slot has an empty Name. Time-outs are in minutes.
//
// The run-time parts of a slot - its listening POP3 and SMTP servers and its challenge
// sender - are not held here: they belong to the server layer, which keeps one set per
// slot index and reads this record. Loading does not start anything.
struct TypeAccountRecord {
    std::string Name;
    int POP3LocalPort = 0;
    std::string POP3ServerAddress;
    int POP3ServerPort = 0;
    int POP3ServerTimeout = 300;
    int SMTPLocalPort = 0;
    std::string SMTPServerAddress;
    int SMTPServerPort = 0;
    int SMTPServerTimeout = 5;
    bool SMTPAuthFlag = false;
    std::string SMTPUserName;
    std::string SMTPUserPassword;  // stored form, see EncipherPassword
    std::string AccountId;         // four decimal digits
    std::string FromName;
    std::string FromAddress;
    bool EnableCR = false;
    int MaxSendCount = 5;
    int SendPause = 1;
    int QuarantineMaxSize = 0;    // MiB
    bool SendNowRequest = false;  // run time only, never stored

    UpstreamSecurity POP3Security = UpstreamSecurity::None;
    UpstreamSecurity SMTPSecurity = UpstreamSecurity::None;
    bool POP3VerifyCert = true;
    bool SMTPVerifyCert = true;

    bool operator==(const TypeAccountRecord&) const = default;
};

inline constexpr int kAccountSlotCount = 10;

// The account table: the slot index is the account index used everywhere. Use at()
// where an index comes from outside; an index outside 0..9 is a programming error.
using AccountTable = std::array<TypeAccountRecord, kAccountSlotCount>;

// A new AccountId: a random 0..9998 written with four digits ("0042"), drawn again
// while another named slot than `slot` already has it.
std::string newAccountId(const AccountTable& table, int slot, RandomSource& random);

// Resets a slot to its defaults before loading, with a fresh AccountId.
// QuarantineMaxSize is left as it is.
void resetAccountSlot(AccountTable& table, int slot, RandomSource& random);

// Resets every slot and fills the table from Accounts.ini, packing the named sections
// ACCOUNT0..ACCOUNT9 into slots from 0. An account whose required key is missing or not
// a number is reported ("Error reading information about account:" + name, caption the
// failure) and its slot stays free. A missing AccountId is generated and written back
// to its section at once. EnableCR is forced off in memory when CanChallenge is false.
// Returns false when the file cannot be read: "Error reading file 'Accounts.ini'" has
// been shown and the program must end.
bool LoadAccounts(AccountTable& table, const DataDirectory& directory, UserInterface& ui,
                  RandomSource& random);

// Writes all ten slots to ACCOUNT0..ACCOUNT9 (free ones with an empty NAME), keeping
// other keys of the file; the file is 0600. False after showing
// "Can't save options to file Accounts.ini".
bool SaveAccounts(const AccountTable& table, const DataDirectory& directory, UserInterface& ui);

// True when the account can send challenges: a FromAddress, an SMTP server with a port
// of at least 1, and a user name when it authenticates.
bool CanChallenge(const TypeAccountRecord& account);
bool CanChallenge(const AccountTable& table, int index);

}  // namespace kestrova
