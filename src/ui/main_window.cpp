/*
 * Ties the program's main window together: menus, tool bar, side bar and tray menu share one set
 * of QAction objects, and those actions call the page stack, the ManagementWindow or the host.
 * Page changes run through showPage(), apart from the search page, which searchToggled() opens
 * directly while remembering where to return. Enabled states are pulled from
 * ManagementWindow::commands() by updateCommands() after changes, and the displayed mode is read
 * back through showMode(). Closing either hides the window or runs the host's shutdown once and
 * reports its code with finished().
 */
#include "ui/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QWindowStateChangeEvent>

#include <algorithm>
#include <string>

#include "core/texts.h"
#include "platform/user_interface.h"
#include "platform/version.h"
#include "ui/options_dialog.h"
#include "ui/page_stack.h"
#include "ui/tray_icon.h"

namespace kestrova {

namespace {

// The length is passed along because a string_view need not end with a null character.
QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A page with its side-bar item, its menu entry and the entry's shortcut; `lists` tells
// the group ("Lists" or "Mail Management") and the menu.
struct PageEntry {
    ManagementPage page;
    std::string_view sideBarText;
    std::string_view menuText;
    QKeySequence shortcut;
    bool lists;
};

// The order here is the order of the entries in the menus and the side bar. Actions are stored by
// enum value instead, so rows can be moved without touching the lookups. Search has no row: it has
// neither a page action nor a side-bar item. The table is built on the first call.
const std::array<PageEntry, 13>& pageEntries() {
    static const std::array<PageEntry, 13> entries = {{
        {ManagementPage::Quarantine, texts::names::kPageQuarantine, texts::names::kPageQuarantine,
         QKeySequence(Qt::CTRL | Qt::Key_F1), true},
        {ManagementPage::Candidates, texts::names::kPageAddToKnown,
         texts::names::kMenuCandidatesToKnown, QKeySequence(Qt::CTRL | Qt::Key_F2), true},
        {ManagementPage::Deleted, texts::names::kTrashPageName, texts::names::kTrashPageName,
         QKeySequence(Qt::CTRL | Qt::Key_F3), true},
        {ManagementPage::Logs, texts::names::kPageLogs, texts::names::kPageLogs,
         QKeySequence(Qt::CTRL | Qt::Key_F4), true},
        {ManagementPage::Keys, texts::names::kPageMailBoxesKeys, texts::names::kMenuMailboxesKeys,
         QKeySequence(Qt::CTRL | Qt::Key_F5), true},
        {ManagementPage::Known, texts::names::kPageKnown, texts::names::kPageKnown,
         QKeySequence(Qt::CTRL | Qt::Key_F6), true},
        {ManagementPage::WelcomeRules, texts::names::kPageWelcomeRules,
         texts::names::kPageWelcomeRules, QKeySequence(Qt::CTRL | Qt::Key_F7), true},
        {ManagementPage::BlockList, texts::names::kPageBlackList, texts::names::kMenuBlockList,
         QKeySequence(Qt::CTRL | Qt::Key_F8), true},
        {ManagementPage::IncomingMail, texts::names::kPageIncomingMail,
         texts::names::kMenuIncomingMail, QKeySequence(Qt::SHIFT | Qt::Key_F1), false},
        {ManagementPage::OutgoingMail, texts::names::kPageOutgoingMail,
         texts::names::kMenuOutgoingMail, QKeySequence(Qt::SHIFT | Qt::Key_F2), false},
        {ManagementPage::ImportAddresses, texts::names::kPageImportAddressesSideBar,
         texts::names::kPageImportAddressesSideBar, QKeySequence(Qt::SHIFT | Qt::Key_F3), false},
        {ManagementPage::ChallengeResponse, texts::names::kPageChallengeResponse,
         texts::names::kPageChallengeResponse, QKeySequence(Qt::SHIFT | Qt::Key_F4), false},
        {ManagementPage::Tools, texts::names::kPageTools, texts::names::kPageTools,
         QKeySequence(Qt::SHIFT | Qt::Key_F5), false},
    }};
    return entries;
}

// The position of a mode must equal its enum value, because createActions() stores actions by
// position and modeAction() looks them up by value. The texts in createActions() follow the same
// order.
constexpr std::array kModes = {Mode::OnDuty, Mode::AskMe, Mode::Sleep, Mode::Stop};

// Set on page items only; group rows lack it, which is how a click on a heading is recognised.
constexpr int kPageRole = Qt::UserRole + 1;
constexpr int kDefaultSideBarWidth = 200;

std::size_t indexOf(ManagementPage page) {
    return static_cast<std::size_t>(page);
}

}  // namespace

// The order of the steps matters: menus, tool bar and tray menu take actions that createActions()
// must have made, and showMode() at the end needs the tray icon.
MainWindow::MainWindow(ManagementWindow& window, WindowHost& host, HelpOpener openHelp,
                       QWidget* parent)
    : QMainWindow(parent), m_window(window), m_host(host), m_openHelp(std::move(openHelp)) {
    m_pages = new PageStack(window, this);
    createActions();
    createMenus();
    createToolBar();
    createSideBar();
    createTray();

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->addWidget(m_sideBar);
    m_splitter->addWidget(m_pages);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setChildrenCollapsible(false);
    setCentralWidget(m_splitter);
    resize(900, 600);

    connect(m_pages, &PageStack::commandsChanged, this, &MainWindow::updateCommands);
    connect(m_pages, &PageStack::pageRequested, this, &MainWindow::showPage);
    // The listener captures this object, so the destructor has to take it out again.
    m_window.setCommandsListener([this] { updateCommands(); });
    showMode(m_window.mode());
    updateCommands();
}

// The ManagementWindow is only referenced and may live on, so it must not keep a callback into a
// destroyed window.
MainWindow::~MainWindow() {
    m_window.setCommandsListener({});
    // The pages are deleted after this object's own part is gone; a view losing the focus
    // then must not reach updateCommands().
    disconnect(m_pages, nullptr, this, nullptr);
}

// Fills the slot that commandAction() dereferences; a command has to be added here before it is
// connected or put into a menu.
QAction* MainWindow::addCommand(Command command, std::string_view text) {
    auto* action = new QAction(qs(text), this);
    m_commands[static_cast<std::size_t>(command)] = action;
    return action;
}

void MainWindow::createActions() {
    for (const PageEntry& entry : pageEntries()) {
        auto* action = new QAction(qs(entry.menuText), this);
        action->setShortcut(entry.shortcut);
        const ManagementPage page = entry.page;
        connect(action, &QAction::triggered, this, [this, page] { showPage(page); });
        m_pageActions[indexOf(page)] = action;
    }

    // Checking one mode unchecks the previous one, so showMode() needs to set just a single
    // action.
    m_modeGroup = new QActionGroup(this);
    m_modeGroup->setExclusive(true);
    const std::array modeTexts = {texts::names::kModeOnDuty, texts::names::kModeAskMe,
                                  texts::names::kModeSleep, texts::names::kModeStop};
    for (std::size_t i = 0; i < kModes.size(); ++i) {
        auto* action = new QAction(qs(modeTexts[i]), m_modeGroup);
        action->setCheckable(true);
        const Mode mode = kModes[i];
        // Uses triggered, which setChecked() does not send: showMode() can check an action without
        // starting another mode change.
        connect(action, &QAction::triggered, this, [this, mode] { setMode(mode); });
        m_modeActions[i] = action;
    }

    addCommand(Command::Save, texts::names::kCommandSave)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    addCommand(Command::Undo, texts::names::kCommandUndo)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    addCommand(Command::New, texts::names::kCommandNew);
    addCommand(Command::Edit, texts::names::kCommandEdit);
    addCommand(Command::Delete, texts::names::kCommandDelete);
    addCommand(Command::SelectAll, texts::names::kMenuSelectAllRows)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    addCommand(Command::Options, texts::names::kCommandOptions);
    addCommand(Command::Search, texts::names::kCommandSearch)->setCheckable(true);
    addCommand(Command::HideWindow, texts::names::kCommandHideWindow)
        ->setShortcut(QKeySequence(Qt::Key_Escape));
    addCommand(Command::Exit, texts::names::kCommandExit);
    addCommand(Command::Help, texts::names::kCommandHelp)->setShortcut(QKeySequence(Qt::Key_F1));
    addCommand(Command::About, texts::names::kCommandAbout);
    addCommand(Command::ShowProgressBars, texts::names::kTrayShowProgressBars)->setCheckable(true);
    addCommand(Command::TrayOptions, texts::names::kTrayOptions);
    addCommand(Command::TrayAbout, texts::names::kTrayAbout);
    addCommand(Command::TrayExit, texts::names::kTrayExit);

    // Set before toggled is connected further down, so taking over the host's value does not write
    // it back to the host.
    commandAction(Command::ShowProgressBars).setChecked(m_host.showProgressWindow());

    connect(&commandAction(Command::Save), &QAction::triggered, this, &MainWindow::save);
    connect(&commandAction(Command::Undo), &QAction::triggered, this, &MainWindow::undo);
    connect(&commandAction(Command::New), &QAction::triggered, this,
            [this] { m_pages->newItem(); });
    connect(&commandAction(Command::Edit), &QAction::triggered, this,
            [this] { m_pages->editItem(); });
    connect(&commandAction(Command::Delete), &QAction::triggered, this,
            [this] { m_pages->deleteItems(); });
    connect(&commandAction(Command::SelectAll), &QAction::triggered, this,
            [this] { m_pages->selectAllRows(); });
    // Uses toggled, so a change made in code counts too; showPage() has to block the signal when
    // it unchecks the action.
    connect(&commandAction(Command::Search), &QAction::toggled, this, &MainWindow::searchToggled);
    connect(&commandAction(Command::HideWindow), &QAction::triggered, this,
            &MainWindow::hideToTray);
    connect(&commandAction(Command::Exit), &QAction::triggered, this, &MainWindow::exit);
    connect(&commandAction(Command::TrayExit), &QAction::triggered, this, &MainWindow::exit);
    connect(&commandAction(Command::Help), &QAction::triggered, this, &MainWindow::openHelp);
    connect(&commandAction(Command::About), &QAction::triggered, this, &MainWindow::about);
    connect(&commandAction(Command::TrayAbout), &QAction::triggered, this, &MainWindow::about);
    // Both entries open the same dialog; they are separate actions because the tray menu has its
    // own text.
    for (Command command : {Command::Options, Command::TrayOptions}) {
        connect(&commandAction(command), &QAction::triggered, this,
                [this] { OptionsDialog::openFrom(*this, m_window, m_openHelp); });
    }
    connect(&commandAction(Command::ShowProgressBars), &QAction::toggled, this,
            [this](bool on) { m_host.setShowProgressWindow(on); });
}

void MainWindow::createMenus() {
    QMenu* modes = menuBar()->addMenu(qs(texts::caption::kMenuModes));
    // The same action objects are added to the tool bar and the tray menu, so a check mark or
    // disabled state shows in all three places.
    for (QAction* action : m_modeActions) {
        modes->addAction(action);
    }
    modes->addSeparator();
    modes->addAction(&commandAction(Command::HideWindow));
    modes->addAction(&commandAction(Command::Exit));

    QMenu* edit = menuBar()->addMenu(qs(texts::caption::kMenuEdit));
    edit->addAction(&commandAction(Command::Save));
    edit->addAction(&commandAction(Command::Undo));
    edit->addSeparator();
    edit->addAction(&commandAction(Command::New));
    edit->addAction(&commandAction(Command::Edit));
    edit->addAction(&commandAction(Command::Delete));
    edit->addSeparator();
    edit->addAction(&commandAction(Command::SelectAll));
    edit->addSeparator();
    edit->addAction(&commandAction(Command::Options));

    QMenu* lists = menuBar()->addMenu(qs(texts::caption::kMenuLists));
    QMenu* management = menuBar()->addMenu(qs(texts::caption::kMenuMailManagement));
    for (const PageEntry& entry : pageEntries()) {
        (entry.lists ? lists : management)->addAction(m_pageActions[indexOf(entry.page)]);
    }

    QMenu* help = menuBar()->addMenu(qs(texts::caption::kMenuHelp));
    help->addAction(&commandAction(Command::Help));
    help->addAction(&commandAction(Command::About));
}

void MainWindow::createToolBar() {
    QToolBar* bar = addToolBar(qs(texts::caption::kMenuEdit));
    bar->setObjectName(QStringLiteral("commands"));
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (const Command command : {Command::Save, Command::Undo, Command::New, Command::Edit,
                                  Command::Delete, Command::Options, Command::Search}) {
        bar->addAction(&commandAction(command));
    }
    bar->addSeparator();
    for (QAction* action : m_modeActions) {
        bar->addAction(action);
    }
    bar->addSeparator();
    bar->addAction(&commandAction(Command::Exit));
}

void MainWindow::createSideBar() {
    m_sideBar = new QTreeWidget(this);
    m_sideBar->setHeaderHidden(true);
    m_sideBar->setRootIsDecorated(false);
    m_sideBar->setColumnCount(1);
    auto* lists = new QTreeWidgetItem(m_sideBar, {qs(texts::names::kSideBarLists)});
    auto* management = new QTreeWidgetItem(m_sideBar, {qs(texts::names::kSideBarMailManagement)});
    for (QTreeWidgetItem* group : {lists, management}) {
        // Enabled alone, without the selectable flag, keeps the headings from becoming the
        // selected row.
        group->setFlags(Qt::ItemIsEnabled);
        QFont font = group->font(0);
        font.setBold(true);
        group->setFont(0, font);
    }
    for (const PageEntry& entry : pageEntries()) {
        auto* item = new QTreeWidgetItem(entry.lists ? lists : management, {qs(entry.sideBarText)});
        item->setData(0, kPageRole, static_cast<int>(entry.page));
    }
    m_sideBar->expandAll();
    // Comes after expandAll(), so the groups stay open and a double click cannot fold them.
    m_sideBar->setItemsExpandable(false);
    connect(m_sideBar, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        const QVariant page = item->data(0, kPageRole);
        // A heading has no page value, and without this test its toInt() would give 0 and open the
        // page with that enum value.
        if (page.isValid()) {
            showPage(static_cast<ManagementPage>(page.toInt()));
        }
    });
}

void MainWindow::createTray() {
    m_trayMenu = new QMenu(this);
    for (QAction* action : m_modeActions) {
        m_trayMenu->addAction(action);
    }
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(&commandAction(Command::ShowProgressBars));
    m_trayMenu->addAction(&commandAction(Command::TrayOptions));
    m_trayMenu->addAction(&commandAction(Command::TrayAbout));
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(&commandAction(Command::TrayExit));
    m_tray = new TrayIcon(m_trayMenu, this);
    connect(m_tray, &TrayIcon::showWindowRequested, this, &MainWindow::showFromTray);
    m_tray->show();
}

// Valid only for pages listed in pageEntries(). A value beyond the array throws from at(), but
// Search has no action to return and must not be passed.
QAction& MainWindow::pageAction(ManagementPage page) {
    return *m_pageActions.at(indexOf(page));
}

QAction& MainWindow::modeAction(Mode mode) {
    return *m_modeActions.at(static_cast<std::size_t>(mode));
}

QAction& MainWindow::commandAction(Command command) {
    return *m_commands.at(static_cast<std::size_t>(command));
}

// Searches both groups and returns null for a page without an item, as for Search. The headings
// themselves are not compared, since their missing value would read as 0.
QTreeWidgetItem* MainWindow::sideBarItem(ManagementPage page) const {
    for (int g = 0; g < m_sideBar->topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = m_sideBar->topLevelItem(g);
        for (int i = 0; i < group->childCount(); ++i) {
            QTreeWidgetItem* item = group->child(i);
            if (item->data(0, kPageRole).toInt() == static_cast<int>(page)) {
                return item;
            }
        }
    }
    return nullptr;
}

void MainWindow::showPage(ManagementPage page) {
    m_pages->showPage(page);
    if (QTreeWidgetItem* item = sideBarItem(page)) {
        // The item is set to follow the page that is already shown, so the side bar's signals are
        // held back meanwhile.
        QSignalBlocker blocker(m_sideBar);
        m_sideBar->setCurrentItem(item);
    }
    if (page != ManagementPage::Search) {
        QAction& search = commandAction(Command::Search);
        // Unblocked, unchecking would call searchToggled(false), which would open the remembered
        // page over the one just requested.
        QSignalBlocker blocker(&search);
        search.setChecked(false);
        m_pageBeforeSearch.reset();
    }
    updateCommands();
}

// Checking Search on the Deleted page stores Deleted, and unchecking it triggers that page's
// action, which leads to showPage(). If the search page is already shown, Quarantine is stored
// instead, because Search has no action to trigger.
void MainWindow::searchToggled(bool on) {
    if (on) {
        const ManagementPage shown = m_pages->shownPage();
        m_pageBeforeSearch = shown == ManagementPage::Search ? ManagementPage::Quarantine : shown;
        m_pages->showPage(ManagementPage::Search);
        m_sideBar->clearSelection();
        updateCommands();
        return;
    }
    const ManagementPage back = m_pageBeforeSearch.value_or(ManagementPage::Quarantine);
    // Taken out before the trigger, so the return page is used once and the next search records
    // its own.
    m_pageBeforeSearch.reset();
    pageAction(back).trigger();
}

// Overwrites the enabled state of these actions on each call, so a state set elsewhere would last
// only until the next call. Options, Search, Help and Exit are not touched.
void MainWindow::updateCommands() {
    const CommandState state = m_window.commands();
    commandAction(Command::Save).setEnabled(state.save);
    commandAction(Command::Undo).setEnabled(state.undo);
    commandAction(Command::New).setEnabled(state.newItem);
    commandAction(Command::Edit).setEnabled(state.edit);
    commandAction(Command::Delete).setEnabled(state.remove);
    commandAction(Command::SelectAll).setEnabled(state.selectAll);
    for (QAction* action : m_modeActions) {
        action->setEnabled(state.modes);
    }
}

void MainWindow::setMode(Mode mode) {
    m_window.setMode(mode);
    // A mode whose servers could not start leaves the previous one shown.
    showMode(m_window.mode());
}

// Brings check mark, title, tray icon, hint and window icon in line with the mode. It changes no
// mode itself, so it can be called with the one already running.
void MainWindow::showMode(Mode mode) {
    modeAction(mode).setChecked(true);
    setWindowTitle(QString::fromStdString(m_window.windowTitle()));
    const TrayIcon::State state = TrayIcon::stateOf(mode);
    m_tray->setState(state);
    m_tray->setHint(QString::fromStdString(m_window.trayHint()));
    setWindowIcon(TrayIcon::iconOf(state));
}

// Changes just the tray icon; the next showMode() replaces it with the icon of the actual mode.
void MainWindow::showStarting() {
    m_tray->setState(TrayIcon::State::Starting);
}

void MainWindow::save() {
    // The pages are refreshed after the save and the commands last, so that both show the state it
    // leaves behind.
    m_window.save();
    m_pages->refreshAll();
    updateCommands();
}

void MainWindow::undo() {
    m_window.undo();
    m_pages->refreshAll();
    updateCommands();
}

void MainWindow::openHelp() {
    // Nothing opens when there is no help file for the shown page.
    if (auto file = m_window.helpFile(m_pages->shownPage())) {
        m_openHelp(*file);
    }
}

void MainWindow::about() {
    m_window.ui().showMessage(MessageIcon::Information,
                              std::string(texts::caption::kAboutProgram) + kVersionText + "\n" +
                                  std::string(texts::caption::kAboutLine),
                              std::string(texts::caption::kAboutTitle));
}

// Without a stored placement the constructor's size stays. The side-bar width is only remembered
// while the window is hidden, and showEvent() applies it at the first show.
void MainWindow::restorePlacement() {
    if (auto placement = m_host.mainWindowPlacement()) {
        setGeometry(placement->left, placement->top, placement->width, placement->height);
    }
    m_sideBarWidth = m_window.columnLayout().sideBarWidth.value_or(kDefaultSideBarWidth);
    if (isVisible()) {
        applySideBarWidth();
    }
}

// With a side bar of 200, a handle of 5 and a pages minimum of 600, 805 pixels are needed, so a
// window 700 wide grows to 805. The total without the handle is then 800 and the split is 200 to
// 600. At 900 wide the pages get 695. The lower bound of 2 keeps the side bar at a width that
// saveColumnSettings() still accepts.
void MainWindow::applySideBarWidth() {
    const int sideBar = std::max(m_sideBarWidth, 2);
    // The pages keep their minimum width: the window grows to hold both.
    const int pagesMinimum = std::max(m_pages->minimumSizeHint().width(), 1);
    const int needed = sideBar + m_splitter->handleWidth() + pagesMinimum;
    if (width() < needed) {
        resize(needed, height());
    }
    // The splitter is laid out after the window is shown; until then its own width is
    // not the one it gets, which is the window's (it is the whole central area).
    const int total = std::max(m_splitter->width(), width()) - m_splitter->handleWidth();
    m_splitter->setSizes({sideBar, std::max(pagesMinimum, total - sideBar)});
    m_sideBarShown = true;
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Only the first show sets the width; later ones, as after hiding to the tray, keep what the
    // user dragged.
    if (!m_sideBarShown) {
        applySideBarWidth();
    }
}

// Without a tray there would be no icon to bring a hidden window back, so it is minimised to stay
// reachable.
void MainWindow::hideToTray() {
    if (TrayIcon::available()) {
        hide();
    } else {
        showMinimized();
    }
}

void MainWindow::showFromTray() {
    // show() alone would leave a minimised window minimised.
    if (isMinimized()) {
        showNormal();
    } else {
        show();
    }
    raise();
    activateWindow();
}

void MainWindow::exit() {
    // Must be set before close(), or closeEvent() would hide the window instead when the host asks
    // to minimise at close.
    m_exitRequested = true;
    close();
}

void MainWindow::saveWindowPlacement() {
    // For a maximised or minimised window the normal rectangle is stored, so the next start does
    // not take the full-screen size for the normal one.
    const QRect rect = isMaximized() || isMinimized() ? normalGeometry() : geometry();
    m_host.saveMainWindowPlacement({rect.x(), rect.y(), rect.width(), rect.height()});
}

// Asks only when there are edits. Answering No just skips the save; the edits are not undone here.
void MainWindow::askToSaveEdits() {
    if (!m_window.hasUnsavedEdits()) {
        return;
    }
    if (m_window.ui().askQuestion(std::string(texts::msg::kDoYouWantToSaveChages),
                                  std::string(texts::caption::kConfirmation),
                                  QuestionButtons::YesNo)) {
        m_window.save();
    }
}

void MainWindow::saveColumnSettings() {
    const QList<int> sizes = m_splitter->sizes();
    // Before the window was ever shown the splitter holds no width of its own.
    if (m_sideBarShown && !sizes.isEmpty() && sizes.front() > 1) {
        m_window.columnLayout().sideBarWidth = sizes.front();
    }
    m_window.saveColumnSettings();
}

// Takes one of four ways: accept after a finished shutdown, hide when the host wants that and no
// exit was requested, refuse while a shutdown is running, or shut down now.
void MainWindow::closeEvent(QCloseEvent* event) {
    if (m_exitCode) {
        event->accept();
        return;
    }
    if (!m_exitRequested && m_host.minimizeAtClose()) {
        event->ignore();
        hideToTray();
        return;
    }
    // A second close can arrive while shutDown() is still at work, for example if it shows a
    // dialog; refusing it keeps the shutdown from being entered twice.
    if (m_closing) {
        event->ignore();
        return;
    }
    m_closing = true;
    const int code = m_host.shutDown();
    // Stored before the window is hidden and finished() is sent, so a close caused by either finds
    // the code.
    m_exitCode = code;
    hide();
    // Hidden explicitly because the tray icon is separate from the window and hide() does not
    // affect it.
    m_tray->systemIcon().hide();
    event->accept();
    emit finished(code);
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && TrayIcon::available()) {
        // Hidden after the minimise has been handled, so that the desktop keeps the
        // window's normal placement.
        QTimer::singleShot(0, this, [this] {
            // Checked again because the window may have been restored before the timer ran. Having
            // this object as the timer's context also drops the call if the window is destroyed
            // first.
            if (isMinimized()) {
                hide();
            }
        });
    } else if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        // Sent on gaining activation only; losing it raises the same event type but fails the
        // isActiveWindow() test.
        m_pages->mainWindowActivated();
    }
}

}  // namespace kestrova
