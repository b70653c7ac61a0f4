#include "pop3/challenge_composer.h"

namespace kestrova {

// Challenges are composed by the challenge sender's milestone; until then nothing is
// written and the record keeps the ReplyAddress admission gave it.
bool ComposeChallenge(const ChallengeEnvironment& /*environment*/, std::string_view /*header*/,
                      int /*accountIndex*/, AKarantinMsg& /*record*/) {
    return false;
}

}  // namespace kestrova
