#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/day_number.h"
#include "platform/random_source.h"

namespace kestrova {

class DataDirectory;
struct Options;

// A kept message as the deleted-messages page shows it.
struct TrashEntry {
    DayNumber DateField = 0;  // from the file name; 0 when the name holds no date
    DayNumber DateFieldNumber = 0;
    std::string DateFieldString;  // "mm/dd/yyyy hh:nn:ss"
    std::string FileName;         // without the directory
    std::string FromField;        // decoded, trimmed, without CR LF pairs and tabs
    std::string ToField;
    std::string SubjectField;
    std::string FromCodePage;  // character set of the last encoded word decoded
    std::string ToCodepage;
    std::string SubjectCodePage;
};

// Trash files are named "<day number with '_' for its separator>-<0..9998>.eml".
// Creates a new empty file (mode 0600) under such a name, stamped `now`, with
// O_CREAT|O_EXCL: an existing file is never reused or overwritten; taken names are
// drawn again. Returns its full path, or nullopt when the trash directory refuses
// new files.
std::optional<std::filesystem::path> NewTrashFileName(const DataDirectory& dir,
                                                      RandomSource& random = systemRandom(),
                                                      DayNumber now = nowDayNumber());

// Writes `text` exactly as given to a new trash file, synced. Returns false when the
// text could not be kept (no partial file stays); callers go on either way.
bool SaveTextToTrash(const DataDirectory& dir, std::string_view text,
                     RandomSource& random = systemRandom());

// As SaveTextToTrash without waiting for the disk (which starts writing it): the new
// file's path, for SyncTrashFiles once a run of such copies is written, before anything
// relies on them.
std::optional<std::filesystem::path> WriteTextToTrash(const DataDirectory& dir,
                                                      std::string_view text,
                                                      RandomSource& random = systemRandom());

// Waits until `files` (written by WriteTextToTrash) are on the disk. Returns those that
// could not be synced; the caller decides what becomes of them.
std::vector<std::filesystem::path> SyncTrashFiles(const std::vector<std::filesystem::path>& files);

// Gives the next piece of a message (valid until the next call), an empty piece at
// the end, or nullopt when the source failed.
using TrashChunkSource = std::function<std::optional<std::string_view>()>;

// Writes the pieces of `source` to a new trash file as they come (one piece in memory
// at a time) and syncs it. Returns true only when the whole stream was read and
// written; otherwise the partial file is removed.
bool SaveStreamToTrash(const DataDirectory& dir, const TrashChunkSource& source,
                       RandomSource& random = systemRandom());

struct TrashCopyResult {
    bool ok = false;
    std::filesystem::path file;  // the new trash file when ok
    // "Can not open file <source>" or "Can not create file <destination>" on failure.
    std::string error;
};

// Copies a file (a stored quarantine message) to a new trash file in 8 KiB blocks.
TrashCopyResult CopyFileToTrash(const DataDirectory& dir, const std::filesystem::path& source,
                                RandomSource& random = systemRandom());

// The day number of a trash file name (its text before the first "-", with "_" as
// separator; "," and "." are read too), 0 when there is none.
DayNumber TrashFileDate(std::string_view fileName);

// Deletes the ".eml" files of the trash older than ShellLife days (fractions count)
// and those whose name holds no date. Returns how many were deleted.
int PurgeTrash(const DataDirectory& dir, const Options& options, DayNumber now = nowDayNumber());

// Deletes every ".eml" file of the trash. Returns how many were deleted.
int EmptyTrash(const DataDirectory& dir);

// The entry of one trash file, read from its header (up to the first empty line, at
// most 1 MiB). nullopt when the file cannot be read.
std::optional<TrashEntry> ReadTrashEntry(const DataDirectory& dir, std::string_view fileName);

// The entries of every ".eml" file of the trash, in file-name order; unreadable files
// are left out.
std::vector<TrashEntry> ListTrashEntries(const DataDirectory& dir);

}  // namespace kestrova
