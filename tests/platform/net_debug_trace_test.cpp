/*
 * Replays whole POP3 and SMTP login dialogues through maskSentLine() and maskReceivedLine() and
 * compares each result with the text that may be written to the trace. One flag per dialogue is
 * handed to both functions and links the calls: it tells whether an AUTH exchange is still
 * running, which decides if a line that looks harmless by itself must be hidden. The lines
 * therefore have to be fed in the order in which they were exchanged.
 */
#include "platform/net_debug_trace.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrova {
namespace {

// One exchange as the trace sees it, line by line, with what may be written for each.
struct Step {
    bool sent;  // false: received from the server
    const char* line;
    // Masking keeps the command and whatever is not secret, so the trace still shows the step: an
    // APOP line keeps its name and loses its digest. PASS without an argument has nothing to hide
    // and stays as it is.
    const char* traced;
};

struct Exchange {
    const char* name;
    std::vector<Step> steps;
};

TEST(DebugTraceMasking, CredentialsNeverReachTheTrace) {
    const std::vector<Exchange> exchanges = {
        {"USER and PASS",
         {{true, "USER bob", "USER bob"},
          {false, "+OK", "+OK"},
          {true, "PASS secret", "PASS ****"},
          {true, "pass two words", "pass ****"},
          {true, "PASS", "PASS"},
          {false, "+OK maildrop ready", "+OK maildrop ready"}}},
        {"APOP keeps the name, hides the digest",
         {{true, "APOP bob c4c9334bac560ecc979e58001b3e22fb", "APOP bob ****"},
          {true, "apop lonely", "apop ****"},
          {false, "+OK", "+OK"}}},
        {"POP3 AUTH with continuations",
         {{true, "AUTH PLAIN", "AUTH PLAIN"},
          {false, "+ ", "+ ****"},
          {true, "AGJvYgBzZWNyZXQ=", "****"},
          {false, "+OK logged in", "+OK logged in"},
          {true, "STAT", "STAT"}}},
        {"AUTH with an initial response",
         {{true, "AUTH PLAIN AGJvYgBzZWNyZXQ=", "AUTH PLAIN ****"},
          {false, "-ERR authentication failed", "-ERR authentication failed"},
          {true, "QUIT", "QUIT"}}},
        {"SMTP AUTH LOGIN",
         {{true, "AUTH LOGIN", "AUTH LOGIN"},
          {false, "334 VXNlcm5hbWU6", "334 ****"},
          {true, "Ym9i", "****"},
          {false, "334 UGFzc3dvcmQ6", "334 ****"},
          {true, "c2VjcmV0", "****"},
          {false, "235 2.7.0 Authentication successful", "235 2.7.0 Authentication successful"},
          {true, "MAIL FROM:<bob@example.org>", "MAIL FROM:<bob@example.org>"}}},
        {"a bare AUTH asks for the mechanisms and opens nothing",
         {{true, "AUTH", "AUTH"},
          {false, "+OK", "+OK"},
          {false, "PLAIN", "PLAIN"},
          {true, "USER bob", "USER bob"}}},
        {"SMTP refusal ends the exchange",
         {{true, "auth login", "auth login"},
          {false, "334 VXNlcm5hbWU6", "334 ****"},
          {true, "*", "****"},
          {false, "501 5.7.0 Authentication aborted", "501 5.7.0 Authentication aborted"},
          {true, "QUIT", "QUIT"}}},
    };
    for (const Exchange& exchange : exchanges) {
        SCOPED_TRACE(exchange.name);
        // Starts closed for each dialogue, so that one left open cannot mask the first line of the
        // next. In the SMTP LOGIN case it has to survive two 334 prompts and their answers and end
        // with the 235 reply, or MAIL FROM would be masked too.
        bool authOpen = false;
        for (const Step& step : exchange.steps) {
            SCOPED_TRACE(step.line);
            std::string traced = step.sent ? maskSentLine(step.line, authOpen)
                                           : maskReceivedLine(step.line, authOpen);
            EXPECT_EQ(traced, step.traced);
        }
    }
}

}  // namespace
}  // namespace kestrova
