#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace kestrova {

enum class MessageIcon { Error, Warning, Information };
enum class QuestionButtons { YesNo, OkCancel };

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
    std::vector<Message> messages() const;
    std::vector<std::string> questions() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<Message> m_messages;
    std::vector<std::string> m_questions;
    std::deque<bool> m_answers;
};

}  // namespace kestrova
