#pragma once

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>

#include "management/management_window.h"
#include "management/progress_table.h"

class QMenu;

namespace kestrova {

// The program's icon in the desktop's tray: its state picture, the hint of the mode and
// the menu the main window gives it. A click or double click asks for the main window.
class TrayIcon : public QObject {
    Q_OBJECT

  public:
    // The pictures by their numbers (the mode states, then the animation frames).
    using State = TrayPicture;

    explicit TrayIcon(QMenu* menu, QObject* parent = nullptr);

    // False when the desktop has no tray: the icon is then never shown, and minimising
    // the main window only minimises it.
    static bool available();
    // The picture of a state, drawn here (also the main window's icon).
    static QIcon iconOf(State state);
    static State stateOf(Mode mode);

    void setState(State state);
    State state() const { return m_state; }
    void setHint(const QString& hint);
    QString hint() const;
    // Shows the icon when the desktop has a tray.
    void show();
    QSystemTrayIcon& systemIcon() { return m_icon; }

  signals:
    // A click or double click on the icon.
    void showWindowRequested();

  private:
    QSystemTrayIcon m_icon;
    State m_state = State::Starting;
};

}  // namespace kestrova
