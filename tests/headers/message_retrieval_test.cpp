/*
 * Runs RetrieveMessage against a scripted connection and a user interface that records the
 * messages shown. Each test queues the server's lines or errors, requests a message by number,
 * then compares the outcome, the text collected and what the user was told. A refusal by the
 * server shows nothing, while a connection error keeps the text read so far and is shown once
 * unless it is marked silent.
 */
#include "headers/message_retrieval.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/user_interface.h"
#include "support/fake_line_connection.h"

namespace kestrova {
namespace {

using test::FakeLineConnection;
constexpr std::chrono::milliseconds kTimeout{60000};

class RetrieveMessageTest : public ::testing::Test {
  protected:
    // Returns the texts shown so far and checks on the way that each came with the error icon and
    // caption, so a test that compares the texts covers those as well.
    std::vector<std::string> shownTexts() const {
        std::vector<std::string> texts;
        for (const auto& message : ui.messages()) {
            // EXPECT is required here: a fatal ASSERT only compiles in a function that returns
            // void.
            EXPECT_EQ(message.icon, MessageIcon::Error);
            EXPECT_EQ(message.caption, "Error");
            texts.push_back(message.text);
        }
        return texts;
    }

    FakeLineConnection connection;
    ScriptedUserInterface ui;
};

TEST_F(RetrieveMessageTest, WholeMessage) {
    connection.addLine("+OK 42 octets");
    // addMultiLine takes the body as the reader should see it, stuffs the dots and adds the
    // terminator. The "." in the list is therefore body text, and the expected result ends in two
    // "." lines: that one and the terminator.
    connection.addMultiLine({"Subject: x", "", "body", ".starts with a dot", "."});
    const RetrievedMessage message = RetrieveMessage(connection, 7, kTimeout, &ui);
    EXPECT_EQ(message.outcome, RetrieveOutcome::Complete);
    EXPECT_EQ(message.text, "Subject: x\r\n\r\nbody\r\n.starts with a dot\r\n.\r\n.\r\n");
    EXPECT_EQ(connection.written(), std::vector<std::string>{"RETR 7"});
    EXPECT_EQ(connection.pending(), 0u);
    EXPECT_TRUE(shownTexts().empty());
    // Each read must be given the full timeout, not what is left of it after earlier reads.
    for (const auto timeout : connection.readTimeouts()) {
        EXPECT_EQ(timeout, kTimeout);
    }
}

TEST_F(RetrieveMessageTest, DotStuffingUndoneAsOnTheWire) {
    // addLines queues the lines unchanged, so the stuffing and the final "." are written out. One
    // leading dot is removed from a line, even from ".y", which becomes "y"; " ." starts with a
    // blank and stays. The terminator is kept in the text.
    connection.addLines({"+OK", "..", "...", "..x", ".y", " .", "."});
    const RetrievedMessage message = RetrieveMessage(connection, 1, kTimeout, &ui);
    EXPECT_EQ(message.outcome, RetrieveOutcome::Complete);
    EXPECT_EQ(message.text, ".\r\n..\r\n.x\r\ny\r\n .\r\n.\r\n");
}

TEST_F(RetrieveMessageTest, StatusLineVariants) {
    struct Case {
        const char* name;
        const char* reply;
        RetrieveOutcome outcome;
    };
    // A blank before "+OK" is accepted, but the letters must be upper case. Anything else, an
    // empty line included, is a refusal with no text.
    const std::vector<Case> cases = {
        {"bare +OK", "+OK", RetrieveOutcome::Complete},
        {"leading blank", " +OK message follows", RetrieveOutcome::Complete},
        {"error", "-ERR no such message", RetrieveOutcome::Refused},
        {"lower case", "+ok", RetrieveOutcome::Refused},
        {"empty line", "", RetrieveOutcome::Refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new connection for each case, so that body lines left over after a refusal cannot be
        // taken for the next reply.
        FakeLineConnection server;
        server.addLine(c.reply);
        server.addMultiLine({"a"});
        const RetrievedMessage message = RetrieveMessage(server, 1, kTimeout, &ui);
        EXPECT_EQ(message.outcome, c.outcome);
        EXPECT_EQ(message.text, c.outcome == RetrieveOutcome::Complete ? "a\r\n.\r\n" : "");
    }
    EXPECT_TRUE(shownTexts().empty());
}

TEST_F(RetrieveMessageTest, DroppedInTheMiddleKeepsWhatWasRead) {
    connection.addLine("+OK");
    // No terminator is queued: once the lines run out, the fake reports the connection as closed.
    connection.addLines({"Subject: x", "", "first"});
    const RetrievedMessage message = RetrieveMessage(connection, 12, kTimeout, &ui);
    EXPECT_EQ(message.outcome, RetrieveOutcome::ConnectionError);
    EXPECT_EQ(message.status.error, LineError::Closed);
    EXPECT_EQ(message.text, "Subject: x\r\n\r\nfirst\r\n");
    // The parts are joined by LF CR, in that order, and the id is the message number passed in.
    EXPECT_EQ(shownTexts(), std::vector<std::string>{
                                "Can't download message.\n\rMessage Id: 12\n\rConnection closed."});
}

TEST_F(RetrieveMessageTest, ConnectionFailures) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; each one sets up
        // the connection it is handed.
        void (*script)(FakeLineConnection&);
        LineError error;
    };
    const std::vector<Case> cases = {
        {"dropped before the reply", [](FakeLineConnection&) {}, LineError::Closed},
        {"time-out in the body",
         [](FakeLineConnection& c) {
             c.addLines({"+OK", "line"});
             c.addReadError({LineError::TimedOut, "Read timed out.", false});
         },
         LineError::TimedOut},
        {"line too long",
         [](FakeLineConnection& c) {
             c.addLine("+OK");
             c.addLine(std::string(LineConnection::kMaxLineLength + 1, 'x'));
         },
         LineError::TooLong},
        {"write refused",
         [](FakeLineConnection& c) {
             // With 0 writes allowed, the RETR command itself fails, before any reply is read.
             c.failWritesAfter(0, {LineError::Failed, "Broken pipe.", false});
         },
         LineError::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLineConnection server;
        c.script(server);
        // The user interface is shared by the cases, so it is emptied to let the count of one
        // below hold for each.
        ui.clear();
        const RetrievedMessage message = RetrieveMessage(server, 3, kTimeout, &ui);
        EXPECT_EQ(message.outcome, RetrieveOutcome::ConnectionError);
        EXPECT_EQ(message.status.error, c.error);
        const auto shown = shownTexts();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0], "Can't download message.\n\rMessage Id: 3\n\r" + message.status.text);
    }
}

TEST_F(RetrieveMessageTest, SilentErrorIsNotShown) {
    connection.addLine("+OK");
    // The last member marks the error as silent: the outcome is still ConnectionError, but no
    // message appears.
    connection.addReadError({LineError::Failed, "Stopped.", true});
    const RetrievedMessage message = RetrieveMessage(connection, 5, kTimeout, &ui);
    EXPECT_EQ(message.outcome, RetrieveOutcome::ConnectionError);
    EXPECT_TRUE(shownTexts().empty());
    // The user interface may be left out; a failure is then reported through the result alone.
    EXPECT_EQ(RetrieveMessage(connection, 5, kTimeout).outcome, RetrieveOutcome::ConnectionError);
}

}  // namespace
}  // namespace kestrova
