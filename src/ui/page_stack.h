#pragma once

#include <QStackedWidget>

#include <memory>

#include "management/management_page.h"

namespace kestrova {

class ListPage;
class LogsPage;
class ManagementWindow;
class SearchPage;

// Every page of the main window (the list pages, the options pages, the search page), one
// shown at a time. The main window's commands act on the page shown.
class PageStack : public QStackedWidget {
    Q_OBJECT

  public:
    explicit PageStack(ManagementWindow& window, QWidget* parent = nullptr);
    ~PageStack() override;

    // Opens the page (what opening does happens in ManagementWindow::openPage).
    void showPage(ManagementPage page);
    ManagementPage shownPage() const;

    // The toolbar's and the menu's commands for the page shown.
    void newItem();
    void editItem();
    void deleteItems();
    void selectAllRows();
    // Every view and options page reads its table or page values again (after Undo,
    // Save or a change the sessions made).
    void refreshAll();
    // The list views take their column widths from the window's column layout again
    // (after ManagementWindow::loadColumnSettings).
    void applyColumnWidths();

    // The page widgets, for the main window and tests. listPage is null for the pages
    // that show no table.
    QWidget* pageWidget(ManagementPage page) const;
    ListPage* listPage(ManagementPage page) const;
    SearchPage& searchPage() const;
    LogsPage& logsPage() const;

  public slots:
    // The main window became the active window: the quarantine's account choice returns
    // to "< All >".
    void mainWindowActivated();

  signals:
    // The commands may have changed (edit, focus, filter, page).
    void commandsChanged();
    // A page asks to be shown (double-click jumps, search result lines).
    void pageRequested(kestrova::ManagementPage page);

  private:
    // Shows `target` and puts its view's cursor on the first row named `name` there.
    void jumpTo(ManagementPage target, const QString& name);
    // Asks for the page and shows it when no one else did.
    void requestPage(ManagementPage page);

    struct Pages;
    ManagementWindow& m_window;
    // Pointers to the page widgets (owned by this stack through Qt's parent chain).
    std::unique_ptr<Pages> m_pages;
};

}  // namespace kestrova
