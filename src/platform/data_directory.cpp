#include "platform/data_directory.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace kestrova {
namespace {

std::string makePrivateDirectory(const std::filesystem::path& dir) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        return "Can't create directory " + dir.string() + ": " + error.message();
    }
    if (::chmod(dir.c_str(), 0700) != 0) {
        return "Can't create directory " + dir.string() + ": " + std::strerror(errno);
    }
    return {};
}

}  // namespace

DataDirectory::DataDirectory(std::filesystem::path root) : m_root(std::move(root)) {}

std::filesystem::path DataDirectory::locate(
    const std::optional<std::filesystem::path>& commandLine) {
    if (commandLine && !commandLine->empty()) {
        return std::filesystem::absolute(*commandLine);
    }
    if (const char* home = std::getenv("KESTROVA_HOME"); home && *home) {
        return std::filesystem::absolute(home);
    }
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        return std::filesystem::path(xdg) / "kestrova";
    }
    const char* home = std::getenv("HOME");
    std::filesystem::path base = (home && *home) ? home : ".";
    return base / ".local" / "share" / "kestrova";
}

std::string DataDirectory::create() const {
    for (const auto& dir : {m_root, quarantine(), trash(), temp(), m_root / "help", help()}) {
        if (auto error = makePrivateDirectory(dir); !error.empty()) {
            return error;
        }
    }
    return {};
}

}  // namespace kestrova
