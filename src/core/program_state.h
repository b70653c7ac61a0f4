#pragma once

#include <utility>

#include "core/accounts.h"
#include "core/modes.h"
#include "core/options.h"
#include "platform/data_directory.h"

namespace kestrova {

class RandomSource;
class UserInterface;

// What start-up loads into the core and every later step reads: the data directory, the
// option records, the account table and the mode state, with the user-interface bridge
// and the random source. One per running program, passed by reference; the shared lists
// live with the layer that loads them. The referenced bridge and random source must
// outlive it.
struct ProgramState {
    ProgramState(DataDirectory dataDirectory, UserInterface& userInterface,
                 RandomSource& randomSource)
        : directory(std::move(dataDirectory)), ui(userInterface), random(randomSource) {}
    ProgramState(const ProgramState&) = delete;
    ProgramState& operator=(const ProgramState&) = delete;

    DataDirectory directory;
    Options options;
    AccountTable accounts;
    ModeState modes;
    UserInterface& ui;
    RandomSource& random;
};

}  // namespace kestrova
