#pragma once

#include <string>
#include <vector>

namespace kestrova {
class RandomSource;
}

namespace kestrova::security {

// The ids one admission to the quarantine draws.
struct AdmissionIds {
    std::string challengeId;
    std::string challengeMessageId;
    std::string fileName;
    std::string challengeFileName;
};

// Admits `count` messages of different senders to the quarantine of a fresh data
// directory (removed afterwards), all held at once, and gives their ids in order.
std::vector<AdmissionIds> admitMessages(RandomSource& random, int count);

}  // namespace kestrova::security
