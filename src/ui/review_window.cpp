/*
 * Shows a waiting review of messages in two grids and passes the user's decisions to
 * ReviewWindowModel, which holds the review itself. present() loads a review and shows the window;
 * the buttons and menus mark messages through act(), and answer() ends the review if the model
 * agrees. The same window serves one review after another, so present() also resets what the last
 * one left behind. A quick view is requested from the model, polled by a timer and then opened in
 * a separate window while this one is minimized.
 */
#include "ui/review_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <utility>

#include "core/texts.h"
#include "management/form_storage.h"
#include "management/management_window.h"
#include "smtp/program.h"
#include "ui/quick_view_window.h"
#include "ui/table_model.h"
#include "ui/table_model_view.h"

namespace kestrova {
namespace {

constexpr int kSearchLength = 50;
// Counted from the last change of the search text, not from the first.
constexpr int kSearchDelayMs = 1000;
constexpr int kQuickViewPollMs = 100;

QString text(std::string_view value) {
    return toQString(value);
}

// The background stays unset unless the look asks for yellow, so other cells keep the grid's own
// background.
CellStyle styleOf(const ReviewCellLook& look) {
    CellStyle style;
    switch (look.text) {
        case ReviewCellLook::Text::Red:
            style.foreground = QColor(Qt::red);
            break;
        case ReviewCellLook::Text::Green:
            style.foreground = QColor(Qt::darkGreen);
            break;
        case ReviewCellLook::Text::Black:
            style.foreground = QColor(Qt::black);
            break;
    }
    if (look.yellowBackground) {
        style.background = QColor(Qt::yellow);
    }
    style.bold = look.bold;
    return style;
}

}  // namespace

ReviewWindow::ReviewWindow(ManagementWindow& management, QWidget* parent)
    : QDialog(parent),
      m_management(management),
      m_directory(management.program().state().directory),
      m_model(ReviewWindowContext::of(management)) {
    setObjectName(QStringLiteral("AskMeForm"));
    setWindowTitle(text(texts::caption::kReviewWindow));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowModality(Qt::ApplicationModal);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    m_account = new QLabel(text(texts::caption::kProxyAccountNameLabel), this);
    m_account->setObjectName(QStringLiteral("AccountLabel"));
    layout->addWidget(m_account);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("ReviewPages"));
    // Tab indexes are cast to ReviewPage and back, so the pages must be added in the order of the
    // enum values.
    m_tabs->addTab(makeView(ReviewPage::PossibleSpam, "AskMeGrid"),
                   text(texts::names::kReviewPagePossibleSpam));
    m_tabs->addTab(makeView(ReviewPage::SecondPage, "AskMeSecondPageGrid"),
                   text(texts::names::kReviewPageSpoiled));
    layout->addWidget(m_tabs, 1);
    // Connected after the tabs exist: adding the first tab changes the current index, and
    // updateCount() would then use m_count before it is created. A negative index means no current
    // tab and must not be cast to a page.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (index >= 0) {
            m_model.setActivePage(static_cast<ReviewPage>(index));
        }
        updateCount();
    });

    auto* searchRow = new QHBoxLayout;
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("CountLabel"));
    searchRow->addWidget(m_count);
    searchRow->addStretch(1);
    searchRow->addWidget(new QLabel(text(texts::caption::kDateFromToSubjectContainsLabel), this));
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("SearchEdit"));
    m_search->setMaxLength(kSearchLength);
    searchRow->addWidget(m_search);
    auto* clear = new QPushButton(text(texts::names::kButtonClear), this);
    clear->setObjectName(QStringLiteral("ClearButton"));
    clear->setAutoDefault(false);
    searchRow->addWidget(clear);
    layout->addLayout(searchRow);

    m_searchTimer.setSingleShot(true);
    m_searchTimer.setInterval(kSearchDelayMs);
    // Each change restarts the single-shot timer. Keystrokes at 0, 400 and 900 ms give one search,
    // at 1900 ms.
    connect(m_search, &QLineEdit::textChanged, this, [this] { m_searchTimer.start(); });
    connect(&m_searchTimer, &QTimer::timeout, this, &ReviewWindow::applySearch);
    // Return in the search box would otherwise press the default button "Process" and
    // delete mail while the user only meant to search: it applies the search at once.
    m_search->installEventFilter(this);
    connect(clear, &QPushButton::clicked, this, [this] {
        // Clearing a filled box counts as a text change, so the full list comes back through the
        // search timer, not at once.
        m_search->clear();
        view(m_model.activePage()).setFocus();
    });

    auto* progressRow = new QHBoxLayout;
    m_progressLabel = new QLabel(text(texts::caption::kQuickViewDownloading), this);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("QuickViewProgress"));
    m_progress->setRange(0, 100);
    progressRow->addWidget(m_progressLabel);
    progressRow->addWidget(m_progress, 1);
    layout->addLayout(progressRow);
    m_progressLabel->hide();
    m_progress->hide();

    auto* buttons = new QHBoxLayout;
    const auto addButton = [this, buttons](std::string_view caption, const char* name) {
        auto* button = new QPushButton(text(caption), this);
        button->setObjectName(QString::fromLatin1(name));
        // Push buttons in a dialog are auto-default unless told otherwise, and Return would press
        // the focused one. "Process" below is the one exception.
        button->setAutoDefault(false);
        buttons->addWidget(button);
        return button;
    };
    connect(addButton(texts::names::kButtonNotSpam, "NotSpamButton"), &QPushButton::clicked, this,
            [this] { act(&ReviewWindowModel::markNotSpam); });
    connect(addButton(texts::names::kButtonSpam, "SpamButton"), &QPushButton::clicked, this,
            [this] { act(&ReviewWindowModel::markSpam); });
    connect(addButton(texts::names::kButtonAddToQuarantine, "AddToQuarantineButton"),
            &QPushButton::clicked, this, [this] { act(&ReviewWindowModel::addToQuarantine); });
    connect(addButton(texts::names::kButtonAddToKnown, "AddToKnownButton"), &QPushButton::clicked,
            this, [this] { act(&ReviewWindowModel::addToKnown); });
    connect(addButton(texts::names::kButtonBlockIt, "BlockItButton"), &QPushButton::clicked, this,
            [this] { act(&ReviewWindowModel::blockAddress); });
    m_quickViewButton = addButton(texts::names::kReviewButtonQuickView, "QuickViewButton");
    connect(m_quickViewButton, &QPushButton::clicked, this, &ReviewWindow::startQuickView);
    buttons->addStretch(1);
    QPushButton* process = addButton(texts::names::kReviewButtonProcess, "ProcessButton");
    process->setDefault(true);
    process->setAutoDefault(true);
    connect(process, &QPushButton::clicked, this, [this] { answer(ReviewAnswer::Process); });
    connect(addButton(texts::names::kReviewButtonSkipAll, "SkipAllButton"), &QPushButton::clicked,
            this, [this] { answer(ReviewAnswer::SkipAll); });
    layout->addLayout(buttons);

    m_quickViewTimer.setInterval(kQuickViewPollMs);
    connect(&m_quickViewTimer, &QTimer::timeout, this, &ReviewWindow::pollQuickView);
    resize(800, 420);
}

ReviewWindow::~ReviewWindow() {
    // The viewer is created without a parent, so it would otherwise outlive this window along with
    // handlers that refer to it.
    closeQuickView();
    // The grids watch the model's tables, which go before the dialog's children would.
    delete m_tabs;
}

ListView* ReviewWindow::makeView(ReviewPage page, const char* name) {
    auto* view =
        new ListView(m_management, ManagementPage::Quarantine, m_model.table(page), name, this);
    view->setReportsFocus(false);
    m_views[static_cast<int>(page)] = view;
    // The cast is unchecked: it holds as long as ListView puts its proxy on a TableModel.
    auto* model = static_cast<TableModel*>(view->proxy().sourceModel());
    // The look is asked from the model whenever the grid needs a cell's style, so no copy of the
    // colours has to be kept up to date here.
    model->setCellStyler([this, page](std::size_t row, std::size_t column) {
        return styleOf(m_model.cellLook(page, row, column));
    });

    auto* blockAddress = new QAction(text(texts::names::kMenuBlockAddress), view);
    connect(blockAddress, &QAction::triggered, this,
            [this] { act(&ReviewWindowModel::blockAddress); });
    auto* blockDomain = new QAction(text(texts::names::kMenuBlockDomain), view);
    connect(blockDomain, &QAction::triggered, this,
            [this] { act(&ReviewWindowModel::blockDomain); });
    auto* selectAll = new QAction(text(texts::names::kMenuSelectAllRows), view);
    selectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    // Limits Ctrl+A to the grid that has the focus. In the search box it still selects the text,
    // and the two grids do not compete for the same shortcut.
    selectAll->setShortcutContext(Qt::WidgetShortcut);
    connect(selectAll, &QAction::triggered, view, &QTableView::selectAll);
    // The shortcut works only if the action belongs to the widget; being in the context menu is
    // not enough. The two block actions have no shortcut and need no such step.
    view->addAction(selectAll);
    view->setContextMenuHook([blockAddress, blockDomain, selectAll](QMenu& menu) {
        menu.addAction(blockAddress);
        menu.addAction(blockDomain);
        menu.addSeparator();
        menu.addAction(selectAll);
    });
    return view;
}

ListView& ReviewWindow::view(ReviewPage page) const {
    return *m_views[static_cast<int>(page)];
}

// The model gets the new review before the widgets are set, because the label, the tabs and the
// count are all read from it.
void ReviewWindow::present(std::shared_ptr<ReviewExchange> review) {
    closeQuickView();
    m_quickViewTimer.stop();
    m_model.present(std::move(review));
    m_account->setText(toQString(m_model.accountLabel()));
    m_quickViewButton->setEnabled(true);
    m_progress->hide();
    m_progressLabel->hide();

    // Remembered before the tabs change: hiding the current tab makes Qt select another, and the
    // currentChanged handler would then store that one as the active page.
    const ReviewPage active = m_model.activePage();
    for (const ReviewPage page : {ReviewPage::PossibleSpam, ReviewPage::SecondPage}) {
        m_tabs->setTabVisible(static_cast<int>(page), m_model.pageShown(page));
    }
    m_tabs->setCurrentIndex(static_cast<int>(active));
    // Repeated because setCurrentIndex() emits nothing when the index is already right, while the
    // model may have been moved to another page in the loop above.
    m_model.setActivePage(active);
    updateCount();

    restorePlacement();
    // show() would leave a minimized window minimized, and the user would not see the new review.
    if (isMinimized()) {
        showNormal();
    } else {
        show();
    }
    raise();
    activateWindow();
    m_search->setFocus();
}

// Ends the review without asking mayClose(). hide() is used because close() would go through
// closeEvent(), which can refuse.
void ReviewWindow::abandon() {
    m_model.abandon();
    m_quickViewTimer.stop();
    closeQuickView();
    if (isVisible()) {
        // Must come before hide(), since savePlacement() stores nothing for an invisible window.
        // The same order matters before done() in answer().
        savePlacement();
        hide();
    }
}

void ReviewWindow::updateCount() {
    m_count->setText(toQString(m_model.countText()));
}

// Runs one marking method of the model, then returns the focus from the pressed button to the
// grid, so the user can go on with the keyboard.
void ReviewWindow::act(void (ReviewWindowModel::*action)()) {
    (m_model.*action)();
    view(m_model.activePage()).setFocus();
}

void ReviewWindow::answer(ReviewAnswer answer) {
    // When the model refuses the answer, the window, its timer and an open viewer all stay as they
    // are.
    if (!m_model.finish(answer)) {
        return;
    }
    m_quickViewTimer.stop();
    closeQuickView();
    savePlacement();
    done(answer == ReviewAnswer::Process ? QDialog::Accepted : QDialog::Rejected);
}

void ReviewWindow::applySearch() {
    // A search started by Return may still have the timer running; stopping it avoids the same
    // search a moment later.
    m_searchTimer.stop();
    m_model.setSearchText(m_search->text().toStdString());
    // Both grids are filtered, not just the one in front, because the tab change handler runs no
    // search of its own.
    for (ListView* view : m_views) {
        view->applyFilter([this] { m_model.applySearch(); });
    }
    updateCount();
}

bool ReviewWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Key_Return is the main key and Key_Enter the one on the keypad. Returning true ends the
        // event here, so it does not travel on to the dialog.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            applySearch();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Handles the title bar button and close(), while Escape arrives in reject(); both ask mayClose(),
// so neither route can get round the model. The base class handler is not called, as it would call
// reject() and repeat these steps.
void ReviewWindow::closeEvent(QCloseEvent* event) {
    if (!m_model.mayClose()) {
        event->ignore();
        return;
    }
    closeQuickView();
    savePlacement();
    event->accept();
}

void ReviewWindow::reject() {
    if (m_model.mayClose()) {
        closeQuickView();
        savePlacement();
        QDialog::reject();
    }
}

void ReviewWindow::startQuickView() {
    if (!m_model.requestQuickView()) {
        return;
    }
    // Stays disabled until pollQuickView() sees the end of the request, so the button cannot start
    // a second one meanwhile.
    m_quickViewButton->setEnabled(false);
    m_progress->setValue(0);
    m_progress->show();
    m_progressLabel->show();
    m_quickViewTimer.start();
}

// Called by the timer on the user-interface thread, so the window stays responsive during the
// download. The controls are restored before the result is examined, so a request without a result
// also leaves the button usable.
void ReviewWindow::pollQuickView() {
    if (m_model.quickViewPending()) {
        m_progress->setValue(m_model.quickViewPercent());
        return;
    }
    m_quickViewTimer.stop();
    m_quickViewButton->setEnabled(true);
    m_progress->hide();
    m_progressLabel->hide();
    const std::optional<QuickViewResult> result = m_model.takeFinishedQuickView();
    // The result has been taken from the model by now, so one that arrives after the review ended
    // is dropped and does not turn up later.
    if (!result || !m_model.isOpen()) {
        return;
    }
    if (result->openedExternally) {
        // This window stays on top of others and would cover the external viewer.
        showMinimized();
    } else if (!result->messageText.empty()) {
        openQuickView(result->messageText, m_model.quickViewMessage());
    }
}

// The message number is captured by value, so "NOT Spam" applies to the message this viewer shows
// even if the model's current quick view message changes later.
void ReviewWindow::openQuickView(const std::string& messageText, int messageNumber) {
    closeQuickView();
    auto window = std::make_unique<QuickViewWindow>(messageText);
    // Above the review, which is modal too; deleted when it closes.
    window->setWindowModality(Qt::ApplicationModal);
    window->setWindowFlag(Qt::WindowStaysOnTopHint);
    // Qt deletes the window when it closes, so the unique_ptr owns it only during setup and gives
    // it up with release() below.
    window->setAttribute(Qt::WA_DeleteOnClose);
    connect(window.get(), &QuickViewWindow::notSpamClicked, this,
            [this, messageNumber] { m_model.quickViewNotSpam(messageNumber); });
    // Runs when the viewer is closed by itself, not through closeQuickView(). The pointer is
    // cleared so that the window is not deleted a second time, and the review minimized at opening
    // comes back.
    connect(window.get(), &QDialog::finished, this, [this] {
        m_quickView.clear();
        if (isMinimized()) {
            showNormal();
        }
        if (isVisible()) {
            raise();
            activateWindow();
        }
    });
    m_quickView = window.release();
    m_quickView->show();
    showMinimized();
}

void ReviewWindow::closeQuickView() {
    if (m_quickView) {
        QDialog* window = m_quickView.data();
        m_quickView.clear();
        // Cut before the delete so that nothing the viewer emits on its way out can run the
        // finished handler, which would bring the review window back up.
        window->disconnect(this);
        delete window;
    }
}

void ReviewWindow::restorePlacement() {
    if (m_placementRestored) {
        return;
    }
    // Set before loading, so the stored place is looked up once even if there is none. Later
    // reviews appear where the user left the window.
    m_placementRestored = true;
    if (const auto placement = LoadFormStorage(m_directory).askMe) {
        move(placement->left, placement->top);
    }
}

void ReviewWindow::savePlacement() {
    if (!isVisible()) {
        return;
    }
    const QRect frame = isMinimized() ? normalGeometry() : frameGeometry();
    // Width and height are stored as 0 because restorePlacement() uses just left and top. A frame
    // at (120, 80) is saved as {120, 80, 0, 0}.
    SaveFormPlacement(m_directory, &FormStorage::askMe, {frame.x(), frame.y(), 0, 0});
}

void ReviewWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        // The distance from the frame's corner to the pointer stays fixed during the drag.
        // Pressing at (500, 300) with the corner at (420, 250) gives (80, 50); moving to (510,
        // 320) then puts the corner at (430, 270).
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
        event->accept();
        return;
    }
    QDialog::mousePressEvent(event);
}

void ReviewWindow::mouseMoveEvent(QMouseEvent* event) {
    // The button state is checked as well as the flag, so if a release never reached this window,
    // it does not keep following the pointer.
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - m_dragOffset);
        event->accept();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void ReviewWindow::mouseReleaseEvent(QMouseEvent* event) {
    m_dragging = false;
    QDialog::mouseReleaseEvent(event);
}

}  // namespace kestrova
