#pragma once

#include <QObject>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/user_interface.h"

namespace kestrova {

// One message box or question as the bridge shows it.
struct MessageBoxRequest {
    enum class Kind { Message, Question };
    Kind kind = Kind::Message;
    MessageIcon icon = MessageIcon::Information;       // Message only
    QuestionButtons buttons = QuestionButtons::YesNo;  // Question only
    std::string text;
    std::string caption;
};

// The bridge to a person through Qt message boxes. Create it on the user-interface
// thread (the thread of the QApplication); it shows every box there.
//
// showMessage on that thread shows a modal box and returns when it is closed; on any
// other thread it posts the box and returns at once, so a session never waits for the
// user. askQuestion always waits for the answer; a question asked on another thread is
// shown on the user-interface thread while the asking thread waits. After close() other
// threads get no box any more: their questions take the safe answer (No) at once, also
// a question still waiting, and their messages go to stderr, so that stopping the servers
// never waits on a session that waits for a box the busy user-interface thread cannot
// show. Boxes of the user-interface thread itself are still shown (the exit question).
// The key-choice dialog, the new-addressee question and the progress rows keep the
// base class's behaviour.
class QtUserInterface : public QObject, public UserInterface {
    Q_OBJECT

  public:
    explicit QtUserInterface(QObject* parent = nullptr);
    ~QtUserInterface() override;

    void showMessage(MessageIcon icon, const std::string& text,
                     const std::string& caption) override;
    bool askQuestion(const std::string& text, const std::string& caption,
                     QuestionButtons buttons) override;

    // No more boxes for other threads (the program is stopping); releases their waiting
    // questions with No.
    void close();
    bool closed() const { return m_closed; }
    // No more boxes at all, also for the user-interface thread (the run was told to end by
    // a signal and no person may be there): as close(), and messages of this thread go to
    // stderr, its questions take the safe answer (No).
    void silence();

  protected:
    // Shows one box modally on the user-interface thread; true for the affirmative
    // answer (Yes or OK; always true for a message). Tests replace it to answer boxes.
    virtual bool showBox(const MessageBoxRequest& request);

  private:
    struct PendingQuestion;
    bool onUiThread() const;
    // Shows a box another thread asked for, on the user-interface thread; after close()
    // a message goes to stderr instead and a question is answered No.
    bool showPosted(const MessageBoxRequest& request);

    std::atomic<bool> m_closed{false};
    std::atomic<bool> m_silent{false};
    std::mutex m_mutex;
    std::vector<std::shared_ptr<PendingQuestion>> m_pending;
};

// The text a box shows for `text`: CR LF and LF CR pairs and lone CRs become line breaks.
std::string boxText(const std::string& text);

}  // namespace kestrova
