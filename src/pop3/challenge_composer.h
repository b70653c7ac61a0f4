#pragma once

#include <string>
#include <string_view>

#include "core/accounts.h"

namespace kestrova {

class DataDirectory;
class UserInterface;
struct AKarantinMsg;
struct Options;

// What composing a challenge needs besides the message and its record.
struct ChallengeEnvironment {
    const DataDirectory& dir;
    const Options& options;
    const AccountTable& accounts;
    // Where a file that cannot be written is reported; null: not reported.
    UserInterface* ui = nullptr;
};

// Builds the challenge for the message whose header is `header` and writes it to the
// record's ChallengeFileName in quarantine/ (mode 0600, replacing an older file); sets
// the record's ReplyAddress to the address the challenge answers. Returns whether the
// file was written: false without writing when the answering field or its address is
// blank or the record has no challenge file name; false after reporting the error when
// the file cannot be written. The header lines the challenge may quote (only when the
// record names a header file) are read from that file, or taken from `storedHeader` when
// the caller has just written it with this content. The caller holds the quarantine lock.
bool ComposeChallenge(const ChallengeEnvironment& environment, std::string_view header,
                      int accountIndex, AKarantinMsg& record,
                      const std::string* storedHeader = nullptr);

}  // namespace kestrova
