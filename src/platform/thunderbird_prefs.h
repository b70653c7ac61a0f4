#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrova {

// The value of one preference of a Thunderbird profile: a string, a whole number or a
// flag, as prefs.js and user.js write them.
using PrefValue = std::variant<std::string, int, bool>;

// One `user_pref("name", value);` statement (also `pref` and `sticky_pref`) found in a
// preferences file. [begin, end) is the statement's byte range in the text, from its
// first letter to the closing ";".
struct PrefStatement {
    std::string name;
    PrefValue value;
    std::size_t begin = 0;
    std::size_t end = 0;
};

// Every statement of a prefs.js or user.js text, in file order. The reader is tolerant:
// comments ("//", "#", "/* */") are skipped, string escapes (\\ \" \' \n \r \t \xNN \uNNNN
// with surrogate pairs) are decoded, and a statement that does not parse is skipped up to
// the next ";" or line end without losing the ones that follow.
std::vector<PrefStatement> parsePrefStatements(std::string_view text);

// The effective values of a text: a later statement for the same name wins.
std::map<std::string, PrefValue> readPrefs(std::string_view text);

// The values of `base` (prefs.js) with those of `overrides` (user.js) put over them, as
// the client sees them when it starts.
std::map<std::string, PrefValue> mergePrefs(std::map<std::string, PrefValue> base,
                                            const std::map<std::string, PrefValue>& overrides);

// A preference as a statement: `user_pref("name", value);` with the string escaped so
// that the reader gives back the same value.
std::string prefStatementText(std::string_view name, const PrefValue& value);

// One change to a preferences file: set `name` to `value`, or remove every statement for
// it when `value` is empty.
struct PrefChange {
    std::string name;
    std::optional<PrefValue> value;
};

// `text` with `changes` applied: the first statement of a changed name is replaced where it
// stands, later ones are removed (with their line when nothing else is on it), and names
// not yet in the text are appended at the end, one statement a line. Everything else -
// comments, other statements, blank lines, the line-end style - stays as it was.
std::string applyPrefChanges(std::string_view text, const std::vector<PrefChange>& changes);

// Typed reads from a value map; nullopt when the name is missing or holds another type.
// A number written as a string ("995") reads as a number.
std::optional<std::string> prefString(const std::map<std::string, PrefValue>& prefs,
                                      const std::string& name);
std::optional<int> prefInt(const std::map<std::string, PrefValue>& prefs, const std::string& name);

}  // namespace kestrova
