/*
 * Two ways to run without a window. The headless one writes messages and questions to stderr and
 * turns questions down at once. The scripted one records what it is asked under m_mutex and
 * answers from queues filled beforehand. A review script runs on its own thread, guarded by a
 * second mutex, so waiting for that thread never blocks the recorders.
 */
#include "platform/user_interface.h"

#include <cstdio>

namespace kestrova {

void HeadlessUserInterface::showMessage(MessageIcon /*icon*/, const std::string& text,
                                        const std::string& caption) {
    // One write per message so that lines from several threads do not interleave.
    const std::string line = caption + ": " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

bool HeadlessUserInterface::askQuestion(const std::string& text, const std::string& caption,
                                        QuestionButtons buttons) {
    // The printed answer has to agree with the false returned below: "No" for YesNo, "Cancel" for
    // OkCancel.
    const std::string line = caption + ": " + text + " -> " +
                             (buttons == QuestionButtons::YesNo ? "No" : "Cancel") + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return false;
}

ScriptedUserInterface::~ScriptedUserInterface() {
    // Destroying a std::thread that is still joinable terminates the program. The destructor
    // therefore blocks until the script has returned.
    joinReviewScript();
}

void ScriptedUserInterface::setReviewScript(std::function<void(ReviewExchange&)> script) {
    std::lock_guard lock(m_mutex);
    m_reviewScript = std::move(script);
}

bool ScriptedUserInterface::openReview(std::shared_ptr<ReviewExchange> review) {
    std::function<void(ReviewExchange&)> script;
    {
        std::lock_guard lock(m_mutex);
        m_reviewsOpened.push_back({review->accountName, review->bigMessageSizeKb,
                                   review->possibleSpam, review->secondPage});
        // The script is copied so that m_mutex is free before the join and the start below. A
        // running script may call showMessage() or askQuestion(), which take m_mutex, and a join
        // under that lock would then deadlock.
        script = m_reviewScript;
    }
    if (!script) {
        return false;
    }
    std::lock_guard threadLock(m_reviewThreadMutex);
    // Assigning to a joinable std::thread terminates the program, so the earlier script must end
    // first. The script itself must not get here, since a thread cannot join itself.
    if (m_reviewThread.joinable()) {
        m_reviewThread.join();
    }
    // The lambda owns a share of the exchange, which keeps it alive until the script ends even if
    // the caller lets go.
    m_reviewThread = std::thread([script = std::move(script), review] { script(*review); });
    return true;
}

std::vector<ScriptedUserInterface::ReviewOpened> ScriptedUserInterface::reviewsOpened() const {
    std::lock_guard lock(m_mutex);
    return m_reviewsOpened;
}

void ScriptedUserInterface::joinReviewScript() {
    std::lock_guard threadLock(m_reviewThreadMutex);
    if (m_reviewThread.joinable()) {
        m_reviewThread.join();
    }
}

void ScriptedUserInterface::showMessage(MessageIcon icon, const std::string& text,
                                        const std::string& caption) {
    std::lock_guard lock(m_mutex);
    m_messages.push_back({icon, text, caption});
}

bool ScriptedUserInterface::askQuestion(const std::string& text, const std::string& /*caption*/,
                                        QuestionButtons /*buttons*/) {
    std::lock_guard lock(m_mutex);
    // Recorded before the queue is looked at, so unanswered questions are listed too. With one
    // queued true, two questions get true, then false.
    m_questions.push_back(text);
    if (m_answers.empty()) {
        return false;
    }
    const bool answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

void ScriptedUserInterface::setNextAnswers(std::vector<bool> answers) {
    std::lock_guard lock(m_mutex);
    m_answers.assign(answers.begin(), answers.end());
}

std::vector<ScriptedUserInterface::Message> ScriptedUserInterface::messages() const {
    std::lock_guard lock(m_mutex);
    return m_messages;
}

std::vector<std::string> ScriptedUserInterface::questions() const {
    std::lock_guard lock(m_mutex);
    return m_questions;
}

// Queued answers go as well, so fill them after this call. The review script and its thread stay.
void ScriptedUserInterface::clear() {
    std::lock_guard lock(m_mutex);
    m_messages.clear();
    m_questions.clear();
    m_answers.clear();
    m_keyChoices.clear();
    m_keyChoiceRequests.clear();
    m_newAddresseeAnswers.clear();
    m_newAddresseeQuestions.clear();
    m_progress.clear();
    m_cancelled.clear();
    m_reviewsOpened.clear();
}

}  // namespace kestrova
