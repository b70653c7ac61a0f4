#pragma once

#include <QTimer>
#include <QWidget>

#include <string_view>

class QLabel;

namespace kestrova {

// The window shown while the program starts: the program's name and "Version " with the
// version text. It refuses to close until it has been shown for a minimum time (2000 ms),
// so that it can be read even when start-up is quick.
class SplashWindow : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kMinimumShownMs = 2000;
    // How long after the end of start-up the window stays.
    static constexpr int kHideDelayMs = 700;

    explicit SplashWindow(std::string_view versionText, int minimumShownMs = kMinimumShownMs,
                          QWidget* parent = nullptr);

    QString versionLine() const;
    // True once the minimum time since construction has passed.
    bool mayClose() const { return m_mayClose; }
    // Processes window events until the window may close.
    void waitUntilMayClose();
    // Hides the window `delayMs` from now, but not before it may close, then emits
    // hiddenForGood().
    void hideAfter(int delayMs = kHideDelayMs);

  signals:
    void hiddenForGood();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void hideNowIfAsked();

    QLabel* m_version = nullptr;
    QTimer m_minimumTimer;
    QTimer m_hideTimer;
    bool m_mayClose = false;
    bool m_hideAsked = false;
};

}  // namespace kestrova
