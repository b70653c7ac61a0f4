/*
 * Writes a text to a new, uniquely named file for an outside viewer and returns its path. The
 * configured extension is first reduced to a harmless one, then names are built from the time and
 * a random number until one can be created, and the text is written last.
 */
#include "platform/quick_view_file.h"

#include <algorithm>
#include <system_error>

#include "platform/file_io.h"
#include "platform/random_source.h"

namespace kestrova {
namespace {

constexpr std::size_t kMaxExtensionLength = 8;
constexpr std::uint32_t kRandomPartBound = 9999;

// Explicit ranges instead of isalnum, which depends on the locale and is undefined for negative
// char values.
bool isAsciiAlphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

// Dots and slashes fail the test, so ".htm" and "../x" both give "txt" and the setting can't lead
// out of the directory.
std::string quickViewExtension(std::string_view configured) {
    if (configured.empty() || configured.size() > kMaxExtensionLength ||
        !std::all_of(configured.begin(), configured.end(), isAsciiAlphanumeric)) {
        return "txt";
    }
    return std::string(configured);
}

std::string quickViewFileName(DayNumber now, RandomSource& random, std::string_view extension) {
    std::string moment = formatDayNumber(now);
    // Leaves the dot before the extension as the only one: 45000.25 with the draw 17 gives
    // QV45000_25-17.txt.
    std::replace(moment.begin(), moment.end(), '.', '_');
    return "QV" + moment + "-" + std::to_string(random.below(kRandomPartBound)) + "." +
           std::string(extension);
}

std::optional<std::filesystem::path> WriteQuickViewFile(const std::filesystem::path& directory,
                                                        std::string_view text,
                                                        std::string_view extension,
                                                        RandomSource& random, DayNumber now) {
    const std::string safeExtension = quickViewExtension(extension);
    const auto path = createUniqueFile(
        directory, [&] { return quickViewFileName(now, random, safeExtension); }, 0600);
    if (!path) {
        return std::nullopt;
    }
    // A copy for a viewer that is opened at once: nothing to wait for the disk for.
    if (!writeUnsyncedFile(*path, text, 0600)) {
        // The error_code form does not throw when the removal fails; the caller gets nullopt
        // either way.
        std::error_code ignored;
        std::filesystem::remove(*path, ignored);
        return std::nullopt;
    }
    return path;
}

}  // namespace kestrova
