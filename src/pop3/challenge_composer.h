#pragma once

#include <string_view>

#include "core/accounts.h"

namespace kestrova {

class DataDirectory;
struct AKarantinMsg;
struct Options;

// What composing a challenge needs besides the message and its record.
struct ChallengeEnvironment {
    const DataDirectory& dir;
    const Options& options;
    const AccountTable& accounts;
};

// Builds the challenge for the message whose header is `header` and writes it to the
// record's ChallengeFileName in quarantine/; sets the record's ReplyAddress. Returns
// whether the file was written. The caller holds the quarantine lock.
bool ComposeChallenge(const ChallengeEnvironment& environment, std::string_view header,
                      int accountIndex, AKarantinMsg& record);

}  // namespace kestrova
