/*
 * Start-up steps that work without a window: one reports a missing account on the stream given to
 * the hooks object, the other readies the temporary directory and clears old quick-view files from
 * it.
 */
#include "core/startup.h"

#include <filesystem>
#include <ostream>
#include <system_error>

#include "core/texts.h"
#include "platform/data_directory.h"
#include "platform/user_interface.h"

namespace kestrova {

void HeadlessStartupHooks::noAccount() {
    m_err << kNoProxyAccountHeadless << "\n";
}

bool PrepareTempDirectory(const DataDirectory& directory, UserInterface& ui) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path temp = directory.temp();
    if (!fs::is_directory(temp, error)) {
        fs::create_directories(temp, error);
        if (error) {
            ui.showError(std::string(texts::msg::kCantCreateDirectory) + temp.string());
            return false;
        }
        fs::permissions(temp, fs::perms::owner_all, error);
    }
    bool ok = true;
    // The error_code overloads keep file system failures from throwing; a failed step ends the
    // loop and is reported after it.
    for (fs::directory_iterator it(temp, error), end; !error && it != end; it.increment(error)) {
        if (!it->path().filename().string().starts_with("QV")) {
            continue;
        }
        std::error_code removeError;
        // Directories are left alone, and a file that has already vanished is no failure: remove
        // then returns false without an error.
        if (!it->is_directory(removeError) && !fs::remove(it->path(), removeError) && removeError) {
            ui.showError(removeError.message());
            ok = false;
        }
    }
    if (error) {
        ui.showError(error.message());
        ok = false;
    }
    return ok;
}

}  // namespace kestrova
