#include "platform/file_io.h"
#include "platform/file_descriptor.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/random_source.h"
#include "platform/utf8.h"

namespace kestrova {
namespace {

constexpr int kUniqueNameAttempts = 1000;

// The process-wide record StorageFaultGuard sets; `active` spares the lock when no
// test holds a guard.
struct StorageFaultRecord {
    std::atomic<bool> active{false};
    std::mutex mutex;
    StorageFault fault;
};

StorageFaultRecord& storageFaultRecord() {
    static StorageFaultRecord record;
    return record;
}

// How many of `wanted` bytes, written to `fd` at `offset` (nullopt: its file position),
// the disk takes now: all of them without a fault; on a full disk the bytes the file
// already holds and then what space is left; none when it refuses (errno says why).
std::size_t storageAllowance(int fd, std::size_t wanted, std::optional<std::size_t> offset) {
    StorageFaultRecord& record = storageFaultRecord();
    if (!record.active.load(std::memory_order_acquire)) {
        return wanted;
    }
    const std::lock_guard guard(record.mutex);
    if (record.fault.kind == StorageFault::Kind::ReadOnly) {
        errno = EROFS;
        return 0;
    }
    if (record.fault.kind != StorageFault::Kind::Full) {
        return wanted;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        const auto size = static_cast<std::size_t>(info.st_size);
        const off_t position = ::lseek(fd, 0, SEEK_CUR);
        const bool appending = (::fcntl(fd, F_GETFL) & O_APPEND) != 0;
        const std::size_t at = offset      ? *offset
                               : appending ? size
                                           : static_cast<std::size_t>(std::max<off_t>(position, 0));
        if (at < size) {
            return std::min(wanted, size - at);
        }
    }
    const std::size_t allowed = std::min(wanted, record.fault.bytesLeft);
    record.fault.bytesLeft -= allowed;
    if (allowed == 0) {
        errno = ENOSPC;
    }
    return allowed;
}

std::string errnoText(int error) {
    return std::strerror(error);
}

std::filesystem::path withExtension(const std::filesystem::path& file, const char* extension) {
    std::filesystem::path result = file;
    result += extension;
    return result;
}

bool pathExists(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Takes from `file` every permission `mode` does not grant: a backup holds what the file
// held, so it is no more open than the file that replaces it.
void narrowMode(const std::filesystem::path& file, unsigned mode) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        (info.st_mode & ~static_cast<mode_t>(mode) & 07777) != 0) {
        ::chmod(file.c_str(), info.st_mode & static_cast<mode_t>(mode) & 07777);
    }
}

// Writes `content` to `file` (created or truncated), fsynced. Empty on success,
// otherwise the reason.
std::string writeSynced(const std::filesystem::path& file, std::string_view content, unsigned mode,
                        int extraFlags, const FileFaultHooks* hooks, bool sync = true) {
    if (const int refusal = storageRefusal(); refusal != 0) {
        errno = refusal;
        return errnoText(refusal);
    }
    FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | extraFlags,
                             static_cast<mode_t>(mode)));
    if (fd.get() < 0) {
        return errnoText(errno);
    }
    // Truncating an empty file is skipped: the file system takes any truncation to zero
    // for a rewrite and writes the file out at close, which is what `sync` decides.
    struct stat status {};
    const bool empty = ::fstat(fd.get(), &status) == 0 && status.st_size == 0;
    if (::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0 ||
        (!(extraFlags & O_EXCL) && !empty && ::ftruncate(fd.get(), 0) != 0) ||
        !writeAll(fd.get(), content) || (sync && ::fsync(fd.get()) != 0) || !fd.close()) {
        return errnoText(errno);
    }
    if (hooks && hooks->failWrite && hooks->failWrite(file)) {
        return errnoText(ENOSPC);
    }
    return {};
}

bool syncDirectory(const std::filesystem::path& directory) {
    FileDescriptor fd(
        ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.get() >= 0 && ::fsync(fd.get()) == 0;
}

bool renameFile(const std::filesystem::path& from, const std::filesystem::path& to,
                const FileFaultHooks* hooks) {
    if (hooks && hooks->failRename && hooks->failRename(to)) {
        errno = EIO;
        return false;
    }
    if (const int refusal = storageRefusal(StorageStep::Rename); refusal != 0) {
        errno = refusal;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

enum class ReadOutcome { Ok, Missing, Failed };

ReadOutcome readFile(const std::filesystem::path& file, std::string& content, int& error) {
    content.clear();
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        error = errno;
        return error == ENOENT ? ReadOutcome::Missing : ReadOutcome::Failed;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        error = errno;
        return ReadOutcome::Failed;
    }
    if (!S_ISREG(info.st_mode)) {
        error = EISDIR;
        return ReadOutcome::Failed;
    }
    content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            return ReadOutcome::Failed;
        }
        if (got == 0) {
            return ReadOutcome::Ok;
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
}

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Length of the sequence a lead byte begins, 0 for a byte that cannot begin one.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

}  // namespace

StorageFaultGuard::StorageFaultGuard(StorageFault fault) {
    StorageFaultRecord& record = storageFaultRecord();
    const std::lock_guard guard(record.mutex);
    record.fault = fault;
    record.active.store(true, std::memory_order_release);
}

StorageFaultGuard::~StorageFaultGuard() {
    StorageFaultRecord& record = storageFaultRecord();
    const std::lock_guard guard(record.mutex);
    record.active.store(false, std::memory_order_release);
    record.fault = {};
}

int storageRefusal(StorageStep step) {
    StorageFaultRecord& record = storageFaultRecord();
    if (!record.active.load(std::memory_order_acquire)) {
        return 0;
    }
    const std::lock_guard guard(record.mutex);
    switch (record.fault.kind) {
        case StorageFault::Kind::ReadOnly:
            return EROFS;
        case StorageFault::Kind::RenameRefused:
            return step == StorageStep::Rename ? ENOSPC : 0;
        case StorageFault::Kind::SyncFails:
            return step == StorageStep::Sync ? EIO : 0;
        case StorageFault::Kind::Full:
            break;
    }
    return 0;
}

AtomicSaveResult saveFileAtomically(const std::filesystem::path& file, std::string_view content,
                                    unsigned mode, const FileFaultHooks* hooks) {
    AtomicSaveResult result;
    const auto temporary = withExtension(file, ".tmp");
    const auto backup = backupPathOf(file);

    // A stale temporary from a crash (or a link planted there) is never written through.
    ::unlink(temporary.c_str());
    if (auto why = writeSynced(temporary, content, mode, O_EXCL | O_NOFOLLOW, hooks);
        !why.empty()) {
        ::unlink(temporary.c_str());
        result.error = "Can't write file " + file.string() + ": " + why;
        return result;
    }

    if (pathExists(backup)) {
        const bool refused =
            (hooks && hooks->failRemoveBackup && hooks->failRemoveBackup(backup)) ||
            storageRefusal() != 0;
        if (refused || (::unlink(backup.c_str()) != 0 && errno != ENOENT)) {
            result.backupFailed = true;
        }
    }
    bool movedToBackup = false;
    if (!result.backupFailed && pathExists(file)) {
        if (renameFile(file, backup, hooks)) {
            movedToBackup = true;
            narrowMode(backup, mode);
        } else {
            result.backupFailed = true;
        }
    }

    if (!renameFile(temporary, file, hooks)) {
        const int error = errno;
        ::unlink(temporary.c_str());
        if (movedToBackup) {
            ::rename(backup.c_str(), file.c_str());
        }
        syncDirectory(file.parent_path());
        result.error = "Can't write file " + file.string() + ": " + errnoText(error);
        return result;
    }
    syncDirectory(file.parent_path());
    result.ok = true;
    return result;
}

std::filesystem::path backupPathOf(const std::filesystem::path& file) {
    std::filesystem::path result = file;
    result.replace_extension(".bak");
    return result;
}

std::optional<std::string> readFileWithBackup(const std::filesystem::path& file,
                                              std::string* errorText) {
    std::string content;
    int error = 0;
    const ReadOutcome outcome = readFile(file, content, error);
    if (outcome == ReadOutcome::Ok && !content.empty()) {
        return content;
    }
    if (outcome != ReadOutcome::Failed) {
        const auto backup = backupPathOf(file);
        std::string saved;
        int backupError = 0;
        if (readFile(backup, saved, backupError) == ReadOutcome::Ok) {
            return saved;
        }
        if (outcome == ReadOutcome::Ok) {
            return content;  // empty, and no backup to fall back on
        }
    }
    if (errorText) {
        *errorText = "Can't read file " + file.string() + ": " + errnoText(error);
    }
    return std::nullopt;
}

std::optional<std::string> readWholeFile(const std::filesystem::path& file) {
    std::string content;
    int error = 0;
    if (readFile(file, content, error) != ReadOutcome::Ok) {
        return std::nullopt;
    }
    return content;
}

bool writeWholeFile(const std::filesystem::path& file, std::string_view content, unsigned mode) {
    return writeSynced(file, content, mode, 0, nullptr).empty();
}

bool writeUnsyncedFile(const std::filesystem::path& file, std::string_view content, unsigned mode) {
    return writeSynced(file, content, mode, 0, nullptr, false).empty();
}

bool syncFileSystemOf(const std::filesystem::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return fd.get() >= 0 && ::syncfs(fd.get()) == 0;
}

std::optional<std::filesystem::path> createUniqueFile(const std::filesystem::path& directory,
                                                      std::string_view prefix,
                                                      std::string_view suffix, unsigned mode) {
    return createUniqueFile(
        directory,
        [&] {
            std::string name(prefix);
            name += randomAlphanumeric(systemRandom(), 8);
            name += suffix;
            return name;
        },
        mode);
}

int openUniqueFile(const std::filesystem::path& directory,
                   const std::function<std::string()>& makeName, unsigned mode,
                   std::filesystem::path& path) {
    if (const int refusal = storageRefusal(); refusal != 0) {
        errno = refusal;
        return -1;
    }
    for (int attempt = 0; attempt < kUniqueNameAttempts; ++attempt) {
        path = directory / makeName();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              static_cast<mode_t>(mode));
        if (fd >= 0) {
            ::fchmod(fd, static_cast<mode_t>(mode));
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
}

std::optional<std::filesystem::path> createUniqueFile(const std::filesystem::path& directory,
                                                      const std::function<std::string()>& makeName,
                                                      unsigned mode) {
    std::filesystem::path path;
    if (FileDescriptor fd(openUniqueFile(directory, makeName, mode, path)); fd.get() < 0) {
        return std::nullopt;
    }
    return path;
}

std::optional<std::filesystem::path> writeUniqueFile(const std::filesystem::path& directory,
                                                     const std::function<std::string()>& makeName,
                                                     std::string_view content, unsigned mode) {
    std::filesystem::path path;
    FileDescriptor fd(openUniqueFile(directory, makeName, mode, path));
    if (fd.get() < 0) {
        return std::nullopt;
    }
    if (!writeAll(fd.get(), content) || !fd.close()) {
        const int error = errno;
        ::unlink(path.c_str());
        errno = error;
        return std::nullopt;
    }
    return path;
}

std::string lineToUtf8(std::string_view line, const std::string& legacyCodePage) {
    if (isValidUtf8(line)) {
        return std::string(line);
    }
    std::string result;
    iconv_t converter = ::iconv_open("UTF-8", legacyCodePage.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        // An unknown code page: keep the ASCII and mark everything else.
        for (char c : line) {
            result += static_cast<unsigned char>(c) < 0x80 ? c : '?';
        }
        return result;
    }
    std::string input(line);
    char* in = input.data();
    std::size_t inLeft = input.size();
    char buffer[1024];
    while (inLeft > 0) {
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t done = ::iconv(converter, &in, &inLeft, &out, &outLeft);
        result.append(buffer, static_cast<std::size_t>(out - buffer));
        if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // EILSEQ or EINVAL: a byte the code page does not map.
            result += '?';
            ++in;
            --inLeft;
            ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
        }
    }
    ::iconv_close(converter);
    return result;
}

bool isValidUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        i = asciiRunEnd(text, i);
        if (i == size) {
            break;
        }
        const unsigned char lead = bytes[i];
        const std::size_t length = sequenceLength(lead);
        if (length == 0 || i + length > size) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if (!isContinuation(bytes[i + k])) {
                return false;
            }
        }
        if (length >= 3) {
            const unsigned char second = bytes[i + 1];
            // Overlong forms, UTF-16 surrogates and code points above U+10FFFF.
            if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
                (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

std::string_view cutUtf8(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    if (!isContinuation(bytes[maxBytes])) {
        return text.substr(0, maxBytes);
    }
    std::size_t lead = maxBytes;
    while (lead > 0 && maxBytes - lead < 3 && isContinuation(bytes[lead])) {
        --lead;
    }
    if (!isContinuation(bytes[lead]) && lead + sequenceLength(bytes[lead]) > maxBytes) {
        return text.substr(0, lead);
    }
    return text.substr(0, maxBytes);
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const std::size_t allowed = storageAllowance(fd, data.size(), std::nullopt);
        if (allowed == 0) {
            return false;
        }
        const ssize_t written = ::write(fd, data.data(), allowed);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool writeAllAt(int fd, std::string_view data, std::size_t offset) {
    while (!data.empty()) {
        const std::size_t allowed = storageAllowance(fd, data.size(), offset);
        if (allowed == 0) {
            return false;
        }
        const ssize_t written = ::pwrite(fd, data.data(), allowed, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
        offset += static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace kestrova
