/*
 * Drives the review window, where the user marks messages as spam or for quarantine, on top of a
 * real Program and ManagementWindow in a temporary data directory. A shared ReviewExchange links
 * the window with the mail session: the session side supplies the rows, the window writes back
 * marks and an answer. Most tests present an exchange directly, press buttons by object name and
 * read the exchange afterwards. The quick view tests add a thread in the session's role, which
 * waits for a request number, posts a result and resets the number while the test thread processes
 * events.
 */
#include "ui/review_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "management/form_storage.h"
#include "management/management_window.h"
#include "platform/browser_history.h"
#include "platform/random_source.h"
#include "platform/user_interface.h"
#include "smtp/program.h"
#include "support/no_browser_history.h"
#include "support/temp_data_dir.h"
#include "ui/quick_view_window.h"
#include "ui/table_model_view.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;

// Keeps the window's timers and queued calls running while a test waits, which a plain sleep on
// this thread would not. The condition is tested before the deadline, so one that already holds
// never fails.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds deadline = 10s) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

using test::NoBrowserHistory;

// Builds a row whose subject follows from the id: id "7" gives "About 7". Flags not set here keep
// the defaults of ReviewRow.
ReviewRow row(const std::string& id, const std::string& from, bool spam, int spoiledType = 0) {
    ReviewRow row;
    row.IdField = id;
    row.FromField = from;
    row.ToField = "me@home.test";
    row.SubjectField = "About " + id;
    row.SpamFlag = spam;
    row.MsgSize = 4;
    row.SpoiledType = spoiledType;
    return row;
}

// A program on a fresh data directory, its management window and the review window;
// boxes are answered by a script.
class ReviewWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Written before the program is created, so that startUp() finds it. It contains no
        // account section, in line with the result expected below.
        m_data.write("Kestrova.ini", "[General]\r\nFirstRun=0\r\nListenAtStartUp=3\r\n");
        m_program = std::make_unique<Program>(m_data.dir(), m_ui, systemRandom(), m_hooks,
                                              std::make_unique<NoBrowserHistory>());
        // A failure here ends SetUp() and skips the test body, but TearDown() still runs, so the
        // windows can be null there.
        ASSERT_EQ(m_program->startUp(), Program::StartResult::NoAccount);
        // Tasks are queued to m_context and run on the test thread when it next processes events,
        // not inside the call that posts them. Destroying m_context discards those still pending.
        m_management = std::make_unique<ManagementWindow>(
            *m_program, m_ui, [this](std::function<void()> task) {
                QMetaObject::invokeMethod(
                    &m_context, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
            });
        m_management->fillTables();
        m_window = std::make_unique<ReviewWindow>(*m_management);
    }

    // Undoes SetUp() in reverse: the review window was built on the management window and that one
    // on the program, so each goes before what it refers to, and the program is shut down last.
    void TearDown() override {
        m_window.reset();
        m_management.reset();
        if (m_program) {
            m_program->shutDown();
        }
    }

    // Hands the window an exchange and keeps a shared reference for the test, which can then read
    // marks and answer after the window has closed. An empty vector stands for a page that has
    // nothing to review.
    std::shared_ptr<ReviewExchange> present(std::vector<ReviewRow> possibleSpam,
                                            std::vector<ReviewRow> secondPage) {
        auto exchange = std::make_shared<ReviewExchange>();
        exchange->accountName = "Home";
        exchange->possibleSpam = std::move(possibleSpam);
        exchange->secondPage = std::move(secondPage);
        m_window->present(exchange);
        return exchange;
    }

    void click(const char* button) {
        auto* found = m_window->findChild<QPushButton*>(QString::fromLatin1(button));
        // The assertion leaves only this helper, not the calling test; it mainly prevents the
        // click through a null pointer.
        ASSERT_NE(found, nullptr) << button;
        found->click();
    }
    QTabWidget& tabs() { return *m_window->findChild<QTabWidget*>(); }
    QString countLabel() {
        return m_window->findChild<QLabel*>(QStringLiteral("CountLabel"))->text();
    }

    // Members are destroyed in reverse order, so the data directory, the scripted interface and
    // the context outlive the program and both windows.
    test::TempDataDir m_data;
    ScriptedUserInterface m_ui;
    StartupHooks m_hooks;
    QObject m_context;
    std::unique_ptr<Program> m_program;
    std::unique_ptr<ManagementWindow> m_management;
    std::unique_ptr<ReviewWindow> m_window;
};

TEST_F(ReviewWindowTest, BothPagesOpenOnTheSecondAndProcessAnswersWithTheMarks) {
    const auto exchange = present({row("1", "a@one.test", true), row("2", "b@two.test", true)},
                                  {row("3", "c@three.test", false, 0)});
    ASSERT_TRUE(m_window->isVisible());
    EXPECT_EQ(m_window->objectName(), "AskMeForm");
    EXPECT_EQ(m_window->windowTitle(), "Check spam messages list, please!");
    EXPECT_EQ(m_window->windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(m_window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(tabs().isTabVisible(0));
    EXPECT_TRUE(tabs().isTabVisible(1));
    // With rows on both pages the second one is opened first.
    EXPECT_EQ(tabs().currentIndex(), 1);
    EXPECT_EQ(tabs().tabText(1), "Spoiled keys and rules, messages extracted from quarantine");
    EXPECT_EQ(countLabel(), "Count: 1");
    EXPECT_EQ(m_window->findChild<QLabel*>(QStringLiteral("AccountLabel"))->text(),
              "Proxy account name: Home");
    EXPECT_FALSE(m_window->findChild<QProgressBar*>()->isVisible());

    // Row "3" was presented as not spam, so the flag found on it at the end can only come from
    // this click.
    click("SpamButton");  // the second page's current row
    tabs().setCurrentIndex(0);
    EXPECT_EQ(countLabel(), "Count: 2");
    // Rows are addressed by their place in the presented vector, which need not be their place in
    // the grid; proxyRow() translates when the cell itself is needed. Storage row 1 is the message
    // with id "2".
    ListView& first = m_window->view(ReviewPage::PossibleSpam);
    ASSERT_TRUE(first.selectStorageRow(1));
    click("AddToQuarantineButton");
    // The grid shows the marks: yellow for the quarantine, red for spam.
    const QModelIndex stored = first.proxy().index(first.proxy().proxyRow(1), 1);
    EXPECT_EQ(stored.data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::yellow));
    // Storage row 0 was presented as spam and never touched, so red here comes from the incoming
    // flag.
    const QModelIndex spam = first.proxy().index(first.proxy().proxyRow(0), 1);
    EXPECT_EQ(spam.data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    // Marking rows must not answer the review; only the buttons that finish it do.
    EXPECT_EQ(exchange->answer, ReviewAnswer::None);

    click("ProcessButton");
    EXPECT_EQ(exchange->answer, ReviewAnswer::Process);
    EXPECT_TRUE(exchange->mayClose);
    // The outcome per row: "1" keeps its spam flag, "2" moved from spam to quarantine and so lost
    // the spam flag while gaining StoreFlag, and "3" became spam.
    EXPECT_TRUE(exchange->possibleSpam[0].SpamFlag);
    EXPECT_TRUE(exchange->possibleSpam[1].StoreFlag);
    EXPECT_FALSE(exchange->possibleSpam[1].SpamFlag);
    EXPECT_TRUE(exchange->secondPage[0].SpamFlag);
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_TRUE(LoadFormStorage(m_data.dir()).askMe) << "the position is kept";
}

TEST_F(ReviewWindowTest, OnlyTheSecondPageHidesTheFirstTab) {
    present({}, {row("7", "g@seven.test", false, 3)});
    EXPECT_FALSE(tabs().isTabVisible(0));
    EXPECT_TRUE(tabs().isTabVisible(1));
    EXPECT_EQ(tabs().currentIndex(), 1);

    // Presented while the previous exchange is still open, to show that tab visibility is worked
    // out anew each time and a hidden tab comes back.
    present({row("8", "h@eight.test", true)}, {});
    EXPECT_TRUE(tabs().isTabVisible(0));
    EXPECT_FALSE(tabs().isTabVisible(1));
    EXPECT_EQ(tabs().currentIndex(), 0);
}

TEST_F(ReviewWindowTest, ClosingOtherwiseIsRefusedUntilSkipAll) {
    const auto exchange = present({row("1", "a@one.test", true)}, {});
    // Both close() and the Escape key are refused, and each attempt adds one warning, hence two
    // messages below.
    m_window->close();
    EXPECT_TRUE(m_window->isVisible());
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    EXPECT_TRUE(m_window->isVisible());
    const auto messages = m_ui.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text,
              "You should press one of the buttons: \"Process\" or \"Skip All\"!");
    EXPECT_EQ(messages[0].caption, "Warning");
    EXPECT_EQ(exchange->answer, ReviewAnswer::None);

    // One of the two buttons that may close the window; the answer is set as it closes.
    click("SkipAllButton");
    EXPECT_EQ(exchange->answer, ReviewAnswer::SkipAll);
    EXPECT_FALSE(m_window->isVisible());
}

TEST_F(ReviewWindowTest, TheBridgeOpensTheWindowForASessionAndClosingItAbandons) {
    QtUserInterface bridge;
    bridge.setReviewPresenter(m_window.get());
    auto exchange = std::make_shared<ReviewExchange>();
    exchange->possibleSpam = {row("1", "a@one.test", true)};
    bool opened = false;
    // openReview() is called from another thread, as a session would. The join succeeds without
    // any event being processed, so the call must return without waiting for the window; it also
    // makes reading `opened` below well ordered.
    std::thread session([&bridge, &opened, exchange] { opened = bridge.openReview(exchange); });
    session.join();
    ASSERT_TRUE(opened);
    // The window appears only once this thread handles the request queued by the other one.
    ASSERT_TRUE(waitFor([this] { return m_window->isVisible(); }));
    EXPECT_FALSE(exchange->mayClose);

    // Closing the bridge takes the window down with it. The exchange is flagged as abandoned and
    // keeps no answer, so the session can tell this from a decision by the user.
    bridge.close();
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_TRUE(exchange->abandoned);
    EXPECT_EQ(exchange->answer, ReviewAnswer::None);
    bridge.setReviewPresenter(nullptr);
}

TEST_F(ReviewWindowTest, AbandonClosesWithoutAnAnswer) {
    const auto exchange = present({row("1", "a@one.test", true)}, {});
    // Unlike close(), this is not refused and shows no warning, as the empty message list
    // confirms.
    m_window->abandon();
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_TRUE(exchange->abandoned);
    EXPECT_EQ(exchange->answer, ReviewAnswer::None);
    EXPECT_TRUE(m_ui.messages().empty());
}

TEST_F(ReviewWindowTest, TypedSearchFiltersAfterTheDelayAndClearShowsAllAgain) {
    present({row("1", "alice@one.test", true), row("2", "bob@two.test", true)}, {});
    auto* search = m_window->findChild<QLineEdit*>(QStringLiteral("SearchEdit"));
    EXPECT_EQ(search->maxLength(), 50);
    // Typed in capitals although the address is in lower case, so the filter must ignore case. It
    // runs after a delay, hence the waiting instead of a direct check.
    QTest::keyClicks(search, "ALICE");
    ASSERT_TRUE(waitFor([this] { return countLabel() == "Count: 1"; }));
    click("ClearButton");
    // Clearing the box brings both rows back into the count.
    ASSERT_TRUE(waitFor([this] { return countLabel() == "Count: 2"; }));
}

// Return in the search box filters at once and never answers the review.
TEST_F(ReviewWindowTest, ReturnInTheSearchBoxSearchesInsteadOfProcessing) {
    const auto exchange =
        present({row("1", "alice@one.test", true), row("2", "bob@two.test", true)}, {});
    auto* search = m_window->findChild<QLineEdit*>(QStringLiteral("SearchEdit"));
    QTest::keyClicks(search, "bob");
    QTest::keyClick(search, Qt::Key_Return);
    // Checked without waitFor(): Return must apply the filter during the key press and not leave
    // it to the delay.
    EXPECT_EQ(countLabel(), "Count: 1");
    // Enter on the numeric keypad is a separate key code in Qt and must not trigger the process
    // button either.
    QTest::keyClick(search, Qt::Key_Enter);
    EXPECT_EQ(exchange->answer.load(), ReviewAnswer::None);
    EXPECT_TRUE(m_window->isVisible());
}

TEST_F(ReviewWindowTest, QuickViewRoundTripOpensTheViewerAndItsNotSpamMarksTheRow) {
    const auto exchange = present({row("1", "a@one.test", true), row("2", "b@two.test", true)}, {});
    // The session's side: waits for the request, downloads, answers.
    std::thread session([exchange] {
        // The deadline lets the thread end even if no request ever comes, so the join below cannot
        // hang.
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (exchange->quickViewRequest.load() <= 0 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(5ms);
        }
        // The request is a row number counted from 1, with 0 for no request: storage row 1,
        // selected below, arrives as 2. Any other number gets no reply, and the wait for the
        // viewer then fails.
        if (exchange->quickViewRequest.load() != 2) {
            return;
        }
        exchange->quickViewPercent = 50;
        // The result is stored before the request goes back to 0, so whoever sees the zero finds
        // the result in place.
        exchange->setQuickViewResult(
            {"From: b@two.test\r\nSubject: hi\r\n\r\nbody\r\n.\r\n", false});
        exchange->quickViewRequest = 0;
    });
    ASSERT_TRUE(m_window->view(ReviewPage::PossibleSpam).selectStorageRow(1));
    click("QuickViewButton");
    auto* quickViewButton = m_window->findChild<QPushButton*>(QStringLiteral("QuickViewButton"));
    // The outcome is kept in a variable and asserted only after the join. An assertion that
    // returned while the thread was still joinable would end the whole process through
    // std::terminate.
    const bool opened = waitFor([this] { return m_window->quickViewWindow() != nullptr; });
    session.join();
    ASSERT_TRUE(opened);
    EXPECT_TRUE(quickViewButton->isEnabled());
    EXPECT_FALSE(m_window->findChild<QProgressBar*>()->isVisible());
    EXPECT_TRUE(m_window->quickViewWindow()->isVisible());
    // The review window makes way for the viewer but stays open, as the review has no answer yet.
    EXPECT_TRUE(m_window->isMinimized());

    auto* viewer = qobject_cast<QuickViewWindow*>(m_window->quickViewWindow());
    ASSERT_NE(viewer, nullptr);
    auto* notSpam = viewer->findChild<QPushButton*>(QStringLiteral("notSpam"));
    ASSERT_NE(notSpam, nullptr);
    notSpam->click();
    // Only the row that was being viewed loses its spam flag; its neighbour keeps it.
    EXPECT_FALSE(m_window->model().table(ReviewPage::PossibleSpam).row(1).SpamFlag);
    EXPECT_TRUE(m_window->model().table(ReviewPage::PossibleSpam).row(0).SpamFlag);

    viewer->close();
    // The pointer is cleared after events have been processed, and the review window is then
    // restored from its minimised state.
    ASSERT_TRUE(waitFor([this] { return m_window->quickViewWindow() == nullptr; }));
    EXPECT_FALSE(m_window->isMinimized());
    EXPECT_TRUE(m_window->isVisible());
}

TEST_F(ReviewWindowTest, MessageOpenedByTheDesktopMinimisesTheWindowWithoutAViewer) {
    const auto exchange = present({row("1", "a@one.test", true)}, {});
    std::thread session([exchange] {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (exchange->quickViewRequest.load() <= 0 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(5ms);
        }
        // Here the result carries no message text and its flag is true, which tells the window
        // that there is nothing to show in a viewer of its own.
        exchange->setQuickViewResult({{}, true});
        exchange->quickViewRequest = 0;
    });
    click("QuickViewButton");
    // As in the test before, the thread is joined before the result is asserted.
    const bool minimised = waitFor([this] { return m_window->isMinimized(); });
    session.join();
    ASSERT_TRUE(minimised);
    EXPECT_EQ(m_window->quickViewWindow(), nullptr);
    // The button must be usable again, so that another message can be requested, and the review is
    // still unanswered.
    EXPECT_TRUE(m_window->findChild<QPushButton*>(QStringLiteral("QuickViewButton"))->isEnabled());
    EXPECT_EQ(exchange->answer, ReviewAnswer::None);
}

}  // namespace
}  // namespace kestrova
