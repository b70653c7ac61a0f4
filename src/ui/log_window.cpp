/*
 * Shows one mail log in a window of its own and turns the importance choice and the search text
 * into that log's filter. The filter itself is kept by the ManagementWindow under the Log value;
 * the controls write into it, and applyFilter() then runs it through the view. Typed text waits
 * for a timer, while a new choice applies at once. The log must be read before construction, and
 * closing stores the placement before the log is closed.
 */
#include "ui/log_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "management/page_texts.h"
#include "ui/table_model_view.h"

namespace kestrova {

LogWindow::LogWindow(ManagementWindow& window, Log log, const QString& filterText, QWidget* parent)
    : QWidget(parent, Qt::Window), m_window(window), m_log(log) {
    // Closing deletes the object, so whoever keeps a pointer to it needs a guarded one, as the
    // QPointer slots of LogsPage are.
    setAttribute(Qt::WA_DeleteOnClose);
    const bool incoming = log == Log::Incoming;
    setWindowTitle(
        toQString(incoming ? page_texts::kIncomingLogWindow : page_texts::kOutgoingLogWindow));
    setObjectName(incoming ? "ViewInLogForm" : "ViewOutLogForm");

    auto* layout = new QVBoxLayout(this);
    auto* filterRow = new QHBoxLayout();
    filterRow->addWidget(new QLabel(toQString(page_texts::kChoiceLabelImportance), this));
    m_importance = new QComboBox(this);
    for (const auto entry : page_texts::kImportanceChoices) {
        m_importance->addItem(toQString(entry));
    }
    filterRow->addWidget(m_importance);
    auto* searchLabel = new QLabel(toQString(page_texts::kLogSearch), this);
    filterRow->addWidget(searchLabel);
    m_search = new QLineEdit(filterText, this);
    searchLabel->setBuddy(m_search);
    filterRow->addWidget(m_search, 1);
    auto* clear = new QPushButton(toQString(page_texts::kClear), this);
    filterRow->addWidget(clear);
    auto* refresh = new QPushButton(toQString(page_texts::kRefresh), this);
    filterRow->addWidget(refresh);
    layout->addLayout(filterRow);

    m_view = new ListView(window, ManagementPage::Logs, window.logTable(log),
                          incoming ? "ViewInLogGrid" : "ViewOutLogGrid", this);
    m_view->setReportsFocus(false);
    layout->addWidget(m_view, 1);

    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(ManagementWindow::filterDelayMs(ManagementPage::Logs));
    connect(m_timer, &QTimer::timeout, this, &LogWindow::applyTypedFilter);
    // Each change restarts the single-shot timer: with a delay of 1000 ms, letters typed at 0, 400
    // and 800 ms lead to one filter run at 1800 ms.
    connect(m_search, &QLineEdit::textChanged, m_timer, qOverload<>(&QTimer::start));
    connect(clear, &QPushButton::clicked, this, [this] {
        m_search->clear();
        m_view->setFocus(Qt::OtherFocusReason);
    });
    connect(refresh, &QPushButton::clicked, this, &LogWindow::reload);
    // Connected after the combo box is filled, because the first addItem() moves the index from -1
    // to 0 and would run the filter while m_view is still null.
    connect(m_importance, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_window.logFilter(m_log).choice = index < 0 ? 0 : index;
        applyFilter();
    });

    // Overwrites what an earlier window of this log left in the filter; choice 0 matches the entry
    // the new combo box starts on.
    m_window.logFilter(m_log) = PageFilter{filterText.toStdString(), 0};
    applyFilter();
    resize(760, 480);
    if (const auto placement = window.logWindowPlacement(log)) {
        setGeometry(placement->left, placement->top, placement->width, placement->height);
    }
}

void LogWindow::setFilterDelay(int milliseconds) {
    m_timer->setInterval(milliseconds);
}

// Text still waiting for the timer is not taken here; the last applied text is used and the timer
// runs on.
void LogWindow::reload() {
    m_window.viewLog(m_log);
    applyFilter();
}

// Also called directly, right after the field was set in code, so the timer started by that change
// is stopped to avoid a second run.
void LogWindow::applyTypedFilter() {
    m_timer->stop();
    m_window.logFilter(m_log).text = m_search->text().toStdString();
    applyFilter();
}

// Deletion comes later than this event, so a timer left running could still filter the closed log.
void LogWindow::closeEvent(QCloseEvent* event) {
    m_timer->stop();
    const QRect frame = geometry();
    m_window.saveLogWindowPlacement(m_log, {frame.x(), frame.y(), frame.width(), frame.height()});
    m_window.closeLog(m_log);
    event->accept();
}

void LogWindow::applyFilter() {
    m_view->applyFilter([this] { m_window.applyLogFilter(m_log); });
}

}  // namespace kestrova
