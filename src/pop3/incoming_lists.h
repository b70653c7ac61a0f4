#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>

#include "platform/day_number.h"

namespace kestrova {

class CandidatesStore;
class DataDirectory;
class DeliveryErrorSignatures;
class KeyList;
class KnownList;
class MailLogs;
class RandomSource;
class SentList;
class SiteRegistration;
class WelcomeRuleList;
struct ModeState;
struct Options;
struct QuarantineContext;

// The shared lists and services the classification of a mailbox reads and changes. The
// referenced objects outlive every session; each list is reached through its own lock.
struct IncomingLists {
    KeyList& keys;
    KnownList& known;
    WelcomeRuleList& welcomeRules;
    SiteRegistration& sites;
    MailLogs& logs;
    QuarantineContext& quarantine;  // also the block list, options, accounts, directory
    CandidatesStore& candidates;
    SentList& sentList;
    const ModeState& modes;
    // Turns challenge/response off for the account and saves the accounts (a server
    // without UIDL). Runs on the session thread.
    std::function<void(int accountIndex)> disableChallenges;
    std::function<DayNumber()> now = nowDayNumber;
    // The phrases of permanent delivery failures; none known when null.
    const DeliveryErrorSignatures* deliveryErrors = nullptr;
    // Held by the session whose doubtful messages are before the user: one review at a
    // time over every session of the program.
    std::mutex reviewMutex{};
};

// Offers the sender of a message passed to the client as a candidate for the known list
// (nothing happens when the candidate rules say no). Rules whose expression cannot be
// used are logged at High importance.
void offerCandidate(IncomingLists& lists, std::string_view header, std::string_view accountId);

// Whether a message of `size` bytes counts as big: larger than BigMessageSize KiB while
// ConfirmBigMessages is on.
bool isBigMessage(const Options& options, std::int64_t size);

}  // namespace kestrova
