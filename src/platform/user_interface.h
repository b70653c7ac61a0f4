#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/review_exchange.h"

namespace kestrova {

enum class MessageIcon { Error, Warning, Information };
enum class QuestionButtons { YesNo, OkCancel };

// One enabled key offered by the key-choice dialog for a new known addressee.
struct KeyChoiceEntry {
    std::string name;      // the key
    std::string typeName;  // "Permanent" / "Temporary"
    std::string purpose;
    bool spoiled = false;  // shown with the yellow mark instead of the green one
};

// What the key-choice dialog shows: the address, the enabled keys in list order (a
// snapshot: the key list is not locked while the dialog is open) and the start values
// of the "new key" choice, taken from the options.
struct KeyChoiceRequest {
    std::string address;
    std::vector<KeyChoiceEntry> keys;
    int newKeyType = 0;  // 0 permanent, 1 temporary
    int newKeyDays = 30;
    bool searchCaseSensitive = false;
};

enum class KeyChoice { NoKey = 0, NewKey = 1, ExistingKey = 2 };

// A row of the progress window. Rows are told apart by all three parts, so two sessions
// of one account share a row.
struct ProgressRowId {
    std::string accountId;   // the account's AccountId
    char kind = '0';         // '0' POP3 session, '1' SMTP session, '2' challenge sender
    bool challenge = false;  // the challenge flag of the row

    bool operator==(const ProgressRowId&) const = default;
};

struct KeyChoiceAnswer {
    KeyChoice choice = KeyChoice::NoKey;
    int keyType = 0;      // NewKey: 0 permanent, 1 temporary
    int days = 1;         // NewKey: the duration (1 when the field held no number)
    std::string keyName;  // ExistingKey: the chosen key
};

// The only way the core reaches a person. Message boxes raised on session threads
// must not block the caller (the Qt side posts them); questions wait for the answer.
// Implementations: Qt (src/ui), headless (stderr, safe answers), scripted (tests).
class UserInterface {
  public:
    virtual ~UserInterface() = default;

    // Shows a message box with an OK button. Never waits for the user when called
    // from a thread other than the user-interface thread.
    virtual void showMessage(MessageIcon icon, const std::string& text,
                             const std::string& caption) = 0;
    // Asks a question; true for the affirmative answer (Yes or OK).
    virtual bool askQuestion(const std::string& text, const std::string& caption,
                             QuestionButtons buttons) = 0;

    // The modal key-choice dialog for a new known addressee; waits for the answer.
    // Closing it without OK answers NoKey. Without a person (the default) the answer is
    // a new key of the configured generation.
    virtual KeyChoiceAnswer askKeyChoice(const KeyChoiceRequest& request) {
        return {KeyChoice::NewKey, request.newKeyType, request.newKeyDays, {}};
    }

    // The confirmation for a message to an address that is not a known addressee;
    // waits for the answer: 1 add the addressee to the known list, 2 give the message a
    // key without adding him, 3 pass it and learn nothing. Without a person (the
    // default) the answer is 1.
    virtual int askNewAddressee(const std::string& /*address*/) { return 1; }

    // Opens the review of doubtful messages for `review` and returns at once; the caller
    // then polls the exchange until the window has answered. False when no person can
    // answer (no window): the caller answers as "Skip All" does.
    virtual bool openReview(std::shared_ptr<ReviewExchange> /*review*/) { return false; }

    // Shows `text` and `counter` ("i/n" or empty) in the progress row `row`, adding the
    // row when it is not there; removeProgressRow() takes it away. Both are posted without
    // waiting for the user-interface thread. Without a window (the default, headless)
    // they do nothing.
    virtual void setProgressRow(const ProgressRowId& /*row*/, const std::string& /*text*/,
                                const std::string& /*counter*/) {}
    virtual void removeProgressRow(const ProgressRowId& /*row*/) {}
    // True when the user asked to cancel the task of progress row `row` (only a challenge
    // sender's row can be cancelled). Without a window (the default) nothing is cancelled.
    virtual bool isTaskCancelled(const ProgressRowId& /*row*/) { return false; }

    void showError(const std::string& text, const std::string& caption = "Error") {
        showMessage(MessageIcon::Error, text, caption);
    }
    void showInformation(const std::string& text, const std::string& caption = "Information") {
        showMessage(MessageIcon::Information, text, caption);
    }
};

// No person is there: messages go to stderr; questions take the safe answer (No).
class HeadlessUserInterface : public UserInterface {
  public:
    void showMessage(MessageIcon icon, const std::string& text,
                     const std::string& caption) override;
    bool askQuestion(const std::string& text, const std::string& caption,
                     QuestionButtons buttons) override;
};

// For tests: records every message and question; answers questions from a queue
// filled in advance (No when the queue is empty). Safe on any thread.
class ScriptedUserInterface : public UserInterface {
  public:
    ScriptedUserInterface() = default;
    ~ScriptedUserInterface() override;
    ScriptedUserInterface(const ScriptedUserInterface&) = delete;
    ScriptedUserInterface& operator=(const ScriptedUserInterface&) = delete;

    struct Message {
        MessageIcon icon;
        std::string text;
        std::string caption;
    };

    void showMessage(MessageIcon icon, const std::string& text,
                     const std::string& caption) override;
    bool askQuestion(const std::string& text, const std::string& caption,
                     QuestionButtons buttons) override;

    void setNextAnswers(std::vector<bool> answers);
    // Answers the key-choice dialog from this queue; when it is empty, as headless does.
    void setNextKeyChoices(std::vector<KeyChoiceAnswer> answers) {
        std::lock_guard lock(m_mutex);
        m_keyChoices.assign(answers.begin(), answers.end());
    }
    KeyChoiceAnswer askKeyChoice(const KeyChoiceRequest& request) override {
        std::lock_guard lock(m_mutex);
        m_keyChoiceRequests.push_back(request);
        if (m_keyChoices.empty()) {
            return UserInterface::askKeyChoice(request);
        }
        KeyChoiceAnswer answer = m_keyChoices.front();
        m_keyChoices.pop_front();
        return answer;
    }
    std::vector<KeyChoiceRequest> keyChoiceRequests() const {
        std::lock_guard lock(m_mutex);
        return m_keyChoiceRequests;
    }
    // Answers the new-addressee question from this queue; when it is empty, as headless
    // does (1).
    void setNextNewAddresseeAnswers(std::vector<int> answers) {
        std::lock_guard lock(m_mutex);
        m_newAddresseeAnswers.assign(answers.begin(), answers.end());
    }
    int askNewAddressee(const std::string& address) override {
        std::lock_guard lock(m_mutex);
        m_newAddresseeQuestions.push_back(address);
        if (m_newAddresseeAnswers.empty()) {
            return UserInterface::askNewAddressee(address);
        }
        const int answer = m_newAddresseeAnswers.front();
        m_newAddresseeAnswers.pop_front();
        return answer;
    }
    // The addresses the new-addressee question was asked about, in order.
    std::vector<std::string> newAddresseeQuestions() const {
        std::lock_guard lock(m_mutex);
        return m_newAddresseeQuestions;
    }
    std::vector<Message> messages() const;
    std::vector<std::string> questions() const;
    void clear();

    struct ProgressUpdate {
        ProgressRowId row;
        std::string text;  // empty for a removal
        std::string counter;
        bool removed = false;
    };
    void setProgressRow(const ProgressRowId& row, const std::string& text,
                        const std::string& counter) override {
        std::lock_guard lock(m_mutex);
        m_progress.push_back({row, text, counter, false});
    }
    void removeProgressRow(const ProgressRowId& row) override {
        std::lock_guard lock(m_mutex);
        m_progress.push_back({row, {}, {}, true});
    }
    std::vector<ProgressUpdate> progressUpdates() const {
        std::lock_guard lock(m_mutex);
        return m_progress;
    }

    // What a review was opened with, copied when it was opened.
    struct ReviewOpened {
        std::string accountName;
        int bigMessageSizeKb = 0;
        std::vector<ReviewRow> possibleSpam;
        std::vector<ReviewRow> secondPage;
    };
    // Plays the person at the review window: from now on openReview() answers true and
    // runs `script` on a thread of its own, so the script may wait for the session (a
    // quick view). The script answers by setting the exchange's answer. That thread is
    // joined before the next review starts and by the destructor. An empty script: no
    // window, openReview() answers false again.
    void setReviewScript(std::function<void(ReviewExchange&)> script);
    bool openReview(std::shared_ptr<ReviewExchange> review) override;
    // Every review opened (with a script or not), in order.
    std::vector<ReviewOpened> reviewsOpened() const;
    // Waits for the thread of the last review script, if any.
    void joinReviewScript();
    // The answer isTaskCancelled() gives for `row` from now on.
    void setTaskCancelled(const ProgressRowId& row, bool cancelled) {
        std::lock_guard lock(m_mutex);
        std::erase(m_cancelled, row);
        if (cancelled) {
            m_cancelled.push_back(row);
        }
    }
    bool isTaskCancelled(const ProgressRowId& row) override {
        std::lock_guard lock(m_mutex);
        return std::find(m_cancelled.begin(), m_cancelled.end(), row) != m_cancelled.end();
    }

  private:
    mutable std::mutex m_mutex;
    std::vector<Message> m_messages;
    std::vector<std::string> m_questions;
    std::deque<bool> m_answers;
    std::deque<KeyChoiceAnswer> m_keyChoices;
    std::vector<KeyChoiceRequest> m_keyChoiceRequests;
    std::deque<int> m_newAddresseeAnswers;
    std::vector<std::string> m_newAddresseeQuestions;
    std::vector<ProgressUpdate> m_progress;
    std::vector<ProgressRowId> m_cancelled;
    std::function<void(ReviewExchange&)> m_reviewScript;
    std::vector<ReviewOpened> m_reviewsOpened;
    std::mutex m_reviewThreadMutex;  // joining and starting the script thread
    std::thread m_reviewThread;
};

}  // namespace kestrova
