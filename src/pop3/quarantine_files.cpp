/*
 * Names, writes, reads and deletes the files in the data directory's quarantine folder.
 * headerFileContent() closes a header with an empty line before it is stored, and
 * readStoredHeader() stops at the first empty line when reading it back. Failures are reported
 * through the return value, as an empty name, false or nullopt, except that a failed deletion is
 * dropped silently.
 */
#include "pop3/quarantine_files.h"

#include <filesystem>
#include <system_error>

#include "platform/data_directory.h"
#include "platform/file_io.h"
#include "platform/random_source.h"

namespace kestrova {

namespace {

namespace fs = std::filesystem;

// Random parts of header and challenge file names: 0..9998.
constexpr std::uint32_t kNameNumberBound = 9999;

bool isBlankName(std::string_view name) {
    return name.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

std::string quarantineFileName(RandomSource& random, std::string_view prefix,
                               std::string_view accountId) {
    // Two separate statements fix the order of the draws, which operands of one expression would
    // leave open. Draws of 17 and 4203 for prefix "msg" and account "A1" give "msgA1_17_4203.eml".
    const std::uint32_t first = random.below(kNameNumberBound);
    const std::uint32_t second = random.below(kNameNumberBound);
    return std::string(prefix) + std::string(accountId) + "_" + std::to_string(first) + "_" +
           std::to_string(second) + ".eml";
}

std::string headerFileContent(std::string_view header) {
    std::string content(header);
    // "A: 1" becomes "A: 1" plus two line ends, a header already ended by CR LF gains just one,
    // and an empty header gives a single CR LF.
    if (!content.empty() && !content.ends_with("\r\n")) {
        content += "\r\n";
    }
    content += "\r\n";
    return content;
}

std::string storeHeaderFile(const DataDirectory& dir, RandomSource& random,
                            std::string_view accountId, std::string_view header) {
    return storeHeaderContent(dir, random, accountId, headerFileContent(header));
}

std::string storeHeaderContent(const DataDirectory& dir, RandomSource& random,
                               std::string_view accountId, std::string_view content) {
    // The name is passed as a function, so every call of it draws a new one.
    const auto path = writeUniqueFile(
        dir.quarantine(), [&] { return quarantineFileName(random, "msg", accountId); }, content);
    return path ? path->filename().string() : std::string();
}

void removeQuarantineFile(const DataDirectory& dir, std::string_view name) {
    // An empty name joined to the folder's path would still mean the folder, and fs::remove also
    // deletes an empty directory.
    if (isBlankName(name)) {
        return;
    }
    std::error_code ignored;
    fs::remove(dir.quarantine() / std::string(name), ignored);
}

bool quarantineFileExists(const DataDirectory& dir, std::string_view name) {
    if (isBlankName(name)) {
        return false;
    }
    std::error_code error;
    // A directory of that name gives false, and so does a status that cannot be read, since the
    // error is not looked at.
    return fs::is_regular_file(dir.quarantine() / std::string(name), error);
}

std::optional<std::string> readStoredHeader(const DataDirectory& dir, std::string_view name) {
    const auto content = readWholeFile(dir.quarantine() / std::string(name));
    if (!content) {
        return std::nullopt;
    }
    std::string header;
    std::size_t start = 0;
    while (start < content->size()) {
        // Lines ended by LF alone and a last line without an ending are accepted too, and all come
        // out with CR LF. After an unended last line, `start` lies one past the size, which ends
        // the loop.
        auto end = content->find('\n', start);
        if (end == std::string::npos) {
            end = content->size();
        }
        std::string_view line(content->data() + start, end - start);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        // A file that begins with an empty line gives an empty header, which differs from the
        // nullopt of an unreadable file.
        if (line.empty()) {
            break;
        }
        header += line;
        header += "\r\n";
        start = end + 1;
    }
    return header;
}

}  // namespace kestrova
