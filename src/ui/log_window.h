#pragma once

#include <QWidget>

#include "management/management_tables.h"
#include "management/management_window.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QTimer;

namespace kestrova {

class ListView;

// "View incoming mail log" / "View outgoing mail log": the log's table (read by the
// caller) with the importance choice and the search field, the refresh button that reads
// the file again, and "Copy the value". Closing the window empties the table.
class LogWindow : public QWidget {
    Q_OBJECT

  public:
    using Log = SearchResultLine::Log;

    // The log's table must have been read (ManagementWindow::viewLog); `filterText`
    // starts in the search field and is applied at once.
    LogWindow(ManagementWindow& window, Log log, const QString& filterText,
              QWidget* parent = nullptr);

    Log log() const { return m_log; }
    ListView& view() const { return *m_view; }
    QLineEdit& searchField() const { return *m_search; }
    QComboBox& importanceChoice() const { return *m_importance; }
    QTimer& filterTimer() const { return *m_timer; }

    // The delay between the last typed character and the filter (1000 ms unless changed).
    void setFilterDelay(int milliseconds);

    // Reads the log file again and applies the filter.
    void reload();

  public slots:
    // What the delay timer does when it fires.
    void applyTypedFilter();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void applyFilter();

    ManagementWindow& m_window;
    Log m_log;
    ListView* m_view = nullptr;
    QLineEdit* m_search = nullptr;
    QComboBox* m_importance = nullptr;
    QTimer* m_timer = nullptr;
};

}  // namespace kestrova
