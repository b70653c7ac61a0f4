#pragma once

#include <QStackedWidget>

#include <memory>

#include "management/management_page.h"

namespace kestrova {

class ManagementWindow;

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

  signals:
    // The commands may have changed (edit, focus, filter, page).
    void commandsChanged();
    // A page asks to be shown (double-click jumps, search result lines).
    void pageRequested(kestrova::ManagementPage page);

  private:
    struct Pages;
    ManagementWindow& m_window;
    // Pointers to the page widgets (owned by this stack through Qt's parent chain).
    std::unique_ptr<Pages> m_pages;
};

}  // namespace kestrova
