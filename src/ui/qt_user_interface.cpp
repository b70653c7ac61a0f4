/*
 * Lets any thread show messages, ask questions and open dialogs, while the boxes themselves run on
 * the thread this object belongs to. A call from that thread shows its box directly. From another
 * thread, a message is queued and forgotten, but a question goes into m_pending and the caller
 * blocks until it is answered. close() answers all waiting questions with their safe values, so
 * callers do not hang once the program is ending. The user-interface thread must keep its event
 * loop running for queued requests to be served.
 */
#include "ui/qt_user_interface.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <iostream>

namespace kestrova {

// A question or dialog asked on another thread: the asking thread waits on `changed`
// until the user-interface thread or close() answers.
struct QtUserInterface::PendingQuestion {
    // Guards the flag and the answer together, so a waiter that sees answered as true also sees
    // the finished value.
    std::mutex mutex;
    std::condition_variable changed;
    bool answered = false;

    virtual ~PendingQuestion() = default;
    // Gives the answer that needs no person (close()).
    virtual void giveSafe() = 0;
    bool isAnswered() {
        std::lock_guard lock(mutex);
        return answered;
    }
};

namespace {

template <typename Answer>
struct PendingAnswer final : QtUserInterface::PendingQuestion {
    // Members are initialised in the order of their declaration, so answer copies the value before
    // safe moves from it. Swapping the two fields would leave answer with a moved-from value.
    explicit PendingAnswer(Answer safeAnswer) : answer(safeAnswer), safe(std::move(safeAnswer)) {}
    Answer answer;
    Answer safe;

    // True when this call gave the answer (the first one wins).
    bool give(Answer value) {
        // Both the user's answer and close() end up here. If close() gives false while the box is
        // still open, a later Yes finds answered set and is dropped.
        std::lock_guard lock(mutex);
        if (answered) {
            return false;
        }
        answered = true;
        answer = std::move(value);
        changed.notify_all();
        return true;
    }
    void giveSafe() override { give(safe); }
    Answer wait() {
        std::unique_lock lock(mutex);
        // The condition is tested before sleeping, so an answer given before wait() is not missed,
        // and a spurious wake-up does not end the wait.
        changed.wait(lock, [this] { return answered; });
        return answer;
    }
};

// A dialog asked for while another is open is tried again after this pause.
constexpr int kDialogRetryMs = 100;
constexpr int kReviewOpenDelayMs = 200;

}  // namespace

// Turns each line ending, whether a pair in either order or a single character, into one '\n'.
// Blank lines survive: "a\r\n\r\nb" becomes "a\n\nb", and "\n\n" stays two breaks because only the
// opposite character is joined to the first.
std::string boxText(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            const char other = c == '\r' ? '\n' : '\r';
            if (i + 1 < text.size() && text[i + 1] == other) {
                ++i;
            }
            result += '\n';
        } else {
            result += c;
        }
    }
    return result;
}

QtUserInterface::QtUserInterface(QObject* parent) : QObject(parent) {}

QtUserInterface::~QtUserInterface() {
    close();
}

bool QtUserInterface::onUiThread() const {
    // thread() is the thread this object lives in, so the object has to live in the user-interface
    // thread for the test to hold.
    return QThread::currentThread() == thread();
}

void QtUserInterface::close() {
    // Set before the list is taken. Askers test the flag under m_mutex, so a question is either in
    // the list swapped out below or its asker sees the flag and returns at once.
    m_closed = true;
    std::vector<std::shared_ptr<PendingQuestion>> pending;
    {
        std::lock_guard lock(m_mutex);
        // Moved out so that the answers are given without holding m_mutex, which the woken threads
        // need for removing their entries.
        pending.swap(m_pending);
    }
    for (const auto& question : pending) {
        question->giveSafe();
    }
    // The presenter is touched on its own thread only; a close() from elsewhere leaves it alone.
    if (m_reviewPresenter != nullptr && onUiThread()) {
        m_reviewPresenter->abandon();
    }
}

void QtUserInterface::silence() {
    m_silent = true;
    close();
}

// After close() a message goes to the error stream instead of a box, and a question yields false
// with nothing printed.
bool QtUserInterface::showPosted(const MessageBoxRequest& request) {
    if (m_closed) {
        if (request.kind == MessageBoxRequest::Kind::Message) {
            std::cerr << "kestrova: " << request.caption << ": " << request.text << "\n";
        }
        return false;
    }
    return showBox(request);
}

void QtUserInterface::showMessage(MessageIcon icon, const std::string& text,
                                  const std::string& caption) {
    // The button set is a filler here, since showBox() does not read it for messages.
    MessageBoxRequest request{MessageBoxRequest::Kind::Message, icon, QuestionButtons::YesNo, text,
                              caption};
    if (onUiThread()) {
        // On this thread a merely closed bridge still shows the box; silence() is what sends the
        // text to the error stream.
        if (m_silent) {
            showPosted(request);
        } else {
            showBox(request);
        }
        return;
    }
    // Queued with this object as the context: a box still queued when the bridge is
    // destroyed is dropped.
    QMetaObject::invokeMethod(
        this, [this, request] { showPosted(request); }, Qt::QueuedConnection);
}

bool QtUserInterface::askQuestion(const std::string& text, const std::string& caption,
                                  QuestionButtons buttons) {
    MessageBoxRequest request{MessageBoxRequest::Kind::Question, MessageIcon::Information, buttons,
                              text, caption};
    if (onUiThread()) {
        return m_silent ? showPosted(request) : showBox(request);
    }
    // Shared by the waiting thread and the queued call, so it stays valid whichever finishes last.
    // Its safe answer is false.
    auto question = std::make_shared<PendingAnswer<bool>>(false);
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) {
            return false;
        }
        m_pending.push_back(question);
    }
    QMetaObject::invokeMethod(
        this,
        [this, question, request] {
            // Answered by close() before its turn came: no box any more.
            if (!question->isAnswered()) {
                question->give(showPosted(request));
            }
        },
        Qt::QueuedConnection);
    const bool answer = question->wait();
    std::lock_guard listLock(m_mutex);
    // Finds nothing if close() has already emptied the list, which is harmless.
    std::erase(m_pending, question);
    return answer;
}

// Runs a dialog and returns its answer, or the safe one when the bridge is closed or silent. Other
// threads queue an attempt that shows the dialog once none is open, then wait for it; m_dialogOpen
// is what keeps queued dialogs from stacking up.
template <typename Answer>
Answer QtUserInterface::waitForDialog(std::function<Answer()> show, Answer safe) {
    if (onUiThread()) {
        if (m_silent) {
            return safe;
        }
        m_dialogOpen = true;
        Answer answer = show();
        m_dialogOpen = false;
        return answer;
    }
    auto pending = std::make_shared<PendingAnswer<Answer>>(safe);
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) {
            return safe;
        }
        m_pending.push_back(pending);
    }
    // Shown when no other dialog is open; the user-interface thread's own dialog may be
    // open in a nested event loop when this task runs.
    auto attempt = std::make_shared<std::function<void()>>();
    *attempt = [this, pending, show, attempt] {
        if (pending->isAnswered()) {
            *attempt = nullptr;  // ends the self-reference
            return;
        }
        if (m_dialogOpen) {
            // Waiting in place would block the event loop that the open dialog needs, so the
            // attempt goes back to the loop and runs again 100 ms later.
            QTimer::singleShot(kDialogRetryMs, this, [attempt] {
                if (*attempt) {
                    (*attempt)();
                }
            });
            return;
        }
        m_dialogOpen = true;
        // close() may have set the flag without having reached this question yet, so the dialog is
        // skipped and the safe answer given.
        Answer answer = m_closed ? pending->safe : show();
        m_dialogOpen = false;
        pending->give(std::move(answer));
        *attempt = nullptr;
    };
    QMetaObject::invokeMethod(
        this, [attempt] { (*attempt)(); }, Qt::QueuedConnection);
    Answer answer = pending->wait();
    std::lock_guard listLock(m_mutex);
    std::erase(m_pending, pending);
    return answer;
}

KeyChoiceAnswer QtUserInterface::askKeyChoice(const KeyChoiceRequest& request) {
    // The qualified call runs the base class's version instead of this override, and its answer
    // serves as the safe one. It is worked out before waiting, on the calling thread.
    return waitForDialog<KeyChoiceAnswer>([this, request] { return showKeyChoiceDialog(request); },
                                          UserInterface::askKeyChoice(request));
}

int QtUserInterface::askNewAddressee(const std::string& address) {
    return waitForDialog<int>([this, address] { return showNewAddresseeDialog(address); },
                              UserInterface::askNewAddressee(address));
}

// True means that the request was accepted, not that a window is open. If the bridge closes in the
// meantime, the review is marked abandoned instead.
bool QtUserInterface::openReview(std::shared_ptr<ReviewExchange> review) {
    if (m_closed || m_reviewPresenter == nullptr) {
        return false;
    }
    // The window opens a moment after the request, from the user-interface thread's loop.
    QMetaObject::invokeMethod(
        this,
        [this, review] {
            // The queued call comes first so that the timer is started on this object's thread.
            // The state is tested again when it fires, as 200 ms is time enough for a close().
            QTimer::singleShot(kReviewOpenDelayMs, this, [this, review] {
                if (m_closed || m_reviewPresenter == nullptr) {
                    review->abandoned = true;
                    return;
                }
                m_reviewPresenter->present(review);
            });
        },
        Qt::QueuedConnection);
    return true;
}

// Blocks until the box is closed. A message gives true whatever happens; a question gives true
// only for Yes or OK, so dismissing the box counts as a refusal.
bool QtUserInterface::showBox(const MessageBoxRequest& request) {
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(QString::fromStdString(request.caption));
    box.setText(QString::fromStdString(boxText(request.text)));
    box.setWindowModality(Qt::ApplicationModal);
    if (request.kind == MessageBoxRequest::Kind::Message) {
        switch (request.icon) {
            case MessageIcon::Error:
                box.setIcon(QMessageBox::Critical);
                break;
            case MessageIcon::Warning:
                box.setIcon(QMessageBox::Warning);
                break;
            case MessageIcon::Information:
                box.setIcon(QMessageBox::Information);
                break;
        }
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
        return true;
    }
    box.setIcon(QMessageBox::Question);
    QMessageBox::StandardButton affirmative = QMessageBox::Yes;
    if (request.buttons == QuestionButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        affirmative = QMessageBox::Ok;
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
    }
    return box.exec() == affirmative;
}

}  // namespace kestrova
