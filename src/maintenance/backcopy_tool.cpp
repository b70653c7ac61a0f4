/*
 * Carries out the user's commands on backcopies: list, create, restore and delete. Creating and
 * restoring ask first, note the active modes and switch the program to Stop before touching files;
 * resume can then set the noted modes again, while a successful restore ends by telling the host
 * to exit. The rows and the current index are shared by the commands: list() rebuilds both, and
 * restore() and remove() act on the current row and do nothing when there is none.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/option_files.h"
#include "core/texts.h"
#include "maintenance/backcopy.h"
#include "platform/data_directory.h"
#include "platform/user_interface.h"

namespace kestrova {
namespace {

namespace msg = texts::msg;
namespace caption = texts::caption;

// Only the owner may read, write or enter the directory.
constexpr unsigned kBackcopyDirectoryMode = 0700;

// The mode flags before a backcopy or a restore switched the program to "Stop".
struct RememberedMode {
    bool filtering = false;
    bool askMe = false;
    bool sleep = false;
};

// Has to be called before setMode(Mode::Stop), since it copies the flags as they are at that
// moment.
RememberedMode remember(const ModeState& modes) {
    return {modes.FilteringActive.load(), modes.AskMeMode.load(), modes.SleepMode.load()};
}

// Sets only the modes that were on. If none was, the program stays in Stop.
void resume(BackcopyHost& host, const RememberedMode& mode) {
    if (mode.filtering) {
        host.setMode(Mode::OnDuty);
    }
    if (mode.askMe) {
        host.setMode(Mode::AskMe);
    }
    if (mode.sleep) {
        host.setMode(Mode::Sleep);
    }
}

// Creates the backcopy directory (private) when it is missing; empty or the error text.
std::string ensureDirectory(const std::filesystem::path& directory) {
    std::error_code error;
    // A directory that already exists is left as it is, including its permissions.
    if (std::filesystem::is_directory(directory, error)) {
        return {};
    }
    // create_directories also returns false, with no error set, when there was nothing to create,
    // so false alone does not mean failure.
    if (!std::filesystem::create_directories(directory, error) && error) {
        return std::string(msg::kCantCreateDirectory) + directory.string() + ": " + error.message();
    }
    ::chmod(directory.c_str(), static_cast<mode_t>(kBackcopyDirectoryMode));
    return {};
}

}  // namespace

BackcopyTool::BackcopyTool(const DataDirectory& directory, UserInterface& ui, BackcopyHost& host)
    : m_directory(directory),
      m_ui(ui),
      m_host(host),
      m_backcopyDirectory(defaultBackCopyDir(directory)) {}

void BackcopyTool::list() {
    m_rows = ListBackcopies(m_backcopyDirectory);
    // ListBackcopies sorts oldest first, so the last row is the newest. The empty case is split
    // off because size() - 1 would wrap around.
    m_current = m_rows.empty() ? std::nullopt : std::optional<std::size_t>(m_rows.size() - 1);
}

// Answering No to saving the edits does not stop the backcopy; only a No to the Stop question
// does. By then the edits and column settings have been written and stay written.
void BackcopyTool::create() {
    if (m_host.hasUnsavedEdits() &&
        m_ui.askQuestion(std::string(msg::kDoYouWantToSaveChages),
                         std::string(caption::kConfirmation), QuestionButtons::YesNo)) {
        m_host.saveEdits();
    }
    // The archive holds the grid layout as it is now.
    m_host.writeColumnSettings();
    if (!m_ui.askQuestion(std::string(msg::kSwitchToStopModeQuestion),
                          std::string(caption::kConfirmation), QuestionButtons::YesNo)) {
        return;
    }
    const RememberedMode before = remember(m_host.modes());
    m_host.setMode(Mode::Stop);

    const std::vector<std::string> files = ReadBackcopyFileList(m_directory);
    if (files.empty()) {
        m_ui.showError(std::string(msg::kBackcopyListEmpty), std::string(caption::kError));
        return;
    }
    // Kept apart from the error texts: WriteBackcopyArchive can return errors and still set this,
    // and the closing message depends on this flag alone.
    bool written = false;
    if (std::string error = ensureDirectory(m_backcopyDirectory); !error.empty()) {
        m_ui.showError(error, std::string(caption::kError));
    } else {
        // The name is chosen after ensureDirectory has succeeded, by scanning the directory the
        // archive will go into.
        const std::filesystem::path archive =
            m_backcopyDirectory / NextBackcopyName(m_backcopyDirectory);
        for (const std::string& error :
             WriteBackcopyArchive(archive, m_directory, files, &written)) {
            m_ui.showError(error, std::string(caption::kError));
        }
    }
    // Runs after a failure too, so the rows match the disk, and it makes the newest archive the
    // current one.
    list();
    // An archive that could not be written is not reported as created.
    if (written) {
        m_ui.showInformation(std::string(msg::kBackcopyCreated),
                             std::string(caption::kInformation));
    }
    resume(m_host, before);
}

void BackcopyTool::restore() {
    // The index is checked against the rows as well, because the two are separate members.
    if (!m_current || *m_current >= m_rows.size()) {
        return;
    }
    // A copy, so that a change to m_rows while the dialogs are open cannot leave it dangling.
    const BackcopyRow row = m_rows[*m_current];
    if (!m_ui.askQuestion(std::string(msg::kSwitchToStopModeQuestion),
                          std::string(caption::kConfirmation), QuestionButtons::YesNo)) {
        return;
    }
    const RememberedMode before = remember(m_host.modes());
    m_host.setMode(Mode::Stop);

    const std::string title = std::string(caption::kRestoreDialogStart) +
                              backcopyDateTimeText(row.BkDateTime) +
                              std::string(caption::kRestoreDialogEnd);
    const std::optional<RestoreSelection> selection = m_host.askRestoreSelection(title);
    // Cancelling the selection comes before any extraction, so only the modes need to be put back.
    if (!selection) {
        resume(m_host, before);
        return;
    }
    const std::string error =
        ExtractBackcopy(m_backcopyDirectory / row.BkFileName, m_directory, *selection);
    if (!error.empty()) {
        m_ui.showError(error, std::string(caption::kError));
        resume(m_host, before);
        return;
    }
    m_ui.showInformation(std::string(msg::kRestorationNeedsRestart) +
                             std::string(msg::kRestoreLineBreak) +
                             std::string(msg::kProgramWillBeClosed),
                         std::string(caption::kInformation));
    // The earlier modes are not set again on this path, because the host is told to exit.
    m_host.exitAfterRestore();
}

void BackcopyTool::remove() {
    if (!m_current || *m_current >= m_rows.size()) {
        return;
    }
    if (!m_ui.askQuestion(std::string(msg::kDoYouWantToDeleteBackcopy),
                          std::string(caption::kConfirmation), QuestionButtons::YesNo)) {
        return;
    }
    std::error_code ignored;
    // The error_code overload keeps a failed delete from throwing; the row is dropped from the
    // table either way.
    std::filesystem::remove(m_backcopyDirectory / m_rows[*m_current].BkFileName, ignored);
    m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(*m_current));
    // After the erase the same index points at the next newer row. Only deleting the last row
    // needs a correction: with three rows and index 2, two rows remain and the index becomes 1.
    if (m_rows.empty()) {
        m_current.reset();
    } else if (*m_current >= m_rows.size()) {
        m_current = m_rows.size() - 1;
    }
}

}  // namespace kestrova
