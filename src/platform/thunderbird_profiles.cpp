#include "platform/thunderbird_profiles.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <system_error>

#include "platform/file_io.h"
#include "platform/ini_file.h"

namespace kestrova {
namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const auto lower = [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(text[i]) != lower(prefix[i])) {
            return false;
        }
    }
    return true;
}

// Thunderbird holds an fcntl write lock on ".parentlock" while it runs. An open-file-
// description query also sees a lock this process holds itself, and works when the
// holder lives in another PID namespace (the flatpak sandbox).
bool parentLockHeld(const std::filesystem::path& folder) {
    const auto file = folder / ".parentlock";
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct flock query {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    int result = ::fcntl(fd, F_OFD_GETLK, &query);
    if (result != 0) {
        query = {};
        query.l_type = F_WRLCK;
        query.l_whence = SEEK_SET;
        result = ::fcntl(fd, F_GETLK, &query);
    }
    ::close(fd);
    return result == 0 && query.l_type != F_UNLCK;
}

// The "lock" link reads "ADDRESS:+PID".
bool lockLinkAlive(const std::filesystem::path& folder) {
    std::error_code error;
    const auto link = folder / "lock";
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(link, error))) {
        return false;
    }
    const auto target = std::filesystem::read_symlink(link, error).string();
    const auto plus = target.rfind('+');
    if (error || plus == std::string::npos) {
        return true;
    }
    long pid = 0;
    const char* first = target.data() + plus + 1;
    const char* last = target.data() + target.size();
    auto [end, parseError] = std::from_chars(first, last, pid);
    if (parseError != std::errc() || end != last || pid <= 0) {
        return true;
    }
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

std::vector<std::filesystem::path> thunderbirdRootFolders(const std::filesystem::path& home) {
    return {
        home / ".thunderbird",
        home / "snap" / "thunderbird" / "common" / ".thunderbird",
        home / ".var" / "app" / "org.mozilla.Thunderbird" / ".thunderbird",
    };
}

std::vector<ThunderbirdProfile> parseProfilesIni(std::string_view text,
                                                 const std::filesystem::path& root) {
    IniFile ini;
    ini.parse(text);
    std::vector<ThunderbirdProfile> profiles;
    for (const auto& section : ini.sections()) {
        if (!startsWithNoCase(section, "Profile")) {
            continue;
        }
        const auto path = ini.readString(section, "Path", "");
        if (path.empty()) {
            continue;
        }
        const bool relative = ini.readBool(section, "IsRelative", true);
        ThunderbirdProfile profile;
        profile.name = ini.readString(section, "Name", "");
        profile.folder = relative ? root / path : std::filesystem::path(path);
        profiles.push_back(std::move(profile));
    }
    return profiles;
}

std::vector<ThunderbirdProfile> findThunderbirdProfiles(const std::filesystem::path& home) {
    std::vector<ThunderbirdProfile> found;
    std::vector<std::filesystem::path> seen;
    for (const auto& root : thunderbirdRootFolders(home)) {
        const auto text = readWholeFile(root / "profiles.ini");
        if (!text) {
            continue;
        }
        for (auto& profile : parseProfilesIni(*text, root)) {
            std::error_code error;
            if (!std::filesystem::is_directory(profile.folder, error)) {
                continue;
            }
            auto canonical = std::filesystem::weakly_canonical(profile.folder, error);
            if (error) {
                canonical = profile.folder.lexically_normal();
            }
            if (std::find(seen.begin(), seen.end(), canonical) != seen.end()) {
                continue;
            }
            seen.push_back(canonical);
            found.push_back(std::move(profile));
        }
    }
    return found;
}

bool thunderbirdProfileInUse(const std::filesystem::path& folder) {
    return parentLockHeld(folder) || lockLinkAlive(folder);
}

}  // namespace kestrova
