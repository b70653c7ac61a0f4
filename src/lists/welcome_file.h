#pragma once

#include <string>

#include "lists/welcome_rule_list.h"
#include "platform/file_io.h"

namespace kestrova {

class DataDirectory;
class UserInterface;

inline constexpr const char* kWelcomeRulesFileName = "WelcomeRules.dat";

// Fills `list` from WelcomeRules.dat in `dir` (emptied first; a missing file leaves it
// empty). A file whose version line begins with "1.0" may hold lines of the old layout
// (name, place, state, search string plus one last character); since the versions of
// this program begin with "1.0" too, such a file's lines are read in the old layout when
// they have exactly four fields and in the current one otherwise. A bad line shows the
// bad-format message with its line number and is dropped; the rest loads. An unreadable
// file shows "Can't read "Welcome" rules from file: " and keeps what was read. The
// changed mark is cleared.
void LoadWelcomeRules(WelcomeRuleList& list, const DataDirectory& dir, UserInterface& ui,
                      const std::string& legacyCodePage = "windows-1251");

// Writes the list to WelcomeRules.dat (current layout) atomically, the previous file kept
// as the backup, with the documented messages. Clears the changed mark and answers true
// when saved; on failure the previous file stays and the mark stays set.
bool SaveWelcomeRules(WelcomeRuleList& list, const DataDirectory& dir, UserInterface& ui,
                      const FileFaultHooks* hooks = nullptr);

}  // namespace kestrova
