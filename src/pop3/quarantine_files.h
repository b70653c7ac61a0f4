#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

class DataDirectory;
class RandomSource;

// A header or challenge file name: prefix ("msg" or "chl") + AccountId + "_" + a + "_"
// + b + ".eml" with a and b drawn from 0..9998.
std::string quarantineFileName(RandomSource& random, std::string_view prefix,
                               std::string_view accountId);

// What a header file holds: the header as lines ended by CR LF followed by an empty line.
std::string headerFileContent(std::string_view header);

// Writes headerFileContent(header) to a new file in quarantine/ that never replaces an
// existing one. Returns its name, or "" when nothing was kept.
std::string storeHeaderFile(const DataDirectory& dir, RandomSource& random,
                            std::string_view accountId, std::string_view header);
// The same with the content already made by headerFileContent.
std::string storeHeaderContent(const DataDirectory& dir, RandomSource& random,
                               std::string_view accountId, std::string_view content);

// Deletes quarantine/`name`; a blank name or a missing file is no error.
void removeQuarantineFile(const DataDirectory& dir, std::string_view name);

bool quarantineFileExists(const DataDirectory& dir, std::string_view name);

// The stored header up to its first empty line, lines ended by CR LF; nullopt when the
// file cannot be read.
std::optional<std::string> readStoredHeader(const DataDirectory& dir, std::string_view name);

}  // namespace kestrova
