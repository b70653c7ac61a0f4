// Prints the ids one program run draws: those of a few admissions to the quarantine and
// a few file-name tokens, one "kind value" pair a line.
#include <iostream>

#include "id_sampling.h"
#include "platform/random_source.h"

int main() {
    using namespace kestrova;
    for (const security::AdmissionIds& ids : security::admitMessages(systemRandom(), 20)) {
        std::cout << "challenge-id " << ids.challengeId << "\n"
                  << "message-id " << ids.challengeMessageId << "\n"
                  << "file " << ids.fileName << "\n";
    }
    for (int i = 0; i < 20; ++i) {
        std::cout << "token " << randomAlphanumeric(systemRandom(), 16) << "\n";
    }
    return 0;
}
