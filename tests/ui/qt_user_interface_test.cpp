/*
 * Checks how QtUserInterface brings messages and questions to the user, with real QMessageBox
 * widgets in the first test and scripted answers where threads matter. The test thread plays the
 * user-interface thread and std::async supplies the workers. A worker's box can reach showBox()
 * only while the test thread processes events, so a test either pumps with waitFor() or holds
 * events back on purpose to show that a call does not block. The later tests cover what close()
 * and silence() suppress, and the last one checks the line ends boxText() produces.
 */
#include "ui/qt_user_interface.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kestrova {
namespace {

using namespace std::chrono_literals;

// Pumps the event loop until `done` holds; false when the deadline passed first.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds deadline = 10s) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        // The deadline is looked at only after done() has failed, so a condition that already
        // holds succeeds whatever the deadline is.
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        // The 20 ms cap the time spent on pending events; with none pending the call returns at
        // once, so done() is polled again quickly and the deadline stays effective.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Answers every box from a script and records where and what it was asked.
class AnsweringUi : public QtUserInterface {
  public:
    // Holds a copy of the request, so a test can inspect it after the asking call has returned.
    struct Shown {
        MessageBoxRequest request;
        bool onUiThread = false;
    };
    // Has no lock on the writing side: set it before calling into the object or starting a worker,
    // so that thread start orders the write before the read in showBox().
    bool nextAnswer = true;

    // Returns a copy made under the lock, so tests can index it while a worker may still be adding
    // entries.
    std::vector<Shown> shown() {
        std::lock_guard lock(m_mutex);
        return m_shown;
    }

  protected:
    bool showBox(const MessageBoxRequest& request) override {
        std::lock_guard lock(m_mutex);
        // The thread has to be compared here, during the call; afterwards nothing would tell where
        // the box was requested.
        m_shown.push_back({request, QThread::currentThread() == qApp->thread()});
        return nextAnswer;
    }

  private:
    std::mutex m_mutex;
    std::vector<Shown> m_shown;
};

// What a real box showed before the test pressed one of its buttons.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Waits for the modal message box to appear, records it and presses `button`.
void pressWhenShown(QMessageBox::StandardButton button, std::optional<SeenBox>& seen) {
    // Call this before the code that opens the box: that call blocks in its own event loop, and
    // the timer fires inside it. `seen` is captured by reference and must outlive the timer.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, button, &seen] {
        // Null until a message box is the active modal widget; the handler then returns and the
        // timer tries again 10 ms later.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        // Recorded before the click, because pressing a button ends the box and its owner may
        // destroy it.
        seen = SeenBox{box->windowTitle(), box->text(), box->icon(), box->standardButtons()};
        // Stopped before the click so that no further timeout can press a later box. Deletion is
        // deferred because this code runs inside the timer's own signal.
        timer->stop();
        timer->deleteLater();
        if (QAbstractButton* pressed = box->button(button)) {
            pressed->click();
        } else {
            // A box without the expected button is still closed, so the blocked call returns and
            // the test fails on its comparisons instead of hanging.
            box->reject();
        }
    });
    timer->start(10);
}

TEST(QtUserInterfaceTest, RealBoxesShowCaptionTextIconAndButtons) {
    struct Case {
        const char* name;
        // Selects askQuestion() or showMessage(). Message rows ignore `buttons`, question rows
        // ignore `icon`; a question is expected to carry the Question icon.
        bool question;
        MessageIcon icon;
        QuestionButtons buttons;
        QMessageBox::StandardButton press;
        QMessageBox::Icon wantIcon;
        QMessageBox::StandardButtons wantButtons;
        bool wantAnswer;
    };
    const std::vector<Case> cases = {
        {"error", false, MessageIcon::Error, QuestionButtons::YesNo, QMessageBox::Ok,
         QMessageBox::Critical, QMessageBox::Ok, true},
        {"warning", false, MessageIcon::Warning, QuestionButtons::YesNo, QMessageBox::Ok,
         QMessageBox::Warning, QMessageBox::Ok, true},
        {"information", false, MessageIcon::Information, QuestionButtons::YesNo, QMessageBox::Ok,
         QMessageBox::Information, QMessageBox::Ok, true},
        {"yes", true, MessageIcon::Information, QuestionButtons::YesNo, QMessageBox::Yes,
         QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, true},
        {"no", true, MessageIcon::Information, QuestionButtons::YesNo, QMessageBox::No,
         QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, false},
        {"ok", true, MessageIcon::Information, QuestionButtons::OkCancel, QMessageBox::Ok,
         QMessageBox::Question, QMessageBox::Ok | QMessageBox::Cancel, true},
        {"cancel", true, MessageIcon::Information, QuestionButtons::OkCancel, QMessageBox::Cancel,
         QMessageBox::Question, QMessageBox::Ok | QMessageBox::Cancel, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QtUserInterface ui;
        std::optional<SeenBox> seen;
        // Armed first, since the call below returns only once the box has been closed.
        pressWhenShown(c.press, seen);
        // showMessage() gives no answer, so message rows keep this initial value and list true as
        // their wanted answer.
        bool answer = true;
        if (c.question) {
            answer = ui.askQuestion("Do you really want to delete the key?", "Confirm", c.buttons);
        } else {
            ui.showMessage(c.icon, "Can't create directory \r\n/tmp/x", "Error");
        }
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(seen->title.toStdString(), c.question ? "Confirm" : "Error");
        // The carriage return is gone from what the box shows: "\r\n" in the message became a
        // single "\n".
        EXPECT_EQ(seen->text.toStdString(), c.question ? "Do you really want to delete the key?"
                                                       : "Can't create directory \n/tmp/x");
        EXPECT_EQ(seen->icon, c.wantIcon);
        EXPECT_EQ(seen->buttons, c.wantButtons);
        EXPECT_EQ(answer, c.wantAnswer);
    }
}

// No event is processed here, so a box that was merely queued would leave the list empty and fail
// the size check.
TEST(QtUserInterfaceTest, MessageOnTheUiThreadIsShownBeforeTheCallReturns) {
    AnsweringUi ui;
    ui.showMessage(MessageIcon::Warning, "text", "Warning");
    auto shown = ui.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].onUiThread);
    EXPECT_EQ(shown[0].request.kind, MessageBoxRequest::Kind::Message);
    EXPECT_EQ(shown[0].request.icon, MessageIcon::Warning);
}

TEST(QtUserInterfaceTest, MessageFromAWorkerReturnsWhileTheUiThreadIsBusy) {
    AnsweringUi ui;
    // The test thread is the user-interface thread and processes no event until the
    // worker has returned: a worker that waited for the box would never return.
    auto worker = std::async(std::launch::async, [&ui] {
        ui.showError("Can't connect to server", "Error");
        ui.showInformation("second", "Information");
    });
    ASSERT_EQ(worker.wait_for(10s), std::future_status::ready);
    // Both calls have returned, yet no box was shown: they are waiting in the event queue of this
    // thread.
    EXPECT_TRUE(ui.shown().empty());

    // Pumping now delivers both, in the order the worker sent them, which the indexed checks below
    // depend on.
    ASSERT_TRUE(waitFor([&ui] { return ui.shown().size() == 2; }));
    auto shown = ui.shown();
    EXPECT_TRUE(shown[0].onUiThread);
    EXPECT_EQ(shown[0].request.text, "Can't connect to server");
    EXPECT_EQ(shown[0].request.caption, "Error");
    EXPECT_EQ(shown[0].request.icon, MessageIcon::Error);
    EXPECT_EQ(shown[1].request.text, "second");
}

TEST(QtUserInterfaceTest, QuestionFromAWorkerIsAskedOnTheUiThreadAndReturnsTheAnswer) {
    struct Case {
        const char* name;
        QuestionButtons buttons;
        bool answer;
    };
    const std::vector<Case> cases = {
        {"yes", QuestionButtons::YesNo, true},
        {"no", QuestionButtons::YesNo, false},
        {"cancel", QuestionButtons::OkCancel, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnsweringUi ui;
        ui.nextAnswer = c.answer;
        // The launch policy matters: a deferred task would never report ready to the zero-time
        // wait below.
        auto worker = std::async(
            std::launch::async, [&ui, &c] { return ui.askQuestion("Add?", "Confirm", c.buttons); });
        // Calling get() straight away would deadlock, as the worker waits for an answer that only
        // this thread can produce. The zero-time wait polls while waitFor() keeps processing
        // events.
        ASSERT_TRUE(
            waitFor([&worker] { return worker.wait_for(0s) == std::future_status::ready; }));
        EXPECT_EQ(worker.get(), c.answer);
        auto shown = ui.shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_TRUE(shown[0].onUiThread);
        EXPECT_EQ(shown[0].request.kind, MessageBoxRequest::Kind::Question);
        EXPECT_EQ(shown[0].request.buttons, c.buttons);
        EXPECT_EQ(shown[0].request.text, "Add?");
    }
}

TEST(QtUserInterfaceTest, CloseReleasesAWaitingWorkerWithNoAndShowsWorkersNothingMore) {
    AnsweringUi ui;
    // The script would say Yes, so a No can only come from close() and not from showBox().
    ui.nextAnswer = true;
    // Whether the worker asks before or after close(), it gets No without a box: the
    // user-interface thread processes no event meanwhile.
    auto worker = std::async(std::launch::async, [&ui] {
        return ui.askQuestion("Add?", "Confirm", QuestionButtons::YesNo);
    });
    ui.close();
    ASSERT_EQ(worker.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(worker.get());

    // get() without pumping works only because a worker's calls return at once after close().
    std::async(std::launch::async, [&ui] { ui.showError("after close", "Error"); }).get();
    EXPECT_FALSE(std::async(std::launch::async, [&ui] {
                     return ui.askQuestion("Again?", "Confirm", QuestionButtons::YesNo);
                 }).get());
    // Delivers anything still queued, so the empty list means the boxes were dropped and not
    // merely delayed.
    QCoreApplication::processEvents();
    EXPECT_TRUE(ui.shown().empty());

    // The window's own question at exit is still asked.
    EXPECT_TRUE(ui.askQuestion("Do you want to save chages?", "Confirm", QuestionButtons::YesNo));
    EXPECT_EQ(ui.shown().size(), 1u);
}

// Unlike close(), silence() also covers the user-interface thread. The script is set to Yes, so
// each No shows that showBox() was not consulted.
TEST(QtUserInterfaceTest, SilencedShowsNoBoxOnAnyThreadAndAnswersNo) {
    AnsweringUi ui;
    ui.nextAnswer = true;
    ui.silence();
    ui.showError("on the window thread", "Error");
    EXPECT_FALSE(ui.askQuestion("Do you want to save chages?", "Confirm", QuestionButtons::YesNo));
    EXPECT_FALSE(std::async(std::launch::async, [&ui] {
                     return ui.askQuestion("Add?", "Confirm", QuestionButtons::YesNo);
                 }).get());
    QCoreApplication::processEvents();
    EXPECT_TRUE(ui.shown().empty());
}

TEST(QtUserInterfaceTest, BoxTextTurnsEveryLineEndIntoOneLineBreak) {
    struct Case {
        const char* text;
        const char* want;
    };
    // Either order of a CR and LF pair counts as one line end, while two equal characters count as
    // two: "a\n\rb" gives one break, "a\n\nb" keeps both. A lone "\r" becomes "\n", and a line end
    // at the very end is kept.
    const std::vector<Case> cases = {
        {"plain", "plain"},     {"a\r\nb", "a\nb"},
        {"a\n\rb", "a\nb"},     {"a\r\n\r\nb", "a\n\nb"},
        {"a\rb\nc", "a\nb\nc"}, {"a\n\nb", "a\n\nb"},
        {"end\r\n", "end\n"},   {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(boxText(c.text), c.want);
    }
}

}  // namespace
}  // namespace kestrova
