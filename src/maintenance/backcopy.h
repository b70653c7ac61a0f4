#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/modes.h"

namespace kestrova {

class DataDirectory;
class UserInterface;

// One row of the backcopy table (BackCopyTable).
struct BackcopyRow {
    std::string BkFileName;    // "kvb_001.zip"
    std::time_t BkDateTime{};  // the archive's modification time

    bool operator==(const BackcopyRow&) const = default;
};

// The restore dialog's nine groups, in its order.
enum class RestoreGroup {
    KeysAndKnown,
    WelcomeRules,
    BlackList,
    ProxyAccounts,
    ChallengeSettings,
    GeneralSettings,
    MailSettings,
    ScreenSettings,
    UrlLists,
};
inline constexpr std::size_t kRestoreGroupCount = 9;

// The group's check-box text and the data-directory files it restores.
std::string_view RestoreGroupName(RestoreGroup group);
std::span<const std::string_view> RestoreGroupFiles(RestoreGroup group);

// What the restore dialog answered with "Restore".
struct RestoreSelection {
    bool all = true;  // "Restore the all saved information": every group's files
    std::array<bool, kRestoreGroupCount> groups{};
};

// Entries larger than this are refused on restore (a crafted archive must not fill the
// disk); the real files are a few megabytes at most.
inline constexpr std::uint64_t kMaxRestoredEntryBytes = 100u * 1024u * 1024u;

// The archives "kvb_*.zip" of `directory`, oldest first (by modification time); empty
// when the directory cannot be read.
std::vector<BackcopyRow> ListBackcopies(const std::filesystem::path& directory);
// The name of the next backcopy: the largest number after "kvb_" plus one, three digits,
// "kvb_999.zip" once the numbers run out.
std::string NextBackcopyName(const std::filesystem::path& directory);
// The non-empty trimmed lines of backcopyfiles.txt in the data directory (empty when the
// file is missing).
std::vector<std::string> ReadBackcopyFileList(const DataDirectory& directory);
// The shipped backcopyfiles.txt: every file the restore groups name, one per line.
std::string DefaultBackcopyFileList();
// A backcopy's date as the table and the restore dialog's title show it:
// "mm/dd/yyyy hh:nn:ss" in local time.
std::string backcopyDateTimeText(std::time_t time);

// Writes `files` (names relative to the data directory) into the archive `archive`
// (created 0600; an entry of the same name is replaced). Answers one error text per file
// that could not be added, and one for an archive that could not be written; an archive
// that could not be written is left as it was. `written`, when given, tells whether the
// archive was saved.
std::vector<std::string> WriteBackcopyArchive(const std::filesystem::path& archive,
                                              const DataDirectory& directory,
                                              const std::vector<std::string>& files,
                                              bool* written = nullptr);
// Extracts the selected groups' files from `archive` into the data directory, each one
// whole or not at all (written beside it, then renamed over it). Only entries whose names
// are exactly a group's file are taken; absolute names, "..", backslashes, links and
// entries above kMaxRestoredEntryBytes are refused. Answers the error text of the first
// failure (files extracted before it stay), or empty.
std::string ExtractBackcopy(const std::filesystem::path& archive, const DataDirectory& directory,
                            const RestoreSelection& selection);

// What the backcopy tab needs from the window around it.
class BackcopyHost {
  public:
    virtual ~BackcopyHost() = default;
    // Unsaved edits in a table or options page (the question before a backcopy).
    virtual bool hasUnsavedEdits() const = 0;
    // The window's Save action.
    virtual void saveEdits() = 0;
    // Writes the grid column settings to ColumnsSettings.ini.
    virtual void writeColumnSettings() = 0;
    // The mode now, and a mode command (with everything the window shows for it).
    virtual const ModeState& modes() const = 0;
    virtual bool setMode(Mode mode) = 0;
    // The restore dialog titled `title`; nullopt when it was cancelled.
    virtual std::optional<RestoreSelection> askRestoreSelection(const std::string& title) = 0;
    // Ends the program after a restore, without the saves of a normal exit.
    virtual void exitAfterRestore() = 0;
};

// The "Backcopy/Restore" tab without widgets: the table and the three buttons.
class BackcopyTool {
  public:
    BackcopyTool(const DataDirectory& directory, UserInterface& ui, BackcopyHost& host);

    // The directory the tab works in (BackCopyDir; set by the window from the option;
    // "backcopy" in the data directory until then).
    void setDirectory(std::filesystem::path directory) {
        m_backcopyDirectory = std::move(directory);
    }
    const std::filesystem::path& directory() const { return m_backcopyDirectory; }

    // Refills the table; the newest row becomes the current one.
    void list();
    const std::vector<BackcopyRow>& rows() const { return m_rows; }
    std::optional<std::size_t> currentRow() const { return m_current; }
    void setCurrentRow(std::optional<std::size_t> row) { m_current = row; }
    // "Restore from the backcopy..." and "Delete the backcopy" are enabled.
    bool rowActionsEnabled() const { return !m_rows.empty(); }

    // "Create a new backcopy...", "Restore from the backcopy...", "Delete the backcopy".
    void create();
    void restore();
    void remove();

  private:
    const DataDirectory& m_directory;
    UserInterface& m_ui;
    BackcopyHost& m_host;
    std::filesystem::path m_backcopyDirectory;
    std::vector<BackcopyRow> m_rows;
    std::optional<std::size_t> m_current;
};

}  // namespace kestrova
