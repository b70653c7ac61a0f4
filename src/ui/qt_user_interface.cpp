#include "ui/qt_user_interface.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <iostream>

namespace kestrova {

// A question asked on another thread: the asking thread waits on `answered`, which the
// user-interface thread or close() sets.
struct QtUserInterface::PendingQuestion {
    MessageBoxRequest request;
    std::mutex mutex;
    std::condition_variable changed;
    bool answered = false;
    bool answer = false;

    // True when this call gave the answer (the first one wins).
    bool give(bool value) {
        std::lock_guard lock(mutex);
        if (answered) {
            return false;
        }
        answered = true;
        answer = value;
        changed.notify_all();
        return true;
    }
};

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
    return QThread::currentThread() == thread();
}

void QtUserInterface::close() {
    m_closed = true;
    std::vector<std::shared_ptr<PendingQuestion>> pending;
    {
        std::lock_guard lock(m_mutex);
        pending.swap(m_pending);
    }
    for (const auto& question : pending) {
        question->give(false);
    }
}

void QtUserInterface::silence() {
    m_silent = true;
    close();
}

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
    MessageBoxRequest request{MessageBoxRequest::Kind::Message, icon, QuestionButtons::YesNo, text,
                              caption};
    if (onUiThread()) {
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
    auto question = std::make_shared<PendingQuestion>();
    question->request = request;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) {
            return false;
        }
        m_pending.push_back(question);
    }
    QMetaObject::invokeMethod(
        this,
        [this, question] {
            {
                // Answered by close() before its turn came: no box any more.
                std::lock_guard lock(question->mutex);
                if (question->answered) {
                    return;
                }
            }
            question->give(showPosted(question->request));
        },
        Qt::QueuedConnection);
    std::unique_lock lock(question->mutex);
    question->changed.wait(lock, [&question] { return question->answered; });
    const bool answer = question->answer;
    lock.unlock();
    std::lock_guard listLock(m_mutex);
    std::erase(m_pending, question);
    return answer;
}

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
