#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// One profile named in a profiles.ini.
struct ThunderbirdProfile {
    std::string name;
    std::filesystem::path folder;

    bool operator==(const ThunderbirdProfile&) const = default;
};

// The folders that may hold Thunderbird's profiles.ini for the user whose home folder
// is `home`: the native one, the snap package's and the flatpak's.
std::vector<std::filesystem::path> thunderbirdRootFolders(const std::filesystem::path& home);

// The [ProfileN] sections of a profiles.ini text in file order. A path with IsRelative=1
// (or without IsRelative) is taken relative to `root`, the folder holding the file;
// IsRelative=0 means the path is absolute. Sections without a Path are skipped.
std::vector<ThunderbirdProfile> parseProfilesIni(std::string_view text,
                                                 const std::filesystem::path& root);

// Every existing profile folder of the user, each once, from the profiles.ini files of
// thunderbirdRootFolders(home) in that order. An unreadable profiles.ini is skipped.
std::vector<ThunderbirdProfile> findThunderbirdProfiles(const std::filesystem::path& home);

// True while a running Thunderbird holds the profile: a lock is held on its ".parentlock",
// or its "lock" link names a process that is still alive (a link left behind by a crash,
// naming a process that is gone, does not count).
bool thunderbirdProfileInUse(const std::filesystem::path& folder);

}  // namespace kestrova
