#pragma once

#include <QWidget>

#include <functional>
#include <optional>

#include "core/accounts.h"
#include "management/form_storage.h"
#include "management/progress_table.h"
#include "ui/qt_user_interface.h"

class QPushButton;
class QTimer;
class QTreeWidget;

namespace kestrova {

class TrayIcon;

// "Progress window": one row per running task (kind icon, "Operation", progress,
// account), "Hide progress" and "Cancel task". It stays above other windows and never
// takes the focus. One second after the last change it shows itself while rows exist and
// ShowProgressWindow is on; otherwise it hides and, while rows exist, animates the tray
// icon instead, giving the icon its mode state back when the rows are gone.
class ProgressWindow : public QWidget, public ProgressPresenter {
    Q_OBJECT

  public:
    // `showProgressWindow` is read at each timer decision and animation step; `tray` may
    // be null (no animation). The bridge, the accounts and the tray must outlive the
    // window.
    ProgressWindow(QtUserInterface& ui, const AccountTable& accounts,
                   std::function<bool()> showProgressWindow, TrayIcon* tray,
                   QWidget* parent = nullptr);
    ~ProgressWindow() override;

    void setRow(const ProgressRowId& row, const std::string& text,
                const std::string& counter) override;
    void removeRow(const ProgressRowId& row) override;

    // Moves the window to a stored position (FormStorage.ini [ProgressForm]).
    void restorePlacement(const std::optional<FormPlacement>& placement);
    // Where the window stands, once it has been shown; empty before (nothing to keep).
    std::optional<FormPlacement> placement() const;

    const ProgressTable& table() const { return m_table; }
    QTreeWidget& view() const { return *m_view; }
    QPushButton& hideButton() const { return *m_hide; }
    QPushButton& cancelButton() const { return *m_cancel; }
    QTimer& progressTimer() const { return *m_progressTimer; }
    QTimer& animationTimer() const { return *m_animationTimer; }

  public slots:
    // "Cancel task" on the current row.
    void cancelCurrentTask();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void progressTimerFired();
    void animationStep();
    void changed();
    void showRow(std::size_t index);
    void updateCancelButton();
    void rememberPlacement();

    QtUserInterface& m_ui;
    const AccountTable& m_accounts;
    std::function<bool()> m_showProgressWindow;
    TrayIcon* m_tray;
    ProgressTable m_table;
    QTreeWidget* m_view = nullptr;
    QPushButton* m_hide = nullptr;
    QPushButton* m_cancel = nullptr;
    QTimer* m_progressTimer = nullptr;
    QTimer* m_animationTimer = nullptr;
    std::optional<FormPlacement> m_placement;
};

}  // namespace kestrova
