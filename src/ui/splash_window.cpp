/*
 * The splash hides once two conditions hold: the minimum time is over and a hide was asked for.
 * Each has a single-shot timer that sets its flag and calls hideNowIfAsked(), so either may come
 * first. With a minimum of 2000 ms and hideAfter(500) called at 1000 ms, the request falls due at
 * 1500 and the window hides at 2000.
 */
#include "ui/splash_window.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFont>
#include <QLabel>
#include <QVBoxLayout>

#include <string>

#include "core/texts.h"

namespace kestrova {

SplashWindow::SplashWindow(std::string_view versionText, int minimumShownMs, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 30, 40, 30);
    auto* name = new QLabel(QStringLiteral("Kestrova"), this);
    QFont big = name->font();
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    name->setFont(big);
    name->setAlignment(Qt::AlignCenter);
    layout->addWidget(name);
    m_version = new QLabel(QString::fromStdString(std::string(texts::caption::kSplashVersion) +
                                                  std::string(versionText)),
                           this);
    m_version->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_version);

    m_minimumTimer.setSingleShot(true);
    connect(&m_minimumTimer, &QTimer::timeout, this, [this] {
        m_mayClose = true;
        hideNowIfAsked();
    });
    m_minimumTimer.start(minimumShownMs);
    m_hideTimer.setSingleShot(true);
    connect(&m_hideTimer, &QTimer::timeout, this, [this] {
        m_hideAsked = true;
        hideNowIfAsked();
    });
}

QString SplashWindow::versionLine() const {
    return m_version->text();
}

// The constructor connected its timeout handler earlier, so m_mayClose is already true when the
// loop quits. Other events are still handled during the wait.
void SplashWindow::waitUntilMayClose() {
    if (m_mayClose) {
        return;
    }
    QEventLoop loop;
    connect(&m_minimumTimer, &QTimer::timeout, &loop, &QEventLoop::quit);
    loop.exec();
}

// A second call before the delay has run out restarts it, so the latest delay counts.
void SplashWindow::hideAfter(int delayMs) {
    m_hideTimer.start(delayMs);
}

void SplashWindow::hideNowIfAsked() {
    if (m_mayClose && m_hideAsked && isVisible()) {
        hide();
    }
    // The signal is sent even if the window was already closed, and the request is reset first so
    // that it is answered once.
    if (m_mayClose && m_hideAsked) {
        m_hideAsked = false;
        emit hiddenForGood();
    }
}

void SplashWindow::closeEvent(QCloseEvent* event) {
    if (!m_mayClose) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

}  // namespace kestrova
