#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/modes.h"
#include "management/column_settings.h"
#include "management/edited_marks.h"
#include "management/form_storage.h"
#include "management/management_page.h"
#include "management/management_tables.h"
#include "management/options_pages.h"
#include "management/search_everywhere.h"

namespace kestrova {

class Program;
class UserInterface;

// Which toolbar and menu commands are enabled now.
struct CommandState {
    bool save = false;
    bool undo = false;
    bool newItem = false;
    bool edit = false;
    bool remove = false;
    bool selectAll = false;  // "Select all rows"
    bool copyKey = false;    // the keys view's copy entries (a current key)
    bool modes = true;       // the four mode commands (off without an account in slot 0)
};

// The management window without widgets: the tables, the edited marks, the current list,
// the page filters, Save, Undo, New/Edit/Delete, the search everywhere, the options
// pages, the log windows, the help files and the window settings, over one running
// Program. Used on the user-interface thread only. Changes that session threads make to
// the shared lists reach the tables through `post`: the window subscribes to the lists'
// change notifications and posts each change to the user-interface thread, where it is
// applied; it never holds a list lock while the user interface paints.
class ManagementWindow {
  public:
    // Runs `task` later on the user-interface thread; called from any thread, never waits.
    using Poster = std::function<void(std::function<void()>)>;
    // Told whenever the commands may have changed (edits, page and focus changes).
    using CommandsListener = std::function<void()>;
    // Told the backcopy directory whenever its archives are to be listed again: the
    // "Tools" page was opened, or a changed directory was saved.
    using BackcopyListener = std::function<void(const std::filesystem::path& directory)>;

    ManagementWindow(Program& program, UserInterface& ui, Poster post);
    ~ManagementWindow();
    ManagementWindow(const ManagementWindow&) = delete;
    ManagementWindow& operator=(const ManagementWindow&) = delete;

    Program& program() { return m_program; }
    UserInterface& ui() { return m_ui; }
    ManagementTables& tables() { return m_tables; }
    EditedMarks& marks() { return m_marks; }
    const EditedMarks& marks() const { return m_marks; }

    // Fills every table and options page from the lists (start-up).
    void fillTables();

    // --- pages, focus and commands
    ManagementPage page() const { return m_page; }
    // Does what opening the page does (fills, refreshes, sets the current list).
    void openPage(ManagementPage page);
    std::string_view currentList() const { return m_currentList; }
    // A list view took (true) or lost (false) the input focus.
    void listViewFocus(ManagementPage page, bool focused);
    CommandState commands() const;
    void setCommandsListener(CommandsListener listener) {
        m_commandsListener = std::move(listener);
    }

    // --- filters: the page's search text and choice; applyFilter re-tests every row
    PageFilter& filterOf(ManagementPage page);
    void applyFilter(ManagementPage page);
    // Delay before a typed search text is applied: 1000 or 1500 ms by page.
    static int filterDelayMs(ManagementPage page);
    // The main window became the active window: the quarantine's account choice returns
    // to "< All >".
    void windowActivated();
    // The quarantine page's account choice entries after "< All >".
    std::vector<std::string> accountNames() const;
    // The log windows' filters (search text, importance choice).
    PageFilter& logFilter(SearchResultLine::Log log);
    void applyLogFilter(SearchResultLine::Log log);
    LogViewTable& logTable(SearchResultLine::Log log);

    // --- Save, Undo, Delete (New and Edit open the dialogs, which live in the widgets)
    // Runs the save steps whose marks are set; false when a step failed (shown, the
    // later steps not run).
    bool save();
    void undo();
    // "Delete" for the current list, with its questions.
    void deleteRows();
    // True when some edited mark is set (the question at exit).
    bool hasUnsavedEdits() const { return m_marks.any(); }
    // Marks a table edited after a dialog wrote it, and tells the commands listener.
    void markEdited(EditedMark mark);

    // --- search everywhere
    bool searchCaseSensitive() const;
    void setSearchCaseSensitive(bool on);
    // Counts the matching rows of every list in the documented order; errors are shown
    // and the search goes on. Empty `text`: no lines.
    std::vector<SearchResultLine> searchEverywhere(std::string_view text);
    // The toolbar's "Search" toggle: pressing opens the search page, releasing opens the
    // page shown before again.
    void pressSearch();
    void releaseSearch();
    // Reads the trash folder into the deleted-messages table again.
    void refreshDeleted();
    // A blue result line was clicked: the page's choice to its first entry, the text
    // into its filter, applied. For a log line the log table is read and filtered. An
    // error on the way is shown.
    void openSearchResult(const SearchResultLine& line, std::string_view text);

    // --- options pages ("Incoming Mail", "Outgoing Mail", "Logs", challenge/response,
    // the backcopy directory of "Tools")
    MailOptionsPage& mailOptionsPage() { return m_mailPage; }
    ChallengeOptionsPage& challengeOptionsPage() { return m_challengePage; }
    std::string& backCopyDirField() { return m_backCopyDir; }
    // A control of an options page changed: marks its options edited while the current
    // list is that page's.
    void optionsPageChanged(ManagementPage page);
    // The saved BackCopyDir, or "backcopy" in the data directory while it is empty.
    std::filesystem::path backCopyDirectory() const;
    void setBackcopyListener(BackcopyListener listener) {
        m_backcopyListener = std::move(listener);
    }

    // --- logs page and log windows
    // Reads the log into its table ("View log"); closeLog empties it again.
    void viewLog(SearchResultLine::Log log);
    void closeLog(SearchResultLine::Log log);
    // "Clear log" with its question.
    void clearLog(SearchResultLine::Log log);
    // Where the log's window stood when it was last closed (FormStorage.ini); empty: none.
    std::optional<FormPlacement> logWindowPlacement(SearchResultLine::Log log) const;
    void saveLogWindowPlacement(SearchResultLine::Log log, const FormPlacement& placement);

    // --- keys page side list, key copy texts
    std::vector<std::string> knownsUsingCurrentKey() const;
    // The current known addressee's keys (9 characters each), for the known page's list.
    std::vector<std::string> keysOfCurrentKnown() const;

    // --- help: the page's file in help/eng/; empty after "Help file not found." was shown
    std::optional<std::filesystem::path> helpFile(ManagementPage page);
    std::optional<std::filesystem::path> helpFile(std::string_view fileName);

    // --- modes (the toolbar's, menu's and tray's mode commands)
    Mode mode() const;
    bool setMode(Mode mode);
    std::string windowTitle() const;
    std::string trayHint() const;

    // --- window settings
    ColumnLayout& columnLayout() { return m_columns; }
    void loadColumnSettings();
    void saveColumnSettings();

  private:
    Program& m_program;
    UserInterface& m_ui;
    Poster m_post;
    ManagementTables m_tables;
    EditedMarks m_marks;
    ManagementPage m_page = ManagementPage::Quarantine;
    std::string m_currentList;
    // A list view lost the focus: Save and Undo stay off until the commands are updated.
    bool m_focusLost = false;
    ManagementPage m_pageBeforeSearch = ManagementPage::Quarantine;
    std::array<PageFilter, kManagementPages.size()> m_filters;
    std::array<PageFilter, 2> m_logFilters;
    CommandsListener m_commandsListener;
    BackcopyListener m_backcopyListener;
    MailOptionsPage m_mailPage;
    ChallengeOptionsPage m_challengePage;
    std::string m_backCopyDir;
    ColumnLayout m_columns;
    // The commands were updated (ends the state after a focus loss) / may have changed.
    void commandsChanged();
    void tellCommandsListener();
    void tellBackcopyListener();

    struct Subscriptions;
    std::unique_ptr<Subscriptions> m_subscriptions;
};

}  // namespace kestrova
