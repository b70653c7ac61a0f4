/*
 * Keeps copies of messages as separate ".eml" files in the trash directory, and lists, dates and
 * deletes them. The file name carries the date: the writers put the day number in front of a
 * random part, and TrashFileDate reads it back for purging and listing. Text and streams go
 * through writeTrashFile, while CopyFileToTrash reserves a name first and then fills the file. A
 * failed write removes its file, and success is reported only after the descriptor has closed
 * without error. Files from WriteTextToTrash are not yet synced, so SyncTrashFiles has to follow
 * where they must survive a power loss.
 */
#include "lists/trash.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <system_error>

#include "core/options.h"
#include "core/texts.h"
#include "headers/encoded_word.h"
#include "lists/block_list_text.h"
#include "platform/data_directory.h"
#include "platform/file_descriptor.h"
#include "platform/file_io.h"

namespace kestrova {

namespace {

constexpr std::size_t kCopyBlockSize = 8192;
// Bounds how much of a message without an empty line is read; the last block may pass the bound,
// and readHeader cuts the surplus off.
constexpr std::size_t kMaxHeaderBytes = 1024 * 1024;
constexpr std::uint32_t kRandomPartBound = 9999;  // 0..9998

// Names "<day>-<random part>.eml" for the trash files made on day `now`.
std::function<std::string()> trashNameMaker(RandomSource& random, DayNumber now) {
    // Dots become underscores, which TrashFileDate turns back: a day written 45123.5 gives names
    // such as "45123_5-17.eml".
    std::string stamp = formatDayNumber(now);
    std::replace(stamp.begin(), stamp.end(), '.', '_');
    // Each call draws a new random part, so a name already taken can be followed by another. The
    // generator is held by reference and must outlive the returned function.
    return [stamp, &random] {
        return stamp + "-" + std::to_string(random.below(kRandomPartBound)) + ".eml";
    };
}

bool syncDescriptor(int fd) {
    // A refusal is passed on through errno, so callers see it just like a failed fsync, which is
    // then not called.
    if (const int refusal = storageRefusal(StorageStep::Sync); refusal != 0) {
        errno = refusal;
        return false;
    }
    return ::fsync(fd) == 0;
}

bool syncFile(const std::filesystem::path& file) {
    // Reading access is enough for fsync. A symbolic link in the file's place fails the open and
    // so counts as not synced.
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    return fd.get() >= 0 && syncDescriptor(fd.get());
}

enum class Wait { ForTheDisk, NotForTheDisk };

// Fills a new trash file through `write` (created and written through one descriptor);
// the file is removed unless everything was written, and synced when `wait` asks.
// Otherwise the disk starts writing it at once without being waited for: a later fsync
// then finds the data written and its blocks already in the journal, and the fsyncs of a
// run of such files cost about one journal commit instead of one each.
std::optional<std::filesystem::path> writeTrashFile(const DataDirectory& dir, RandomSource& random,
                                                    const std::function<bool(int fd)>& write,
                                                    Wait wait) {
    std::filesystem::path path;
    // Mode 0600 leaves the message readable by its owner alone. The chosen name comes back in
    // `path`, which the removal below needs.
    FileDescriptor fd(
        openUniqueFile(dir.trash(), trashNameMaker(random, nowDayNumber()), 0600, path));
    if (fd.get() < 0) {
        return std::nullopt;
    }
    // The sync is tried only after a complete write, since a partial file is going to be removed
    // anyway.
    bool ok = write(fd.get()) && (wait == Wait::NotForTheDisk || syncDescriptor(fd.get()));
    if (ok && wait == Wait::NotForTheDisk) {
        ::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);  // a head start only
    }
    // The close stands first in the expression so that it runs after a failed write too; an error
    // reported only on closing also makes the file count as failed.
    ok = fd.close() && ok;
    if (!ok) {
        ::unlink(path.c_str());
        return std::nullopt;
    }
    return path;
}

std::string withPath(std::string_view pattern, const std::filesystem::path& path) {
    std::string text(pattern);
    // Only the first "%s" is replaced, and a text without one is returned as it is. The inserted
    // path is not searched again, so a "%s" within it stays.
    const auto at = text.find("%s");
    if (at != std::string::npos) {
        text.replace(at, 2, path.string());
    }
    return text;
}

bool hasTrashExtension(const std::filesystem::path& file) {
    // A file named just ".eml" has no extension by the rules of std::filesystem and is therefore
    // not taken for a trash file.
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".eml";
}

// The ".eml" files directly in the trash directory; none when it cannot be listed.
std::vector<std::filesystem::path> trashFiles(const DataDirectory& dir) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    std::filesystem::directory_iterator it(dir.trash(), error);
    const std::filesystem::directory_iterator end;
    while (!error && it != end) {
        // Kept apart from `error`, so that one file whose type cannot be read is passed over
        // without ending the listing.
        std::error_code typeError;
        if (it->is_regular_file(typeError) && hasTrashExtension(it->path())) {
            files.push_back(it->path());
        }
        // A failure here ends the loop, and the files gathered until then are still returned.
        it.increment(error);
    }
    // Directory order is unspecified, so sorting gives listings a repeatable order. Since the
    // names are complete before anyone uses them, callers can delete files while going through the
    // result.
    std::sort(files.begin(), files.end());
    return files;
}

// The header of a message file: its lines up to the first empty one, joined with
// CR LF. nullopt when the file cannot be read.
std::optional<std::string> readHeader(const std::filesystem::path& file) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        return std::nullopt;
    }
    std::string raw;
    std::array<char, kCopyBlockSize> buffer{};
    std::size_t scanned = 0;
    while (raw.size() < kMaxHeaderBytes) {
        const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got < 0) {
            // A read interrupted by a signal has delivered nothing and is simply repeated.
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        raw.append(buffer.data(), static_cast<std::size_t>(got));
        // Stop reading once the empty line that ends the header has arrived.
        const std::size_t from = scanned == 0 ? 0 : scanned - 2;
        const std::string_view recent = std::string_view(raw).substr(from);
        // An empty first line has no line end before it, so it needs its own test. Such a file
        // yields an empty header, which is not the same as the nullopt of a failed read.
        if (raw.starts_with("\n") || raw.starts_with("\r\n") ||
            recent.find("\n\n") != std::string_view::npos ||
            recent.find("\n\r\n") != std::string_view::npos) {
            break;
        }
        scanned = raw.size();
    }
    std::string header;
    std::string_view rest = std::string_view(raw).substr(0, kMaxHeaderBytes);
    bool first = true;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // Files with LF and with CR LF line ends give the same result: "A: 1\nB: 2\n\nbody"
        // becomes "A: 1\r\nB: 2".
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (line.empty()) {
            break;
        }
        // The separator goes in front of each line but the first, so the header has no CR LF at
        // its end.
        if (!first) {
            header += "\r\n";
        }
        header += line;
        first = false;
    }
    return header;
}

std::string cleanFieldValue(std::string_view value) {
    std::string text(detail::trimBlanks(value));
    std::string clean;
    clean.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Removing the pair joins a folded field into one line while the space that begins the
        // continuation stays: "Hello\r\n world" becomes "Hello world". A CR without LF is kept,
        // and tabs are dropped.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            continue;
        }
        if (text[i] != '\t') {
            clean += text[i];
        }
    }
    return clean;
}

}  // namespace

std::optional<std::filesystem::path> NewTrashFileName(const DataDirectory& dir,
                                                      RandomSource& random, DayNumber now) {
    // The file is created as well as named, which reserves the name; a caller that gives up has to
    // remove it.
    return createUniqueFile(dir.trash(), trashNameMaker(random, now));
}

bool SaveTextToTrash(const DataDirectory& dir, std::string_view text, RandomSource& random) {
    // True means the text was written, synced and closed without error.
    return writeTrashFile(
               dir, random, [&](int fd) { return writeAll(fd, text); }, Wait::ForTheDisk)
        .has_value();
}

std::optional<std::filesystem::path> WriteTextToTrash(const DataDirectory& dir,
                                                      std::string_view text, RandomSource& random) {
    // The path is returned so that the caller can hand it to SyncTrashFiles, possibly together
    // with others written in the same run.
    return writeTrashFile(
        dir, random, [&](int fd) { return writeAll(fd, text); }, Wait::NotForTheDisk);
}

std::vector<std::filesystem::path> SyncTrashFiles(const std::vector<std::filesystem::path>& files) {
    // Each file by itself: a sync of the whole file system would also wait for every
    // other unwritten file there (in a check, the quarantine's new files, and other
    // programs' data), which measured several times slower.
    std::vector<std::filesystem::path> failed;
    for (const std::filesystem::path& file : files) {
        // A failure does not stop the loop, so an empty result means that all the files were
        // synced. A file that has vanished since it was written is reported as failed.
        if (!syncFile(file)) {
            failed.push_back(file);
        }
    }
    return failed;
}

bool SaveStreamToTrash(const DataDirectory& dir, const TrashChunkSource& source,
                       RandomSource& random) {
    const auto copy = writeTrashFile(
        dir, random,
        [&](int fd) {
            for (;;) {
                // The source speaks in three ways: nullopt for a failure, an empty piece for the
                // end, anything else for data. Each piece is written before the next is asked for,
                // so it need only stay valid until then. A failure midway discards what was
                // already written.
                const std::optional<std::string_view> piece = source();
                if (!piece) {
                    return false;
                }
                if (piece->empty()) {
                    return true;
                }
                if (!writeAll(fd, *piece)) {
                    return false;
                }
            }
        },
        Wait::ForTheDisk);
    return copy.has_value();
}

TrashCopyResult CopyFileToTrash(const DataDirectory& dir, const std::filesystem::path& source,
                                RandomSource& random) {
    TrashCopyResult result;
    // The source is opened before a trash name is reserved, so an unreadable source leaves no
    // empty file behind.
    FileDescriptor input(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (input.get() < 0) {
        result.error = withPath(texts::msg::kTrashCantOpenFile, source);
        return result;
    }
    const auto target = NewTrashFileName(dir, random);
    if (!target) {
        result.error = withPath(texts::msg::kTrashCantCreateFile, dir.trash());
        return result;
    }
    // The file exists already, hence no O_CREAT. A symbolic link at that name makes the open fail.
    FileDescriptor output(::open(target->c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
    bool ok = output.get() >= 0;
    std::array<char, kCopyBlockSize> buffer{};
    while (ok) {
        const ssize_t got = ::read(input.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // Zero is the end of the source and keeps the copy good; a negative count is a read
            // error and spoils it.
            ok = got == 0;
            break;
        }
        ok = writeAll(output.get(), std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
    ok = ok && syncDescriptor(output.get());
    ok = output.close() && ok;
    // Reached as well when the reserved file could not be opened, because it exists by then and
    // would otherwise stay behind empty.
    if (!ok) {
        ::unlink(target->c_str());
        result.error = withPath(texts::msg::kTrashCantCreateFile, *target);
        return result;
    }
    result.ok = true;
    result.file = *target;
    return result;
}

DayNumber TrashFileDate(std::string_view fileName) {
    // Without a dash the whole name is taken as the stamp. "45123_5-17.eml" gives "45123_5", then
    // "45123.5" once the underscore is replaced.
    std::string stamp(fileName.substr(0, fileName.find('-')));
    const auto underscore = stamp.find('_');
    if (underscore != std::string::npos) {
        stamp[underscore] = '.';
    }
    // Zero stands for a name that carries no readable date, and PurgeTrash relies on that meaning.
    return parseDayNumber(stamp).value_or(0);
}

int PurgeTrash(const DataDirectory& dir, const Options& options, DayNumber now) {
    int deleted = 0;
    for (const auto& file : trashFiles(dir)) {
        const DayNumber date = TrashFileDate(file.filename().string());
        // Files without a readable date are deleted whatever their age. With a ShellLife of 7 and
        // `now` at 45130, a file of day 45123 stays and one of day 45122 goes.
        if (date == 0 || now - date > options.incoming.ShellLife) {
            std::error_code error;
            // Only files really removed are counted; one that cannot be deleted is passed over and
            // the rest are still tried.
            if (std::filesystem::remove(file, error)) {
                ++deleted;
            }
        }
    }
    return deleted;
}

int EmptyTrash(const DataDirectory& dir) {
    int deleted = 0;
    // Dates play no part here, but files without the ".eml" extension and subdirectories stay.
    for (const auto& file : trashFiles(dir)) {
        std::error_code error;
        if (std::filesystem::remove(file, error)) {
            ++deleted;
        }
    }
    return deleted;
}

std::optional<TrashEntry> ReadTrashEntry(const DataDirectory& dir, std::string_view fileName) {
    // The name is taken relative to the trash directory, in the form ListTrashEntries passes it.
    const auto header = readHeader(dir.trash() / std::string(fileName));
    if (!header) {
        return std::nullopt;
    }
    TrashEntry entry;
    // The date comes from the file name, not from the message's own date field, so it tells when
    // the file was put in the trash.
    entry.DateField = TrashFileDate(fileName);
    entry.DateFieldNumber = entry.DateField;
    entry.DateFieldString = formatShortDateTime(entry.DateField);
    entry.FileName = std::string(fileName);
    const auto from = DecodeHeaderField(*header, "FROM:");
    const auto to = DecodeHeaderField(*header, "TO:");
    const auto subject = DecodeHeaderField(*header, "SUBJECT:");
    entry.FromField = cleanFieldValue(from.text);
    entry.ToField = cleanFieldValue(to.text);
    entry.SubjectField = cleanFieldValue(subject.text);
    // Kept for each field separately, since one header may encode its fields in different
    // character sets.
    entry.FromCodePage = from.charset;
    entry.ToCodepage = to.charset;
    entry.SubjectCodePage = subject.charset;
    return entry;
}

std::vector<TrashEntry> ListTrashEntries(const DataDirectory& dir) {
    std::vector<TrashEntry> entries;
    for (const auto& file : trashFiles(dir)) {
        // A file that cannot be read, for instance one deleted since the listing, is left out
        // without a report.
        if (auto entry = ReadTrashEntry(dir, file.filename().string())) {
            entries.push_back(std::move(*entry));
        }
    }
    return entries;
}

}  // namespace kestrova
