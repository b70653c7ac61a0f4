#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/review_exchange.h"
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

// The review window as the bridge reaches it (the review window owns the widgets).
class ReviewPresenter {
  public:
    virtual ~ReviewPresenter() = default;
    // On the user-interface thread: shows the review of `review` (a session waits for it).
    virtual void present(std::shared_ptr<ReviewExchange> review) = 0;
    // On the user-interface thread: the program is stopping; an open review closes
    // without an answer.
    virtual void abandon() = 0;
};

// The progress window as the bridge reaches it; every call on the user-interface thread.
class ProgressPresenter {
  public:
    virtual ~ProgressPresenter() = default;
    virtual void setRow(const ProgressRowId& row, const std::string& text,
                        const std::string& counter) = 0;
    virtual void removeRow(const ProgressRowId& row) = 0;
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
// The key-choice dialog and the new-addressee question wait like questions (after close()
// they take the base class's answer); one such dialog is shown at a time, also when a
// session asks while the user-interface thread shows its own. The review and the progress
// rows go to the presenters set by the run (without them, the base class's behaviour).
class QtUserInterface : public QObject, public UserInterface {
    Q_OBJECT

  public:
    explicit QtUserInterface(QObject* parent = nullptr);
    ~QtUserInterface() override;

    void showMessage(MessageIcon icon, const std::string& text,
                     const std::string& caption) override;
    bool askQuestion(const std::string& text, const std::string& caption,
                     QuestionButtons buttons) override;

    KeyChoiceAnswer askKeyChoice(const KeyChoiceRequest& request) override;
    int askNewAddressee(const std::string& address) override;
    bool openReview(std::shared_ptr<ReviewExchange> review) override;

    // Progress rows: posted to the presenter without waiting. isTaskCancelled answers on
    // the calling thread: true once the user cancelled the row (cancelTask) while its task
    // ran, until the task removes the row.
    void setProgressRow(const ProgressRowId& row, const std::string& text,
                        const std::string& counter) override;
    void removeProgressRow(const ProgressRowId& row) override;
    bool isTaskCancelled(const ProgressRowId& row) override;
    // The user pressed "Cancel task" on `row` (user-interface thread).
    void cancelTask(const ProgressRowId& row);

    // Set on the user-interface thread by the run that creates the windows; null: none.
    void setReviewPresenter(ReviewPresenter* presenter) { m_reviewPresenter = presenter; }
    void setProgressPresenter(ProgressPresenter* presenter) { m_progressPresenter = presenter; }

    // No more boxes for other threads (the program is stopping); releases their waiting
    // questions with No.
    void close();
    bool closed() const { return m_closed; }
    // No more boxes at all, also for the user-interface thread (the run was told to end by
    // a signal and no person may be there): as close(), and messages of this thread go to
    // stderr, its questions take the safe answer (No).
    void silence();

    // A question or dialog another thread waits for (defined in the source file).
    struct PendingQuestion;

  protected:
    // Shows one box modally on the user-interface thread; true for the affirmative
    // answer (Yes or OK; always true for a message). Tests replace it to answer boxes.
    virtual bool showBox(const MessageBoxRequest& request);
    // The two dialogs, shown modally on the user-interface thread (tests replace them).
    virtual KeyChoiceAnswer showKeyChoiceDialog(const KeyChoiceRequest& request);
    virtual int showNewAddresseeDialog(const std::string& address);

  private:
    bool onUiThread() const;
    // Shows a box another thread asked for, on the user-interface thread; after close()
    // a message goes to stderr instead and a question is answered No.
    bool showPosted(const MessageBoxRequest& request);

    // Runs `show` on the user-interface thread while the calling thread waits, one dialog
    // at a time; `safe` when the bridge is closed before or while it waits.
    template <typename Answer>
    Answer waitForDialog(std::function<Answer()> show, Answer safe);
    bool m_dialogOpen = false;  // user-interface thread only

    ReviewPresenter* m_reviewPresenter = nullptr;
    ProgressPresenter* m_progressPresenter = nullptr;
    std::mutex m_cancelMutex;
    std::vector<ProgressRowId> m_liveRows;  // set and not removed yet
    std::vector<ProgressRowId> m_cancelledRows;

    std::atomic<bool> m_closed{false};
    std::atomic<bool> m_silent{false};
    std::mutex m_mutex;
    std::vector<std::shared_ptr<PendingQuestion>> m_pending;
};

// The text a box shows for `text`: CR LF and LF CR pairs and lone CRs become line breaks.
std::string boxText(const std::string& text);

}  // namespace kestrova
