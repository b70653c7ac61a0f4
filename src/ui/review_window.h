#pragma once

#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <string>

#include "management/review_window_model.h"
#include "platform/data_directory.h"
#include "ui/qt_user_interface.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;

namespace kestrova {

class ListView;
class ManagementWindow;

// The "Ask me" review window ("AskMeForm"): created once, shown by the bridge for each
// review. While a review is open it is modal to the application and stays on top, yet it
// is shown without a nested loop, so that the user-interface thread goes on serving the
// sessions; it closes only by "Process" or "Skip  All" (or when the program stops). Its
// position is kept in FormStorage.ini.
class ReviewWindow : public QDialog, public ReviewPresenter {
    Q_OBJECT

  public:
    explicit ReviewWindow(ManagementWindow& management, QWidget* parent = nullptr);
    ~ReviewWindow() override;

    void present(std::shared_ptr<ReviewExchange> review) override;
    void abandon() override;

    ReviewWindowModel& model() { return m_model; }
    // The grid of a page.
    ListView& view(ReviewPage page) const;
    // The quick-view window now open, if any.
    QDialog* quickViewWindow() const { return m_quickView.data(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    ListView* makeView(ReviewPage page, const char* name);
    void updateCount();
    void applySearch();
    // Runs a marking action on the active page and gives its grid the focus back.
    void act(void (ReviewWindowModel::*action)());
    void answer(ReviewAnswer answer);
    void startQuickView();
    void pollQuickView();
    void openQuickView(const std::string& messageText, int messageNumber);
    void closeQuickView();
    void restorePlacement();
    void savePlacement();

    ManagementWindow& m_management;
    const DataDirectory& m_directory;
    ReviewWindowModel m_model;
    QLabel* m_account = nullptr;
    QTabWidget* m_tabs = nullptr;
    ListView* m_views[2] = {nullptr, nullptr};
    QLabel* m_count = nullptr;
    QLineEdit* m_search = nullptr;
    QPushButton* m_quickViewButton = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_progressLabel = nullptr;
    QTimer m_searchTimer;
    QTimer m_quickViewTimer;
    QPointer<QDialog> m_quickView;
    bool m_placementRestored = false;
    QPoint m_dragOffset;
    bool m_dragging = false;
};

}  // namespace kestrova
