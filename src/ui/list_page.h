#pragma once

#include <QWidget>

#include <string>
#include <string_view>
#include <vector>

#include "management/management_page.h"

class QComboBox;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTimer;

namespace kestrova {

class ListView;
class ManagementWindow;
class TableSource;

// How a list page is made: its table and view name, heading, search label, and the
// choice and refresh button where the page has them.
struct ListPageSetup {
    ManagementPage page = ManagementPage::Keys;
    TableSource* table = nullptr;
    std::string viewName;  // the section of ColumnsSettings.ini
    std::string_view heading;
    std::string_view searchLabel;
    std::string_view choiceLabel;  // empty: no choice
    std::vector<std::string> choices;
    bool refreshButton = false;
};

// A page that shows one management table: heading, search field with its delay timer
// and "Clear" button, the choice where the page has one, and the list view. A typed
// text becomes the page's filter when the timer fires; a choice applies at once.
class ListPage : public QWidget {
    Q_OBJECT

  public:
    ListPage(ManagementWindow& window, ListPageSetup setup, QWidget* parent = nullptr);

    ManagementPage page() const { return m_setup.page; }
    ListView& view() const { return *m_view; }
    QLineEdit& searchField() const { return *m_search; }
    QPushButton& clearButton() const { return *m_clear; }
    QTimer& filterTimer() const { return *m_timer; }
    // Null on the pages without a choice or refresh button.
    QComboBox* choice() const { return m_choice; }
    QPushButton* refreshButton() const { return m_refresh; }

    // The delay between the last typed character and the filter (the page's own delay
    // unless changed).
    void setFilterDelay(int milliseconds);

    // The page was opened: its controls show the window's filter of the page again.
    virtual void opened();
    // The tables were read again (Undo, Save, dialogs): side lists follow.
    virtual void refresh() {}

  public slots:
    // What the delay timer does when it fires: the field's text becomes the page's filter.
    void applyTypedFilter();

  signals:
    void commandsChanged();
    // A side list asks for the other page, on the first row named `name` there.
    void jumpRequested(kestrova::ManagementPage target, const QString& name);

  protected:
    ManagementWindow& window() const { return m_window; }
    // Puts a widget beside the view (the side lists of the keys and known pages).
    void addSideWidget(QWidget* widget);
    // Replaces the choice's entries, keeping the chosen one where it is still there.
    void setChoiceEntries(const std::vector<std::string>& entries);
    // The refresh button's work; by default the page is opened again.
    virtual void refreshPage();
    // Applies the window's filter of the page with the view's redrawing suspended.
    void reapplyFilter();

  private:
    void chooseEntry(int index);

    ManagementWindow& m_window;
    ListPageSetup m_setup;
    ListView* m_view = nullptr;
    QLineEdit* m_search = nullptr;
    QPushButton* m_clear = nullptr;
    QTimer* m_timer = nullptr;
    QComboBox* m_choice = nullptr;
    QPushButton* m_refresh = nullptr;
    QSplitter* m_splitter = nullptr;
    bool m_loading = false;
};

}  // namespace kestrova
