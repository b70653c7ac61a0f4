#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/texts.h"
#include "lists/welcome_expression.h"
#include "lists/welcome_rule_list.h"
#include "program_rig.h"

namespace kestrova::security {
namespace {

using ::testing::StartsWith;

std::string repeated(const std::string& unit, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += unit;
    }
    return text;
}

// Expressions a rule author may write in good faith, each against the subject that makes
// it explode: exponential backtracking, and a repetition so long that its backtracking
// frames would exhaust a stack.
struct Hostile {
    const char* name;
    std::string pattern;
    std::string subject;
};

std::vector<Hostile> hostileCases() {
    return {
        {"nested quantifier", "(a+)+$", repeated("a", 32) + "!"},
        {"overlapping alternation", "(a|a)+$", repeated("a", 40) + "!"},
        {"repeated group inside a repetition", "((?:a|b)*)*$", repeated("a", 32) + "!"},
        {"very long repetition of a capturing group", "(?:(a)|b)*x", repeated("a", 100000) + "x!"},
        {"words with optional blanks", "(\\w+\\s?)*$", repeated("word ", 40) + "!"},
    };
}

TEST(WelcomeLimits, AHostileSubjectEndsTheMatchWithTheLimit) {
    for (const Hostile& c : hostileCases()) {
        SCOPED_TRACE(c.name);
        const WelcomeExpression expression(c.pattern, true);
        ASSERT_TRUE(expression.valid());
        EXPECT_EQ(expression.match(c.subject, true), WelcomeExpression::Result::LimitHit);
        EXPECT_EQ(expression.match(c.subject, false), WelcomeExpression::Result::LimitHit);
    }
}

// In a real check: the hostile rule is skipped with a log line naming it, the later rule
// still decides the message (it reaches the client), and the check ends.
TEST(WelcomeLimits, TheCheckSkipsTheRuleLogsItAndStillDecides) {
    for (const Hostile& c : hostileCases()) {
        SCOPED_TRACE(c.name);
        ProgramRig rig;
        rig.pop3().addMessage(
            "From: Pass-Me <stranger@example.net>\r\nTo: me@home.example\r\n"
            "Subject: " +
                c.subject + "\r\n\r\nbody\r\n",
            "uid-hostile");
        Program& program = rig.start();
        AWelcomeRule hostile;
        hostile.RuleName = "hostile";
        hostile.WhereSearch = kWelcomeSubject;
        hostile.SearchString = "Y" + c.pattern;
        AWelcomeRule plain;
        plain.RuleName = "pass me";
        plain.WhereSearch = kWelcomeFrom;
        plain.SearchString = "NPass-Me";
        program.welcomeRules().assign({hostile, plain});

        auto client = rig.client(rig.pop3Local());
        ASSERT_TRUE(client);
        EXPECT_EQ(command(*client, "USER user"), "+OK");
        // The reply comes after the check: its read's time-out is the watchdog.
        EXPECT_THAT(command(*client, "PASS secret"), StartsWith("+OK"));
        EXPECT_THAT(command(*client, "STAT"), StartsWith("+OK 1 "));
        EXPECT_THAT(command(*client, "QUIT"), StartsWith("+OK"));
        client.reset();
        EXPECT_EQ(rig.stop(), 0);

        const std::string log = readAll(rig.dir().file("IncomingMail.log"));
        const std::string line = std::string(texts::log::kWelcomeRuleMatchLimit) + "hostile";
        EXPECT_NE(log.find(line), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace kestrova::security
