#pragma once

#include <QPointer>

#include "ui/log_window.h"
#include "ui/options_page_form.h"

namespace kestrova {

// The "Logs" page: for the incoming and the outgoing log "View log", "Clear log", whether
// the log is written and its size.
class LogsPage : public OptionsForm {
    Q_OBJECT

  public:
    explicit LogsPage(ManagementWindow& window, QWidget* parent = nullptr);

    // Shows the log's window with `filterText` in its search field, reading the log file
    // first when `read` is set; an open window of the log is read again and raised.
    LogWindow* openLogWindow(LogWindow::Log log, const QString& filterText, bool read);
    // The log's open window, or null.
    LogWindow* logWindow(LogWindow::Log log) const;

  private:
    ManagementWindow& m_window;
    QPointer<LogWindow> m_incoming;
    QPointer<LogWindow> m_outgoing;
};

}  // namespace kestrova
