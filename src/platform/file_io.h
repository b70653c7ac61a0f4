#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

// Points where a test can make a file operation fail as the disk would.
// Each hook returns true to make that step fail. failWrite gets the file being
// written (NAME.tmp), failRemoveBackup NAME.bak, failRename the rename's target
// (NAME.bak when the old file becomes the backup, NAME for the new file).
struct FileFaultHooks {
    std::function<bool(const std::filesystem::path&)> failWrite;
    std::function<bool(const std::filesystem::path&)> failRemoveBackup;
    std::function<bool(const std::filesystem::path&)> failRename;
};

// A disk fault for tests. While a StorageFaultGuard lives, every file write the program
// makes through the helpers here (and the slot, log and trash writers built on them)
// fails as a read-only (EROFS) or full (ENOSPC) file system would. The record is
// process-wide because the writes happen on session threads the test does not own;
// one guard at a time, and the fault ends with it.
struct StorageFault {
    // RenameRefused: files are written, but no rename gets through (ENOSPC, as when the
    // directory cannot take the new entry). SyncFails: files are written, but waiting
    // for them to reach the disk fails (EIO, a write error the disk reports late); the
    // trash's writers ask for this step.
    enum class Kind { ReadOnly, Full, RenameRefused, SyncFails };
    Kind kind = Kind::ReadOnly;
    // Full: bytes of new space the disk still gives before writes fail. Bytes a file
    // already holds can be overwritten, and files created, renamed and removed, as on
    // a real full disk.
    std::size_t bytesLeft = 0;
};

class StorageFaultGuard {
  public:
    explicit StorageFaultGuard(StorageFault fault);
    ~StorageFaultGuard();
    StorageFaultGuard(const StorageFaultGuard&) = delete;
    StorageFaultGuard& operator=(const StorageFaultGuard&) = delete;
};

enum class StorageStep { Write, Rename, Sync };

// 0 when the disk lets that step go on now (Write: a file be created, opened for writing
// or removed; Sync: a written file be waited for); otherwise the errno a faulty one gives
// (see StorageFaultGuard). Writers that open, rename or sync files themselves ask first.
int storageRefusal(StorageStep step = StorageStep::Write);

struct AtomicSaveResult {
    bool ok = false;
    // True when the old NAME.bak could not be removed; the save went on without
    // a fresh backup (the caller shows "Can't create backup copy of file ").
    bool backupFailed = false;
    std::string error;  // why the save failed, for the user; empty when ok
};

// Writes NAME.tmp, flushes and fsyncs it, removes NAME.bak, renames NAME to NAME.bak,
// renames NAME.tmp to NAME and fsyncs the directory. At any failure the old NAME (or
// its backup) stays whole and NAME.tmp is removed. `mode` is the new file's mode; the
// backup loses every permission `mode` does not grant.
AtomicSaveResult saveFileAtomically(const std::filesystem::path& file, std::string_view content,
                                    unsigned mode = 0644, const FileFaultHooks* hooks = nullptr);

// The backup companion of a list or option file: the same name with the extension
// ".bak" (Keys.dat -> Keys.bak, IncomingMail.log -> IncomingMail.bak).
std::filesystem::path backupPathOf(const std::filesystem::path& file);

// Reads NAME; when NAME is missing or empty and NAME.bak exists, reads the backup.
// nullopt when neither can be read (errorText, if given, says why).
std::optional<std::string> readFileWithBackup(const std::filesystem::path& file,
                                              std::string* errorText = nullptr);

// Reads a whole file; nullopt when it cannot be opened or read.
std::optional<std::string> readWholeFile(const std::filesystem::path& file);

// Writes a whole file in place (no backup), fsynced; false on failure.
bool writeWholeFile(const std::filesystem::path& file, std::string_view content,
                    unsigned mode = 0644);

// Writes a whole file in place without waiting for the disk; syncFileSystemOf() later
// makes a batch of such files durable at once.
bool writeUnsyncedFile(const std::filesystem::path& file, std::string_view content,
                       unsigned mode = 0644);

// Writes everything pending on the file system holding `path` to the disk (one call for
// many files); false when it cannot.
bool syncFileSystemOf(const std::filesystem::path& path);

// Writes all of `data` to the open descriptor `fd`, retrying after interruptions;
// false on any other error (errno tells which).
bool writeAll(int fd, std::string_view data);

// As writeAll, at byte `offset` of the file (pwrite).
bool writeAllAt(int fd, std::string_view data, std::size_t offset);

// Creates a new file in `directory` named prefix + random part + suffix with
// O_CREAT|O_EXCL, drawing a new random part until a name is free, so an existing
// file is never overwritten. Returns the path, or nullopt when the directory
// refuses new files. The file is left empty and closed.
std::optional<std::filesystem::path> createUniqueFile(const std::filesystem::path& directory,
                                                      std::string_view prefix,
                                                      std::string_view suffix,
                                                      unsigned mode = 0600);

// As above with names drawn from `makeName` (a bare file name, called once per
// attempt) for names of a fixed form. Gives up after 1000 taken names.
std::optional<std::filesystem::path> createUniqueFile(const std::filesystem::path& directory,
                                                      const std::function<std::string()>& makeName,
                                                      unsigned mode = 0600);

// As above, and the new file gets `content` (not waited for on the disk) before it is
// closed; a file that could not be written whole is removed again.
std::optional<std::filesystem::path> writeUniqueFile(const std::filesystem::path& directory,
                                                     const std::function<std::string()>& makeName,
                                                     std::string_view content,
                                                     unsigned mode = 0600);

// The file createUniqueFile makes, left open for writing: its descriptor (the caller
// closes it), its path in `path`; -1 when none could be made (errno tells why).
int openUniqueFile(const std::filesystem::path& directory,
                   const std::function<std::string()>& makeName, unsigned mode,
                   std::filesystem::path& path);

// Text files of earlier versions may be in a legacy 8-bit code page: a line that is
// not valid UTF-8 is converted from `legacyCodePage` (an iconv name); valid UTF-8
// passes unchanged. Unconvertible bytes become "?".
std::string lineToUtf8(std::string_view line, const std::string& legacyCodePage);
bool isValidUtf8(std::string_view text);

// Cuts `text` to at most `maxBytes` bytes without splitting a UTF-8 sequence.
std::string_view cutUtf8(std::string_view text, std::size_t maxBytes);

}  // namespace kestrova
