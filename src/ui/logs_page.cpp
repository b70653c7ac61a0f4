/*
 * Builds the log settings page from two identical groups, one for each mail log, and keeps at most
 * one tracked viewer window for each. The rows are bound straight to the fields of the window's
 * MailOptionsPage, while the buttons act through the ManagementWindow. Opening a log goes through
 * openLogWindow(), which reads the table first when asked and then reuses or creates the viewer.
 */
#include "ui/logs_page.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "management/page_texts.h"
#include "ui/table_model.h"

namespace kestrova {

LogsPage::LogsPage(ManagementWindow& window, QWidget* parent)
    : OptionsForm(window, ManagementPage::Logs, page_texts::kPageLogs, parent), m_window(window) {
    MailOptionsPage& values = window.mailOptionsPage();
    // Runs only inside the constructor, so capturing the locals by reference is fine here. The
    // lambdas it hands out live longer: they copy `log`, and `&enabled` binds to the
    // MailOptionsPage field itself, which therefore has to outlive the form.
    const auto addLog = [&](LogWindow::Log log, std::string_view caption, const char* name,
                            bool& enabled, std::string& maxSize, std::size_t maxLength) {
        auto* box = new QGroupBox(toQString(caption), this);
        auto* boxLayout = new QVBoxLayout(box);
        auto* buttons = new QHBoxLayout();
        boxLayout->addLayout(buttons);
        auto* view = new QPushButton(toQString(page_texts::kViewLog), box);
        view->setObjectName(QString("View") + name);
        auto* clear = new QPushButton(toQString(page_texts::kClearLog), box);
        clear->setObjectName(QString("Clear") + name);
        buttons->addWidget(view);
        buttons->addWidget(clear);
        buttons->addStretch(1);
        // The choice ids are inverted against the bool: id 0 means the log is written, id 1 that
        // it is not.
        addChoice(
            *boxLayout, kLogChoices, [&enabled] { return enabled ? 0 : 1; },
            [&enabled](int id) { enabled = id == 0; });
        addNumberRow(*boxLayout, page_texts::kMaxLogSize, maxSize, maxLength,
                     page_texts::options::kKb);
        pageLayout().addWidget(box);
        connect(view, &QPushButton::clicked, this, [this, log] { openLogWindow(log, {}, true); });
        connect(clear, &QPushButton::clicked, this, [this, log] { m_window.clearLog(log); });
    };
    addLog(LogWindow::Log::Incoming, page_texts::kIncomingLog, "IncomingLog",
           values.incomingLogEnabled, values.incomingMaxLogSize, kIncomingMaxLogSizeLength);
    addLog(LogWindow::Log::Outgoing, page_texts::kOutgoingLog, "OutgoingLog",
           values.outgoingLogEnabled, values.outgoingMaxLogSize, kOutgoingMaxLogSizeLength);
    pageLayout().addStretch(1);
    // Comes last, when the rows of both groups exist.
    showValues();
}

LogWindow* LogsPage::openLogWindow(LogWindow::Log log, const QString& filterText, bool read) {
    QPointer<LogWindow>& slot = log == LogWindow::Log::Incoming ? m_incoming : m_outgoing;
    // Must precede the window's creation, since its constructor filters the table at once.
    if (read) {
        m_window.viewLog(log);
    }
    // The QPointer turns null when a closed window is deleted, which leads to a new one here. A
    // reused window keeps its importance choice; only the text is replaced, and the direct call
    // filters even when the text is unchanged and no textChanged is sent.
    if (slot) {
        slot->searchField().setText(filterText);
        slot->applyTypedFilter();
    } else {
        // A top-level window of its own, deleted with the page at the latest.
        slot = new LogWindow(m_window, log, filterText, this);
    }
    slot->show();
    slot->raise();
    slot->activateWindow();
    return slot;
}

LogWindow* LogsPage::logWindow(LogWindow::Log log) const {
    return log == LogWindow::Log::Incoming ? m_incoming.data() : m_outgoing.data();
}

}  // namespace kestrova
