#pragma once

#include <QMainWindow>

#include <array>
#include <optional>

#include "management/form_storage.h"
#include "management/management_window.h"
#include "ui/help_opener.h"

class QAction;
class QActionGroup;
class QMenu;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;

namespace kestrova {

class PageStack;
class TrayIcon;

// What the main window needs from the running program beyond the management facade:
// the window options, the progress-window switch, the window placement and the shutdown.
class WindowHost {
  public:
    virtual ~WindowHost() = default;
    virtual bool minimizeAtClose() const = 0;
    virtual bool showProgressWindow() const = 0;
    // Sets ShowProgressWindow and writes it to Kestrova.ini at once (a failure is shown).
    virtual void setShowProgressWindow(bool on) = 0;
    virtual std::optional<FormPlacement> mainWindowPlacement() const = 0;
    virtual void saveMainWindowPlacement(const FormPlacement& placement) = 0;
    // Runs the program's shutdown, which calls back the window's own shutdown steps
    // (saveWindowPlacement, askToSaveEdits, saveColumnSettings); returns the exit code.
    virtual int shutDown() = 0;
};

// The management window's frame: the side bar with its two groups, the page stack, the
// menus, the toolbar and the tray icon with its menu. Commands go to the ManagementWindow
// facade and the page stack; the window title, tray picture and hint follow the mode.
class MainWindow : public QMainWindow {
    Q_OBJECT

  public:
    // Menu and toolbar commands other than the pages and modes.
    enum class Command {
        Save,
        Undo,
        New,
        Edit,
        Delete,
        SelectAll,
        Options,
        Search,
        HideWindow,
        Exit,
        Help,
        About,
        ShowProgressBars,
        TrayOptions,
        TrayAbout,
        TrayExit
    };

    MainWindow(ManagementWindow& window, WindowHost& host, HelpOpener openHelp,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    PageStack& pages() { return *m_pages; }
    TrayIcon& tray() { return *m_tray; }
    QTreeWidget& sideBar() { return *m_sideBar; }
    QAction& pageAction(ManagementPage page);
    QAction& modeAction(Mode mode);
    QAction& commandAction(Command command);
    // The side-bar item of a page (null for the search page).
    QTreeWidgetItem* sideBarItem(ManagementPage page) const;

    // Shows `page` as its menu entry does, then updates the commands and releases the
    // Search toggle (unless `page` is the search page).
    void showPage(ManagementPage page);
    // Enables the commands as the facade says (algorithm of the window's commands).
    void updateCommands();
    // Shows `mode` in the title, the checked mode entries, the tray picture and hint.
    void showMode(Mode mode);
    // The tray's "starting" picture.
    void showStarting();
    // Applies the stored placement and the side bar's stored width.
    void restorePlacement();
    // Minimises into the tray (only minimises when the desktop has no tray).
    void hideToTray();
    // Shows the window again (tray click).
    void showFromTray();
    // The Exit command: the window closes and the shutdown follows.
    void exit();
    // The exit code of the shutdown, once the window has closed.
    std::optional<int> exitCode() const { return m_exitCode; }

    // Shutdown steps called back by the program's shutdown.
    void saveWindowPlacement();
    // Asks "Do you want to save chages?" when some table holds unsaved edits; Yes saves.
    void askToSaveEdits();
    void saveColumnSettings();

  signals:
    // The window closed for good and the shutdown ran; the event loop may end.
    void finished(int exitCode);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void createActions();
    void createMenus();
    void createToolBar();
    void createSideBar();
    void createTray();
    void applySideBarWidth();
    void setMode(Mode mode);
    void save();
    void undo();
    void searchToggled(bool on);
    void openHelp();
    void about();
    QAction* addCommand(Command command, std::string_view text);

    ManagementWindow& m_window;
    WindowHost& m_host;
    HelpOpener m_openHelp;
    PageStack* m_pages = nullptr;
    QTreeWidget* m_sideBar = nullptr;
    QSplitter* m_splitter = nullptr;
    TrayIcon* m_tray = nullptr;
    QMenu* m_trayMenu = nullptr;
    QActionGroup* m_modeGroup = nullptr;
    std::array<QAction*, kManagementPages.size()> m_pageActions{};
    std::array<QAction*, 4> m_modeActions{};
    std::array<QAction*, static_cast<std::size_t>(Command::TrayExit) + 1> m_commands{};
    std::optional<ManagementPage> m_pageBeforeSearch;
    int m_sideBarWidth = 200;
    bool m_sideBarShown = false;  // the side bar got its width in a laid-out splitter
    bool m_exitRequested = false;
    bool m_closing = false;
    std::optional<int> m_exitCode;
};

}  // namespace kestrova
