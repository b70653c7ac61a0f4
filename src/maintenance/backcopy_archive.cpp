/*
 * Packs data-directory files into a zip archive and restores chosen ones from it, using libzip.
 * Writing makes an empty private archive if there is none, queues each readable file as a memory
 * buffer and leaves the real output to zip_close, so a file that cannot be read costs one error
 * text while the others still go in. Restoring checks the entries and plans the work before it
 * touches a file, then replaces the targets one by one and stops at the first failure. Owning
 * pointers hold the libzip handles, so early returns release them.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <set>

#include "core/texts.h"
#include "maintenance/backcopy.h"
#include "platform/data_directory.h"
#include "platform/file_descriptor.h"
#include "platform/file_io.h"

namespace kestrova {
namespace {

namespace msg = texts::msg;

constexpr unsigned kArchiveMode = 0600;
// Restored files may hold secrets (Accounts.ini, the pass phrase in Kestrova.ini); the
// program's own saves set each file's usual mode again later.
constexpr unsigned kRestoredFileMode = 0600;
constexpr std::size_t kReadChunk = 64 * 1024;

// Drops pending changes, so a return ahead of zip_close leaves the queued files unwritten.
struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipDiscard>;

// An entry has to be closed before its archive; restoreEntry does so by keeping it in an inner
// block.
struct ZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipFileHandle = std::unique_ptr<zip_file_t, ZipFileClose>;

// A failed zip_open leaves only a code, with no archive to ask for its text. The text belongs to
// the error object, so it is copied before zip_error_fini.
std::string zipErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

std::string failure(std::string_view start, const std::string& name, std::string_view reason) {
    return std::string(start) + name + ": " + std::string(reason);
}

// The entry name a listed file is stored under: its path relative to the data directory
// with a drive letter, "." and ".." parts and leading separators dropped.
std::string storedName(std::string_view listed) {
    if (listed.size() >= 2 && listed[1] == ':' &&
        std::isalpha(static_cast<unsigned char>(listed[0]))) {
        listed.remove_prefix(2);
    }
    std::string result;
    // Parts are dropped, not resolved: "C:/data/../x.ini" becomes "data/x.ini". A name such as "/"
    // or ".." comes out empty, which the caller has to handle.
    while (!listed.empty()) {
        const auto end = listed.find('/');
        const std::string_view part = listed.substr(0, end);
        if (!part.empty() && part != "." && part != "..") {
            if (!result.empty()) {
                result += '/';
            }
            result.append(part);
        }
        listed = end == std::string_view::npos ? std::string_view{} : listed.substr(end + 1);
    }
    return result;
}

// Reads a whole file, or says why it cannot.
std::optional<std::string> readFile(const std::filesystem::path& file, std::string& reason) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    // Asking the open descriptor, not the path, ties the type check to the very file that is read
    // below.
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) {
        reason = std::strerror(errno);
        return std::nullopt;
    }
    // A directory can be opened for reading, so it has to be caught here; other files that are not
    // regular get the same text.
    if (!S_ISREG(info.st_mode)) {
        reason = std::strerror(EISDIR);
        return std::nullopt;
    }
    std::string content;
    char buffer[kReadChunk];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            // A signal interrupted the call before it delivered data, so the read is simply
            // repeated.
            if (errno == EINTR) {
                continue;
            }
            reason = std::strerror(errno);
            return std::nullopt;
        }
        // End of file. An empty file thus gives an empty string, which differs from the nullopt of
        // a failure.
        if (got == 0) {
            return content;
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
}

// An entry name that could point outside the data directory wherever it were written.
bool isUnsafeEntryName(std::string_view name) {
    // The second-character test catches drive forms such as "C:x", which have no leading slash.
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos || (name.size() >= 2 && name[1] == ':')) {
        return true;
    }
    while (!name.empty()) {
        const auto end = name.find('/');
        // Only a whole part counts: "a/../b" is refused while "a..b" passes.
        if (name.substr(0, end) == "..") {
            return true;
        }
        name = end == std::string_view::npos ? std::string_view{} : name.substr(end + 1);
    }
    return false;
}

bool isLinkEntry(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) {
        return false;
    }
    // Entries made on Unix keep the file mode in the upper 16 bits: 0xA1FF0000 shifted right gives
    // octal 120777, a symbolic link.
    return system == ZIP_OPSYS_UNIX && S_ISLNK(static_cast<mode_t>(attributes >> 16));
}

// A rename is recorded in the directory, so the directory must be flushed as well for the new name
// to outlast a power loss.
bool syncDirectoryOf(const std::filesystem::path& file) {
    FileDescriptor fd(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.get() >= 0 && ::fsync(fd.get()) == 0;
}

// Writes entry `index` to `target` through a temporary file beside it, so that `target`
// is either the old file or the whole new one. Empty on success, else the reason.
std::string restoreEntry(zip_t* archive, zip_uint64_t index, const std::filesystem::path& target) {
    // The same directory means the same file system, which rename needs to swap the file in one
    // step.
    const auto temp =
        createUniqueFile(target.parent_path(), "." + target.filename().string() + ".restore-", "",
                         kRestoredFileMode);
    if (!temp) {
        return std::strerror(errno);
    }
    // Empty means that all has gone well so far; the flush and the rename run only in that case.
    std::string reason;
    {
        // This block closes the entry and the descriptor before the file is renamed or removed.
        ZipFileHandle entry(zip_fopen_index(archive, index, 0));
        // O_NOFOLLOW makes the open fail if the temporary name has become a symbolic link.
        FileDescriptor fd(::open(temp->c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
        if (!entry) {
            reason = zip_strerror(archive);
        } else if (fd.get() < 0) {
            reason = std::strerror(errno);
        } else {
            std::uint64_t total = 0;
            char buffer[kReadChunk];
            for (;;) {
                const zip_int64_t got = zip_fread(entry.get(), buffer, sizeof buffer);
                // Damaged data arrives here, and so does a checksum mismatch, which libzip can
                // tell only once the entry is read to its end.
                if (got < 0) {
                    reason = zip_file_strerror(entry.get());
                    break;
                }
                if (got == 0) {
                    break;
                }
                // Counted here, whatever the entry's header claims.
                total += static_cast<std::uint64_t>(got);
                // An entry of exactly 104857600 bytes still passes; one byte more ends the copy
                // and the temporary file is removed below.
                if (total > kMaxRestoredEntryBytes) {
                    reason = msg::kEntryTooLarge;
                    break;
                }
                if (!writeAll(fd.get(), std::string_view(buffer, static_cast<std::size_t>(got)))) {
                    reason = std::strerror(errno);
                    break;
                }
            }
            // Flushed before the rename, so that the target's name cannot end up on data that
            // never reached the disk. The close is checked too, because some file systems report a
            // failed write only then.
            if (reason.empty() && (::fsync(fd.get()) != 0 || !fd.close())) {
                reason = std::strerror(errno);
            }
        }
    }
    if (reason.empty() && ::rename(temp->c_str(), target.c_str()) != 0) {
        reason = std::strerror(errno);
    }
    if (!reason.empty()) {
        std::error_code ignored;
        // The removal's own error is ignored so that the caller gets the first reason. The target
        // has not been touched at this point.
        std::filesystem::remove(*temp, ignored);
        return reason;
    }
    // The result is not used: the new file is already in place, so a failed flush does not count
    // as a failed restore.
    syncDirectoryOf(target);
    return {};
}

}  // namespace

std::vector<std::string> WriteBackcopyArchive(const std::filesystem::path& archive,
                                              const DataDirectory& directory,
                                              const std::vector<std::string>& files,
                                              bool* written) {
    std::vector<std::string> errors;
    if (written != nullptr) {
        *written = false;
    }
    const std::string archiveName = archive.string();
    // A new archive starts as an empty private file, so it is never readable by others:
    // libzip gives the file it writes the mode of the file it replaces.
    bool created = false;
    {
        // O_EXCL tells a new archive from an existing one. EEXIST is therefore no failure: it
        // means that entries go into the earlier archive.
        FileDescriptor fd(::open(archive.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                                 static_cast<mode_t>(kArchiveMode)));
        if (fd.get() >= 0) {
            // The umask narrows the mode given to open, so it is set once more on the descriptor.
            created = true;
            ::fchmod(fd.get(), static_cast<mode_t>(kArchiveMode));
        } else if (errno != EEXIST) {
            errors.push_back(failure(msg::kCantWriteBackcopy, archiveName, std::strerror(errno)));
            return errors;
        }
    }
    // Removes only the placeholder made by this call; an archive that was there before must
    // outlive the error.
    auto dropCreated = [&] {
        if (created) {
            std::error_code ignored;
            std::filesystem::remove(archive, ignored);
        }
    };

    int openError = 0;
    // ZIP_TRUNCATE starts a new archive empty whatever the placeholder holds. An existing archive
    // is opened without it, so its other entries are kept.
    ZipHandle zip(
        zip_open(archive.c_str(), created ? ZIP_CREATE | ZIP_TRUNCATE : ZIP_CREATE, &openError));
    if (!zip) {
        errors.push_back(failure(msg::kCantWriteBackcopy, archiveName, zipErrorText(openError)));
        dropCreated();
        return errors;
    }
    // The sources read these buffers until the archive is closed.
    std::deque<std::string> contents;
    for (const std::string& listed : files) {
        const std::string name = storedName(listed);
        // Nothing is left of a name such as "..", and reading the data directory itself would make
        // no sense, so it is reported as a missing file.
        if (name.empty()) {
            errors.push_back(failure(msg::kCantAddToBackcopy, listed, std::strerror(ENOENT)));
            continue;
        }
        // Read by the cleaned name, so an entry holds the content of the file that a restore would
        // write under that name. Error texts show the name as listed.
        const std::filesystem::path file = directory.root() / name;
        std::string reason;
        auto content = readFile(file, reason);
        if (!content) {
            errors.push_back(failure(msg::kCantAddToBackcopy, listed, reason));
            continue;
        }
        // A deque leaves its strings in place on push_back, so the pointers given to libzip stay
        // good. A vector could move them, and short strings keep their bytes inside the object.
        contents.push_back(std::move(*content));
        // The last argument 0 tells libzip not to free the buffer, which belongs to contents.
        zip_source_t* source =
            zip_source_buffer(zip.get(), contents.back().data(), contents.back().size(), 0);
        if (source == nullptr) {
            errors.push_back(failure(msg::kCantAddToBackcopy, listed, zip_strerror(zip.get())));
            continue;
        }
        // A name listed twice ends up as one entry with the later content.
        const zip_int64_t index =
            zip_file_add(zip.get(), name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            errors.push_back(failure(msg::kCantAddToBackcopy, listed, zip_strerror(zip.get())));
            // The archive takes over the source only on success, so here it must be freed by hand,
            // after the error text has been fetched.
            zip_source_free(source);
            continue;
        }
        struct stat info {};
        // Keeps the file's own time in the entry. A failed stat is no error, as the content has
        // already been added.
        if (::stat(file.c_str(), &info) == 0) {
            zip_file_set_mtime(zip.get(), static_cast<zip_uint64_t>(index), info.st_mtime, 0);
        }
    }
    // zip_close writes a temporary file beside the archive and renames it over the old one:
    // a failed write leaves the earlier archive as it was.
    if (zip_close(zip.get()) != 0) {
        errors.push_back(failure(msg::kCantWriteBackcopy, archiveName, zip_strerror(zip.get())));
        dropCreated();
        return errors;
    }
    // A successful zip_close has freed the archive, so the pointer must let go or zip_discard
    // would free it twice. After a failed close the handle is still live and the deleter discards
    // it.
    zip.release();
    // An archive left without entries is removed by zip_close.
    std::error_code ignored;
    // If none of the listed files could be added to a new archive, no file exists here and written
    // stays false, with only the per-file errors to show for it.
    if (std::filesystem::exists(archive, ignored)) {
        ::chmod(archive.c_str(), static_cast<mode_t>(kArchiveMode));
        if (written != nullptr) {
            *written = true;
        }
    }
    return errors;
}

std::string ExtractBackcopy(const std::filesystem::path& archive, const DataDirectory& directory,
                            const RestoreSelection& selection) {
    const std::string archiveName = archive.string();
    int openError = 0;
    // ZIP_CHECKCONS makes libzip compare the central directory with the entries' own headers and
    // refuse the archive when they disagree.
    ZipHandle zip(zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &openError));
    if (!zip) {
        return failure(msg::kCantOpenBackcopy, archiveName, zipErrorText(openError));
    }
    // Being a set, it holds a file named by two selected groups once.
    std::set<std::string, std::less<>> wanted;
    for (std::size_t group = 0; group < kRestoreGroupCount; ++group) {
        if (selection.all || selection.groups[group]) {
            for (std::string_view file : RestoreGroupFiles(static_cast<RestoreGroup>(group))) {
                wanted.emplace(file);
            }
        }
    }

    // The whole archive is checked before anything is written: an archive this program did
    // not make is refused rather than restored in part.
    struct Planned {
        // Extraction goes by index, so the entry written is the very one that was checked.
        zip_uint64_t index;
        std::string name;
    };
    std::vector<Planned> planned;
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        // The raw bytes are taken without character-set conversion, so the comparison with the
        // group files is byte for byte.
        const char* raw = zip_get_name(zip.get(), index, ZIP_FL_ENC_RAW);
        if (raw == nullptr) {
            return failure(msg::kCantOpenBackcopy, archiveName, zip_strerror(zip.get()));
        }
        const std::string name = raw;
        // This test and the link test come ahead of the wanted test, so an unsuitable entry
        // refuses the archive even when its file was not selected.
        if (isUnsafeEntryName(name)) {
            return failure(msg::kCantRestoreFile, name, msg::kEntryNameNotSafe);
        }
        if (isLinkEntry(zip.get(), index)) {
            return failure(msg::kCantRestoreFile, name, msg::kEntryIsLink);
        }
        // Other entries are passed over without an error. The full name must agree:
        // "old/WelcomeRules.dat" does not count as "WelcomeRules.dat".
        if (!wanted.contains(name)) {
            continue;
        }
        zip_stat_t info;
        zip_stat_init(&info);
        if (zip_stat_index(zip.get(), index, 0, &info) != 0) {
            return failure(msg::kCantRestoreFile, name, zip_strerror(zip.get()));
        }
        // Refuses an oversized entry while no file has been changed yet. The size may be absent,
        // in which case the byte count in restoreEntry decides.
        if ((info.valid & ZIP_STAT_SIZE) != 0 && info.size > kMaxRestoredEntryBytes) {
            return failure(msg::kCantRestoreFile, name, msg::kEntryTooLarge);
        }
        // A name stored twice is restored once, from its first entry.
        const bool seen = std::any_of(planned.begin(), planned.end(),
                                      [&](const Planned& p) { return p.name == name; });
        if (!seen) {
            planned.push_back({index, name});
        }
    }

    // There is no undo: if the third entry fails, the first two stay restored, the third target
    // keeps its old content and later ones are not tried.
    for (const Planned& entry : planned) {
        const std::string reason =
            restoreEntry(zip.get(), entry.index, directory.root() / entry.name);
        if (!reason.empty()) {
            return failure(msg::kCantRestoreFile, entry.name, reason);
        }
    }
    return {};
}

}  // namespace kestrova
