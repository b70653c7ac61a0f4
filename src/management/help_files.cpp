/*
 * Brings the help pages on disk in line with those compiled into the program, and looks up single
 * pages by name. Installing compares the content page by page, so a second run with nothing
 * changed writes no page.
 */
#include "management/help_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/data_directory.h"
#include "platform/file_io.h"

namespace kestrova {

const HelpFile* findHelpFile(std::string_view name) {
    const auto files = helpFiles();
    const auto found = std::find_if(files.begin(), files.end(),
                                    [&](const HelpFile& file) { return file.name == name; });
    // The pointer refers to the page itself, not to the local span, so it outlives this call.
    return found == files.end() ? nullptr : &*found;
}

std::vector<std::string> InstallHelpFiles(const DataDirectory& dir) {
    namespace fs = std::filesystem;
    std::vector<std::string> errors;
    const fs::path folder = dir.help();
    std::error_code error;
    fs::create_directories(folder, error);
    // Without the folder no page can be written, so one error about the folder stands for all of
    // them.
    if (error) {
        errors.push_back(folder.string() + ": " + error.message());
        return errors;
    }
    for (const HelpFile& page : helpFiles()) {
        const fs::path file = folder / std::string(page.name);
        if (readWholeFile(file) == page.content) {
            continue;
        }
        const AtomicSaveResult saved = saveFileAtomically(file, page.content);
        if (!saved.ok) {
            errors.push_back(file.string() + ": " + saved.error);
            continue;
        }
        // The replaced page is of no use to anyone; leave no backup beside the pages.
        fs::remove(backupPathOf(file), error);
    }
    return errors;
}

}  // namespace kestrova
