/*
 * Checks how Thunderbird profiles are found below a home folder and how a profile in use is
 * recognised. parseProfilesIni() works on text alone and returns paths whether or not they exist,
 * while findThunderbirdProfiles() covers the native, Snap and Flatpak locations and returns
 * existing folders once each. thunderbirdProfileInUse() goes by two marks in the profile folder: a
 * lock held on .parentlock and a symbolic link named lock whose target names a process. Its tests
 * therefore use real locks and a real ended process.
 */
#include "platform/thunderbird_profiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

TEST(ThunderbirdProfilesTest, ParsesRelativeAndAbsolutePaths) {
    // Profiles come back in the order of the text, so Profile1 precedes Profile0. A section
    // without a Path is left out, and one without IsRelative counts as relative, which puts
    // Profiles/xyz.old below the given folder.
    const std::string text =
        "[Install4F96D1932A9F858E]\r\nDefault=abc.default-release\r\nLocked=1\r\n\r\n"
        "[Profile1]\r\nName=work\r\nIsRelative=0\r\nPath=/srv/mail/work profile\r\n\r\n"
        "[Profile0]\r\nName=default-release\r\nIsRelative=1\r\n"
        "Path=abc.default-release\r\nDefault=1\r\n\r\n"
        "[Profile2]\r\nName=no path\r\nIsRelative=1\r\n\r\n"
        "[Profile3]\r\nName=old style\r\nPath=Profiles/xyz.old\r\n\r\n"
        "[General]\r\nStartWithLastProfile=1\r\nVersion=2\r\n";
    const auto profiles = parseProfilesIni(text, "/home/u/.thunderbird");
    const std::array<ThunderbirdProfile, 3> expected{{
        {"work", "/srv/mail/work profile"},
        {"default-release", "/home/u/.thunderbird/abc.default-release"},
        {"old style", "/home/u/.thunderbird/Profiles/xyz.old"},
    }};
    ASSERT_EQ(profiles.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(profiles[i], expected[i]);
    }
}

TEST(ThunderbirdProfilesTest, FindsProfilesOfEveryInstallationOnce) {
    test::TempDataDir home;
    const auto native = home.root() / ".thunderbird";
    const auto snap = home.root() / "snap/thunderbird/common/.thunderbird";
    const auto flatpak = home.root() / ".var/app/org.mozilla.Thunderbird/.thunderbird";
    // gone.default, listed further down, is not created here, so its entry has to be dropped.
    for (const auto& folder : {native / "a.default", snap / "b.snap", flatpak / "c.flat"}) {
        fs::create_directories(folder);
    }
    // The third section reaches a.default again by its absolute path and under another name.
    // Duplicates are thus recognised by the resolved folder, and the first name is the one kept.
    home.write(".thunderbird/profiles.ini",
               "[Profile0]\nName=a\nPath=a.default\n"
               "[Profile1]\nName=missing\nPath=gone.default\n"
               "[Profile2]\nName=again\nIsRelative=0\nPath=" +
                   (native / "a.default").string() + "\n");
    home.write("snap/thunderbird/common/.thunderbird/profiles.ini",
               "[Profile0]\nName=b\nPath=b.snap\n");
    home.write(".var/app/org.mozilla.Thunderbird/.thunderbird/profiles.ini",
               "[Profile0]\nName=c\nPath=c.flat\n");

    const auto profiles = findThunderbirdProfiles(home.root());
    ASSERT_EQ(profiles.size(), 3U);
    EXPECT_EQ(profiles[0], (ThunderbirdProfile{"a", native / "a.default"}));
    EXPECT_EQ(profiles[1], (ThunderbirdProfile{"b", snap / "b.snap"}));
    EXPECT_EQ(profiles[2], (ThunderbirdProfile{"c", flatpak / "c.flat"}));

    test::TempDataDir empty;
    EXPECT_TRUE(findThunderbirdProfiles(empty.root()).empty());
}

class ProfileLockTest : public ::testing::Test {
  protected:
    fs::path folder() const { return m_dir.root(); }
    // The target is plain text, not an existing file, so the link dangles. create_symlink()
    // accepts that but throws if lock is already there.
    void linkLock(const std::string& target) const {
        fs::create_symlink(target, folder() / "lock");
    }

    test::TempDataDir m_dir;
};

TEST_F(ProfileLockTest, AFreeProfileAndALeftOverParentLockFileAreNotInUse) {
    EXPECT_FALSE(thunderbirdProfileInUse(folder()));
    // The file alone proves nothing; only a lock held on it does.
    m_dir.write(".parentlock", "");
    EXPECT_FALSE(thunderbirdProfileInUse(folder()));
}

TEST_F(ProfileLockTest, AHeldParentLockMeansInUse) {
    m_dir.write(".parentlock", "");
    const int fd = ::open((folder() / ".parentlock").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Empty braces zero the start and length, which for fcntl() means the whole file. A write lock
    // also needs the descriptor to be open for writing.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(fd, F_SETLK, &lock), 0);
    // Such locks belong to a process, and here the holder and the asker are the same one. A plain
    // F_GETLK would report no conflict, and closing any descriptor of the file would drop the
    // lock, so the function has to detect it in a way that works within one process.
    EXPECT_TRUE(thunderbirdProfileInUse(folder()));
    ::close(fd);
    EXPECT_FALSE(thunderbirdProfileInUse(folder()));
}

TEST_F(ProfileLockTest, ALockLinkCountsWhileItsProcessLives) {
    // A process that has ended: its number names no live process until it is reused.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit() ends the child at once, without running exit handlers or flushing buffers copied
    // from the test program.
    if (child == 0) {
        ::_exit(0);
    }
    // Until it is waited for, an ended child remains as a zombie and its number still counts as an
    // existing process.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);

    struct Case {
        std::string_view name;
        std::string target;
        bool inUse;
    };
    // A target with no readable process number counts as in use, because there is no process to
    // look up that could prove the opposite.
    const std::array<Case, 3> cases{{
        {"running", "127.0.1.1:+" + std::to_string(::getpid()), true},
        {"left by a crash", "127.0.1.1:+" + std::to_string(child), false},
        {"unreadable target", "something else", true},
    }};
    for (const auto& [name, target, inUse] : cases) {
        SCOPED_TRACE(name);
        // Removes the link itself, not its target, and merely returns false in the first round,
        // when there is none.
        fs::remove(folder() / "lock");
        linkLock(target);
        EXPECT_EQ(thunderbirdProfileInUse(folder()), inUse);
    }
}

}  // namespace
}  // namespace kestrova
