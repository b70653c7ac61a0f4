#include "platform/quick_view_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/file_io.h"
#include "platform/random_source.h"

namespace kestrova {
namespace {

constexpr std::size_t kMaxExtensionLength = 8;
constexpr std::uint32_t kRandomPartBound = 9999;
constexpr int kNameAttempts = 1000;

bool isAsciiAlphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string quickViewExtension(std::string_view configured) {
    if (configured.empty() || configured.size() > kMaxExtensionLength ||
        !std::all_of(configured.begin(), configured.end(), isAsciiAlphanumeric)) {
        return "txt";
    }
    return std::string(configured);
}

std::string quickViewFileName(DayNumber now, RandomSource& random, std::string_view extension) {
    std::string moment = formatDayNumber(now);
    std::replace(moment.begin(), moment.end(), '.', '_');
    return "QV" + moment + "-" + std::to_string(random.below(kRandomPartBound)) + "." +
           std::string(extension);
}

std::optional<std::filesystem::path> WriteQuickViewFile(const std::filesystem::path& directory,
                                                        std::string_view text,
                                                        std::string_view extension,
                                                        RandomSource& random, DayNumber now) {
    const std::string safeExtension = quickViewExtension(extension);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::filesystem::path path =
            directory / quickViewFileName(now, random, safeExtension);
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return std::nullopt;
        }
        // The umask may only take permissions away; this keeps it at owner-only either way.
        ::fchmod(fd, 0600);
        const bool written = writeAll(fd, text);
        const bool closed = ::close(fd) == 0;
        if (!written || !closed) {
            ::unlink(path.c_str());
            return std::nullopt;
        }
        return path;
    }
    return std::nullopt;
}

}  // namespace kestrova
