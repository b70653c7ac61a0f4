#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "maintenance/import_table.h"
#include "platform/day_number.h"

namespace kestrova {

class KeyList;
class KnownList;
class RandomSource;
class UserInterface;
class WelcomeRuleList;
struct AFriend;
struct AVPostBox;
struct AWelcomeRule;

// One entry of "Select the key for Known": the FriendKey it puts in the row and the text
// shown (FriendKeyFor).
struct ImportKeyChoice {
    std::string key;
    std::string shown;
};

// "Leave without key", "Auto generate key" and every key of the list as description +
// " - " + name, all sorted by the shown text.
std::vector<ImportKeyChoice> ImportKeyChoices(KeyList& keys);

// The wizard's "Settings" page.
struct ImportSettings {
    bool addToKnown = true;
    bool createRules = false;
    bool ruleForName = false;  // "Generate rule for Name" instead of "... for E-Mail"
};

// What the commit writes to. The lists are written under their locks; the callbacks
// bring the management window's tables along (called on the calling thread after the
// row was added to its list, with no list lock held by the commit).
struct ImportTargets {
    KeyList& keys;
    KnownList& known;
    WelcomeRuleList& rules;
    RandomSource& random;
    DayNumber today = 0;  // creation day of generated keys; 0: today's date
    // A key the commit created ("Auto generate key"). The lists' append listeners hear of
    // every key and known addressee too; a window that follows them that way leaves
    // keyAdded and knownAdded empty, or its tables get each row twice.
    std::function<void(const AVPostBox&)> keyAdded = {};
    // A known addressee the commit added, with the MyKeyForHimState its row shows
    // (1 when it got a key, otherwise no state).
    std::function<void(const AFriend&, bool hasKey)> knownAdded = {};
    // The number of rows of the window's rule table now (names the next rule); without it
    // the rule list's own count. The rule list's lock is held for each append only, so
    // that ruleAdded can grow the table before the next rule is named.
    std::function<std::size_t()> ruleTableRowCount = {};
    std::function<void(const AWelcomeRule&)> ruleAdded = {};
    // Writes every list with unsaved changes (the program's save point).
    std::function<void()> saveChangedLists = {};
};

enum class ImportCommitResult {
    NothingChecked,  // "You should check one option at least!" was shown; the wizard stays
    Committed,       // "Import has been completed!" was shown; the rows were emptied
};

// The wizard's "&Save": known addressees (with generated keys) and / or "Welcome" rules
// for every row, in order, then the save point.
ImportCommitResult CommitImport(std::vector<ImportAddressRow>& rows, const ImportSettings& settings,
                                ImportTargets& targets, UserInterface& ui);

}  // namespace kestrova
