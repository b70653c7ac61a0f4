#include <QMetaObject>

#include <algorithm>

#include "ui/qt_user_interface.h"

namespace kestrova {

// The rows live in the progress window, touched only by the user-interface thread; the
// cancel requests are also kept here so that a challenge sender learns of them without
// waiting for that thread.

void QtUserInterface::setProgressRow(const ProgressRowId& row, const std::string& text,
                                     const std::string& counter) {
    {
        // A cancel request lives as long as the task's row: removing the row ends it, so
        // a later task is not cancelled by the request made for an earlier one.
        std::lock_guard lock(m_cancelMutex);
        if (std::find(m_liveRows.begin(), m_liveRows.end(), row) == m_liveRows.end()) {
            m_liveRows.push_back(row);
        }
    }
    QMetaObject::invokeMethod(
        this,
        [this, row, text, counter] {
            if (m_progressPresenter != nullptr) {
                m_progressPresenter->setRow(row, text, counter);
            }
        },
        Qt::QueuedConnection);
}

void QtUserInterface::removeProgressRow(const ProgressRowId& row) {
    {
        std::lock_guard lock(m_cancelMutex);
        std::erase(m_liveRows, row);
        std::erase(m_cancelledRows, row);
    }
    QMetaObject::invokeMethod(
        this,
        [this, row] {
            if (m_progressPresenter != nullptr) {
                m_progressPresenter->removeRow(row);
            }
        },
        Qt::QueuedConnection);
}

bool QtUserInterface::isTaskCancelled(const ProgressRowId& row) {
    std::lock_guard lock(m_cancelMutex);
    return std::find(m_cancelledRows.begin(), m_cancelledRows.end(), row) != m_cancelledRows.end();
}

void QtUserInterface::cancelTask(const ProgressRowId& row) {
    std::lock_guard lock(m_cancelMutex);
    // The window may still show a row whose task has just ended.
    const bool live = std::find(m_liveRows.begin(), m_liveRows.end(), row) != m_liveRows.end();
    if (live &&
        std::find(m_cancelledRows.begin(), m_cancelledRows.end(), row) == m_cancelledRows.end()) {
        m_cancelledRows.push_back(row);
    }
}

}  // namespace kestrova
