#pragma once

#include "lists/known_list.h"
#include "platform/file_io.h"

namespace kestrova {

class DataDirectory;
class UserInterface;

inline constexpr const char* kKnownFileName = "Known.dat";

// Fills `list` from Known.dat in `dir` (emptied first; a missing file leaves it empty).
// A bad line shows the bad-format message with its line number and is dropped; the rest
// loads. An unreadable file shows "Can't read data about known addressees from file: "
// and keeps what was read. Lines that are not UTF-8 are read in `legacyCodePage`. The
// changed mark is cleared.
void LoadKnown(KnownList& list, const DataDirectory& dir, UserInterface& ui,
               const std::string& legacyCodePage = "windows-1251");

// Writes the list to Known.dat atomically, the previous file kept as the backup, with
// the documented messages. Tabs and line ends inside a field are written as blanks so
// that every record stays one line of seven fields. Clears the changed mark and answers
// true when saved; on failure the previous file stays and the mark stays set.
bool SaveKnown(KnownList& list, const DataDirectory& dir, UserInterface& ui,
               const FileFaultHooks* hooks = nullptr);

}  // namespace kestrova
