/*
 * Checks two user interfaces that work without anyone at the screen. The headless one writes
 * errors and questions to stderr and answers no, while the scripted one records what it is given
 * and answers from a list set beforehand. Its records may be filled from several threads at once.
 */
#include "platform/user_interface.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace kestrova {
namespace {

TEST(UserInterfaceTest, HeadlessWritesToStderrAndTakesTheSafeAnswer) {
    HeadlessUserInterface ui;
    ::testing::internal::CaptureStderr();
    ui.showError("Can't save options to file Kestrova.ini");
    const bool answer =
        ui.askQuestion("Delete selected messages?", "Confirm", QuestionButtons::YesNo);
    const std::string output = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(answer);
    EXPECT_NE(output.find("Error: Can't save options to file Kestrova.ini\n"), std::string::npos);
    EXPECT_NE(output.find("Delete selected messages?"), std::string::npos);
}

TEST(UserInterfaceTest, ScriptedAnswersInOrderThenNo) {
    ScriptedUserInterface ui;
    ui.setNextAnswers({true, false, true});
    std::vector<bool> answers;
    // Five questions meet three answers: the last two get false and are recorded all the same.
    for (int i = 0; i < 5; ++i) {
        answers.push_back(
            ui.askQuestion("Q" + std::to_string(i), "Confirm", QuestionButtons::OkCancel));
    }
    EXPECT_EQ(answers, (std::vector<bool>{true, false, true, false, false}));
    EXPECT_EQ(ui.questions(), (std::vector<std::string>{"Q0", "Q1", "Q2", "Q3", "Q4"}));

    ui.showInformation("done");
    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(ui.messages()[0].icon, MessageIcon::Information);
    EXPECT_EQ(ui.messages()[0].caption, "Information");

    ui.setNextAnswers({true});
    // Also drops the answer still waiting, which would otherwise turn the last question into a
    // yes.
    ui.clear();
    EXPECT_TRUE(ui.messages().empty());
    EXPECT_TRUE(ui.questions().empty());
    EXPECT_FALSE(ui.askQuestion("after clear", "Confirm", QuestionButtons::YesNo));
}

TEST(UserInterfaceTest, ScriptedRecordsMessagesFromManyThreads) {
    ScriptedUserInterface ui;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is copied because the loop goes on changing it while the threads run.
        threads.emplace_back([&ui, t] {
            for (int i = 0; i < 100; ++i) {
                ui.showError("session " + std::to_string(t));
            }
        });
    }
    // The threads use ui by reference, so they must end before it is counted or destroyed.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(ui.messages().size(), 400u);
}

}  // namespace
}  // namespace kestrova
