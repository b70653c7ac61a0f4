/*
 * Shows running tasks as rows in a small tool window, or as an animated tray icon when the window
 * is not wanted. setRow() and removeRow() change m_table first and then the tree, whose items must
 * keep the same indexes as the table's rows. Each change restarts a one-second timer, and
 * progressTimerFired() then chooses between showing the window, animating the icon and stopping.
 * Cancelling goes from the button through the table to the QtUserInterface bridge.
 */
#include "ui/progress_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/texts.h"
#include "ui/tray_icon.h"

namespace kestrova {

namespace {

constexpr int kProgressTimerMs = 1000;
constexpr int kAnimationTimerMs = 250;
constexpr int kIconSize = 16;

// ColumnCount comes last so that its value, 4, is the number of real columns; new columns go
// before it.
enum Column { KindColumn, OperationColumn, ProgressColumn, AccountColumn, ColumnCount };

// A string_view need not end in a null character, so the length is passed along.
QString qText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The task kinds' pictures: mail coming in, mail going out, a challenge going out.
QIcon kindIcon(char kind) {
    QPixmap pixmap(kIconSize, kIconSize);
    // A new pixmap has undefined contents, so it is cleared before anything is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // '0' gives green, '1' blue and any other kind orange, though the envelope below is drawn for
    // '2' alone.
    const QColor colour = kind == '0'   ? QColor(0x2e, 0x9d, 0x3a)
                          : kind == '1' ? QColor(0x3a, 0x6f, 0xc4)
                                        : QColor(0xe0, 0x7a, 0x1c);
    painter.setPen(QPen(colour.darker(150), 1));
    painter.setBrush(colour);
    if (kind == '2') {
        // An envelope.
        const QRectF body(1.5, 3.5, 13, 9);
        painter.drawRect(body);
        painter.setPen(QPen(Qt::white, 1.2));
        painter.drawPolyline(QPolygonF{QPointF(2.5, 4.5), QPointF(8, 9), QPointF(13.5, 4.5)});
    } else {
        // An arrow down (in) or up (out).
        const bool down = kind == '0';
        QPainterPath arrow;
        // y grows downwards in the 16-pixel picture: an arrow down has its tip at 15 and its tail
        // at 1, an arrow up the reverse. The base at y 8 serves both.
        const double tip = down ? 15 : 1;
        const double base = 8;
        const double tail = down ? 1 : 15;
        arrow.moveTo(8, tip);
        arrow.lineTo(2, base);
        arrow.lineTo(5.5, base);
        arrow.lineTo(5.5, tail);
        arrow.lineTo(10.5, tail);
        arrow.lineTo(10.5, base);
        arrow.lineTo(14, base);
        arrow.closeSubpath();
        painter.drawPath(arrow);
    }
    // Painting must be finished before the pixmap is copied into the icon.
    painter.end();
    return QIcon(pixmap);
}

}  // namespace

ProgressWindow::ProgressWindow(QtUserInterface& ui, const AccountTable& accounts,
                               std::function<bool()> showProgressWindow, TrayIcon* tray,
                               QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint),
      m_ui(ui),
      m_accounts(accounts),
      m_showProgressWindow(std::move(showProgressWindow)),
      m_tray(tray) {
    setWindowTitle(qText(texts::caption::kProgressWindow));
    // Keeps the window from taking the keyboard focus when the timer shows it in the middle of the
    // user's typing.
    setAttribute(Qt::WA_ShowWithoutActivating);

    m_view = new QTreeWidget(this);
    m_view->setColumnCount(ColumnCount);
    m_view->setHeaderLabels({QString(), qText(texts::names::kProgressColumnOperation),
                             qText(texts::names::kProgressColumnProgress),
                             qText(texts::names::kProgressColumnAccount)});
    m_view->setRootIsDecorated(false);
    m_view->setUniformRowHeights(true);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setIconSize(QSize(kIconSize, kIconSize));
    m_view->header()->setStretchLastSection(true);
    // Room for the icon plus a margin: 16 + 12 = 28 pixels.
    m_view->header()->resizeSection(KindColumn, kIconSize + 12);
    m_view->header()->resizeSection(OperationColumn, 220);
    m_view->header()->resizeSection(ProgressColumn, 70);
    connect(m_view, &QTreeWidget::currentItemChanged, this, [this] { updateCancelButton(); });

    m_hide = new QPushButton(qText(texts::names::kButtonHideProgress), this);
    m_cancel = new QPushButton(qText(texts::names::kButtonCancelTask), this);
    // Pressing a button must not pull the focus from where the user is typing.
    m_hide->setFocusPolicy(Qt::NoFocus);
    m_cancel->setFocusPolicy(Qt::NoFocus);
    connect(m_hide, &QPushButton::clicked, this, &QWidget::hide);
    connect(m_cancel, &QPushButton::clicked, this, &ProgressWindow::cancelCurrentTask);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_hide);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_view);
    layout->addLayout(buttons);
    resize(480, 160);

    m_progressTimer = new QTimer(this);
    // Fires once per start; changed() arms it again. The animation timer below keeps repeating
    // until it is stopped.
    m_progressTimer->setSingleShot(true);
    m_progressTimer->setInterval(kProgressTimerMs);
    connect(m_progressTimer, &QTimer::timeout, this, &ProgressWindow::progressTimerFired);
    m_animationTimer = new QTimer(this);
    m_animationTimer->setInterval(kAnimationTimerMs);
    connect(m_animationTimer, &QTimer::timeout, this, &ProgressWindow::animationStep);

    updateCancelButton();
}

// An animation may be under way, so the icon is put back to its mode picture; otherwise it would
// stay on the last frame after the window is gone.
ProgressWindow::~ProgressWindow() {
    m_progressTimer->stop();
    m_animationTimer->stop();
    if (m_tray != nullptr) {
        m_tray->setState(trayModePicture(m_tray->state()));
    }
}

void ProgressWindow::setRow(const ProgressRowId& row, const std::string& text,
                            const std::string& counter) {
    showRow(m_table.SetProgressRow(row, text, counter, m_accounts));
    changed();
}

void ProgressWindow::removeRow(const ProgressRowId& row) {
    if (const auto index = m_table.RemoveProgressRow(row)) {
        // The table reports the index the row had, and taking the item at that index keeps both
        // lists aligned. takeTopLevelItem() hands over ownership, hence the delete.
        delete m_view->takeTopLevelItem(static_cast<int>(*index));
    }
    // A challenge sender brings the quarantine view in line itself right after it
    // removes its row (a quiet refresh that keeps the view's current record).
    changed();
}

// Updates the item at the index, or appends one if the tree has none there. Appending fits only if
// new table rows also come at the end. The icon is set just once, so a row's kind must not change
// later.
void ProgressWindow::showRow(std::size_t index) {
    const ProgressTableRow& row = m_table.rows()[index];
    QTreeWidgetItem* item = m_view->topLevelItem(static_cast<int>(index));
    if (item == nullptr) {
        item = new QTreeWidgetItem(m_view);
        item->setIcon(KindColumn, kindIcon(row.InOutFlag));
    }
    item->setText(OperationColumn, QString::fromStdString(row.Message));
    item->setText(ProgressColumn, QString::fromStdString(row.Progress));
    item->setText(AccountColumn, QString::fromStdString(row.AccountName));
}

void ProgressWindow::changed() {
    // One second after the last change the timer decides what is shown.
    m_progressTimer->start();
    updateCancelButton();
}

void ProgressWindow::updateCancelButton() {
    // Gives -1 when there is no current item, which leaves the button disabled. The upper bound
    // matters during removeRow(): the table is already one row shorter when taking the item can
    // change the current one and bring control here.
    const int current = m_view->indexOfTopLevelItem(m_view->currentItem());
    const bool challenge = current >= 0 &&
                           static_cast<std::size_t>(current) < m_table.rows().size() &&
                           canCancelTask(m_table.rows()[static_cast<std::size_t>(current)]);
    m_cancel->setEnabled(challenge);
}

void ProgressWindow::cancelCurrentTask() {
    const int current = m_view->indexOfTopLevelItem(m_view->currentItem());
    if (current < 0) {
        return;
    }
    const auto index = static_cast<std::size_t>(current);
    // The table decides whether the task can be cancelled and records it; on a refusal the bridge
    // is not told. showRow() afterwards brings the changed row to the screen.
    if (!m_table.cancelTask(index)) {
        return;
    }
    m_ui.cancelTask(m_table.rows()[index].id());
    showRow(index);
}

void ProgressWindow::progressTimerFired() {
    m_progressTimer->stop();
    const bool wanted = m_showProgressWindow();
    switch (progressTimerAction(!m_table.empty(), wanted)) {
        case ProgressTimerAction::ShowWindow:
            // A running animation is not stopped here; animationStep() ends it once
            // nextAnimationFrame() gives no further frame.
            show();
            return;
        case ProgressTimerAction::StopAnimation:
            hide();
            m_animationTimer->stop();
            if (m_tray != nullptr) {
                m_tray->setState(trayModePicture(m_tray->state()));
            }
            return;
        case ProgressTimerAction::Animate:
            hide();
            // Also reached without a tray icon; the first animation step then stops the timer
            // again.
            m_animationTimer->start();
            return;
    }
}

void ProgressWindow::animationStep() {
    if (m_tray == nullptr) {
        m_animationTimer->stop();
        return;
    }
    // The icon's present picture is the only record of the frame, so each step derives the next
    // one from it and no counter is kept.
    const TrayPicture picture = m_tray->state();
    if (const auto next = nextAnimationFrame(picture, m_showProgressWindow())) {
        m_tray->setState(*next);
        return;
    }
    m_animationTimer->stop();
    // Switched to the window while the icon ran: it must not stay on a frame.
    m_tray->setState(trayModePicture(picture));
}

void ProgressWindow::restorePlacement(const std::optional<FormPlacement>& placement) {
    if (!placement) {
        return;
    }
    move(placement->left, placement->top);
    // Remembered too, so that placement() returns the stored position even if the window is never
    // shown in this run.
    m_placement = FormPlacement{placement->left, placement->top, 0, 0};
}

// A visible window may have been dragged since the last record, so its live position counts; a
// hidden one reports what hideEvent() or restorePlacement() left.
std::optional<FormPlacement> ProgressWindow::placement() const {
    if (isVisible()) {
        return FormPlacement{pos().x(), pos().y(), 0, 0};
    }
    return m_placement;
}

void ProgressWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateCancelButton();
}

void ProgressWindow::hideEvent(QHideEvent* event) {
    // Covers each way of hiding, by button or by timer, since both end in this event.
    rememberPlacement();
    QWidget::hideEvent(event);
}

void ProgressWindow::rememberPlacement() {
    m_placement = FormPlacement{pos().x(), pos().y(), 0, 0};
}

}  // namespace kestrova
