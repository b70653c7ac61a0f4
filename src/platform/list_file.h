#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// Versioned tab-separated list files (Keys.dat, Known.dat, ...): lines end in CR LF,
// the first line is the version text of the writer and is skipped on reading, every
// other line is one record with fields separated by single tabs.

struct ListFileLine {
    int number = 0;                           // counted from 1, the version line included
    std::string text;                         // without the line end, converted to UTF-8
    std::vector<std::string> fields() const;  // split at every tab
};

struct ListFileContent {
    bool opened = false;                // false: the file (and its .bak) could not be read
    std::string version;                // the first line
    std::vector<ListFileLine> records;  // every line after the first, empty ones included
    std::string error;                  // why it could not be read
};

// Reads NAME (or NAME.bak when NAME is missing or empty). Lines may end in CR LF or
// LF. Lines that are not UTF-8 are read in `legacyCodePage`.
ListFileContent readListFile(const std::filesystem::path& file,
                             const std::string& legacyCodePage = "windows-1251");

// Builds the text of a list file: the version line, then one line per record with
// its fields joined by tabs, every line ending in CR LF.
std::string composeListFile(std::string_view version,
                            const std::vector<std::vector<std::string>>& records);

std::vector<std::string> splitTabs(std::string_view line);

}  // namespace kestrova
