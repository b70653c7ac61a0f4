#pragma once

#include "lists/key_list.h"
#include "platform/day_number.h"
#include "platform/file_io.h"

namespace kestrova {

class DataDirectory;
class RandomSource;
class UserInterface;
struct Options;

inline constexpr const char* kKeysFileName = "Keys.dat";

// Fills `list` from Keys.dat in `dir` (the list is emptied first; a missing file leaves
// it empty). A bad line shows the bad-format message with its line number and is
// dropped; the rest loads. An unreadable file shows "Can't read list of keys from file: "
// and keeps what was read. Keys are checked for expiry against `today`. While
// `options.FirstRun` is on, adds the six purpose keys that are missing (saving Keys.dat
// when one was added), then writes FirstRun=0 into Kestrova.ini [General] and clears it
// in `options`. The changed mark is cleared.
void LoadKeys(KeyList& list, const DataDirectory& dir, Options& options, UserInterface& ui,
              RandomSource& random, DayNumber today = todayDayNumber());

// Writes the list to Keys.dat atomically, the previous file kept as Keys.bak, with the
// documented messages. Clears the changed mark and answers true when saved; on failure
// the previous file stays and the mark stays set.
bool SaveKeys(KeyList& list, const DataDirectory& dir, UserInterface& ui,
              const FileFaultHooks* hooks = nullptr);

}  // namespace kestrova
