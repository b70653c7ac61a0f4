#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

class DataDirectory;

// One help page as it is compiled into the program.
struct HelpFile {
    std::string_view name;  // file name inside help/eng/
    std::string_view content;
};

// Every help page of the program, in name order.
std::span<const HelpFile> helpFiles();

// The compiled-in page named `name`, or null when there is none.
const HelpFile* findHelpFile(std::string_view name);

// Writes every compiled-in page that is missing from help/eng/ of `dir`, or whose content
// differs, atomically (a page is either the old or the new one, never half written); an
// identical page is left untouched. Returns one text per page that could not be written
// (its path and the reason); the others are written all the same. Empty when all went well.
std::vector<std::string> InstallHelpFiles(const DataDirectory& dir);

}  // namespace kestrova
