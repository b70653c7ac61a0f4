/*
 * Paints the tray pictures at run time and keeps the desktop's icon in step with the program's
 * state. A state goes through pictureOf, which reduces it to a colour, a letter and a dot
 * position, and iconOf then draws that at four sizes. The constructor and setState both take this
 * path, so the remembered state and the shown picture agree. The mode reaches a picture through
 * stateOf, which callers apply before setState.
 */
#include "ui/tray_icon.h"

#include <QColor>
#include <QFont>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

#include <cmath>
#include <numbers>

namespace kestrova {

namespace {

// The default of frame lets the still states give a colour and a letter alone.
struct Picture {
    QColor fill;
    QChar letter;
    int frame = -1;  // 0..3: where the running dot stands on the ring; -1: no dot
};

// Must match the number of frame states in each animation: frames 0 to 3 become 0, 90, 180 and 270
// degrees.
constexpr int kFrameCount = 4;

Picture pictureOf(TrayIcon::State state) {
    switch (state) {
        case TrayIcon::State::OnDuty:
            return {QColor(0x2e, 0x9d, 0x3a), QLatin1Char('K')};
        case TrayIcon::State::Stopped:
            return {QColor(0x9a, 0x9a, 0x9a), QLatin1Char('K')};
        case TrayIcon::State::Sleep:
            return {QColor(0x3a, 0x6f, 0xc4), QLatin1Char('z')};
        case TrayIcon::State::Starting:
            return {QColor(0xe0, 0xb4, 0x1c), QLatin1Char('K')};
        case TrayIcon::State::AskMe:
            return {QColor(0xe0, 0x7a, 0x1c), QLatin1Char('?')};
        case TrayIcon::State::AskMeFrame1:
        case TrayIcon::State::AskMeFrame2:
        case TrayIcon::State::AskMeFrame3:
        case TrayIcon::State::AskMeFrame4: {
            Picture picture = pictureOf(TrayIcon::State::AskMe);
            // Relies on the four frame states having consecutive numbers: AskMeFrame3 minus
            // AskMeFrame1 gives 2, the dot at the bottom.
            picture.frame =
                static_cast<int>(state) - static_cast<int>(TrayIcon::State::AskMeFrame1);
            return picture;
        }
        case TrayIcon::State::OnDutyFrame1:
        case TrayIcon::State::OnDutyFrame2:
        case TrayIcon::State::OnDutyFrame3:
        case TrayIcon::State::OnDutyFrame4: {
            Picture picture = pictureOf(TrayIcon::State::OnDuty);
            picture.frame =
                static_cast<int>(state) - static_cast<int>(TrayIcon::State::OnDutyFrame1);
            return picture;
        }
    }
    return {Qt::gray, QLatin1Char('K')};
}

}  // namespace

TrayIcon::TrayIcon(QMenu* menu, QObject* parent) : QObject(parent) {
    m_icon.setContextMenu(menu);
    m_icon.setIcon(iconOf(m_state));
    connect(&m_icon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
                    emit showWindowRequested();
                }
            });
}

bool TrayIcon::available() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

QIcon TrayIcon::iconOf(State state) {
    const Picture picture = pictureOf(state);
    QIcon icon;
    for (const int size : {16, 22, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(picture.fill.darker(150), size / 16.0));
        painter.setBrush(picture.fill);
        painter.drawEllipse(QRectF(1, 1, size - 2, size - 2));
        QFont font = painter.font();
        font.setBold(true);
        // Whole pixels, rounded down: 10 for size 16, 13 for size 22.
        font.setPixelSize(size * 5 / 8);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QString(picture.letter));
        if (picture.frame >= 0) {
            // A dot going round the ring, a quarter turn per frame, starting at the top.
            const double angle = 2.0 * std::numbers::pi * picture.frame / kFrameCount;
            // The circle's radius less the dot's own, so the dot stays inside the edge: 15 - 4 =
            // 11 for size 32.
            const double radius = (size - 2) / 2.0 - size / 8.0;
            // y grows downwards, so the cosine is subtracted and the dot runs clockwise: at size
            // 32 frame 0 is at (16, 5) and frame 1 at (27, 16).
            const QPointF centre(size / 2.0 + radius * std::sin(angle),
                                 size / 2.0 - radius * std::cos(angle));
            painter.setPen(QPen(picture.fill.darker(170), size / 24.0));
            painter.setBrush(Qt::white);
            painter.drawEllipse(centre, size / 8.0, size / 8.0);
        }
        // Painting has to end before the pixmap is handed to the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

TrayIcon::State TrayIcon::stateOf(Mode mode) {
    switch (mode) {
        case Mode::OnDuty:
            return State::OnDuty;
        case Mode::AskMe:
            return State::AskMe;
        case Mode::Sleep:
            return State::Sleep;
        // Leaves the switch for the common return, so Stop and a value outside the enumeration
        // give the same picture.
        case Mode::Stop:
            break;
    }
    return State::Stopped;
}

void TrayIcon::setState(State state) {
    m_state = state;
    m_icon.setIcon(iconOf(state));
}

void TrayIcon::setHint(const QString& hint) {
    m_icon.setToolTip(hint);
}

QString TrayIcon::hint() const {
    return m_icon.toolTip();
}

void TrayIcon::show() {
    // Without a tray nothing happens, and no later attempt is made from here.
    if (available()) {
        m_icon.show();
    }
}

}  // namespace kestrova
