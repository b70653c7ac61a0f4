#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/texts/maintenance.h"

namespace kestrova {

// FriendKey values with a meaning of their own; anything else names an existing key.
inline constexpr std::string_view kImportNoKey = "0nokey";
inline constexpr std::string_view kImportAutoKey = "1auto";

// One row of the import table (ImportAddressesTable): an address a source offered, with
// the key the user chose for it in the wizard.
struct ImportAddressRow {
    std::string FriendName;
    std::string FriendEMail;
    std::string FriendKey = std::string(kImportNoKey);
    std::string FriendKeyFor = std::string(texts::names::kImportLeaveWithoutKey);

    bool operator==(const ImportAddressRow&) const = default;
};

// What one parse found: the rows in source order and the two counters of the result box.
// A parser that cannot read its source at all (no clipboard text, a text of another
// format) sets `error` to the message to show instead of the result box.
struct ImportParseResult {
    std::vector<ImportAddressRow> rows;
    int good = 0;
    int rejected = 0;
    std::string error;
};

// "Import of addresses was finished." and the two counters, lines joined with CR LF.
std::string ImportResultText(int good, int rejected);

}  // namespace kestrova
