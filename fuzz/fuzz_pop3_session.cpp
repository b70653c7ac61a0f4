// A whole POP3 proxy session over scripted connections: the input's lines are the
// mail client's commands (a line beginning with "C") and the real server's answers (any
// other line; "T" makes that read time out), each without its first character. The
// session serves the client until its script runs out, with the real mailbox filter
// over empty lists in a fresh data directory, or in sleep mode.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "pop3/fake_pop3_link.h"
#include "pop3/pop3_context.h"
#include "pop3/pop3_session.h"
#include "support/incoming_lists_fixture.h"

namespace kestrova::fuzz {
namespace {

// More commands than any input of the size fuzzed holds: a session that stops reading
// its client would otherwise loop here for ever.
constexpr int kMaxCommands = 100000;

void runSession(unsigned flags, std::string_view script) {
    test::IncomingListsFixture fixture;
    fixture.modes.SleepMode = (flags & 1u) != 0;
    TypeAccountRecord& account = fixture.accounts[0];
    account.POP3ServerAddress = "pop.example";
    account.POP3ServerPort = 110;
    account.POP3Security = (flags & 2u) != 0 ? Security::StartTls : Security::None;
    account.EnableCR = (flags & 4u) != 0;
    fixture.options.incoming.EnableSafeDelete = (flags & 8u) != 0;

    auto client = std::make_shared<test::FakePeer>();
    auto server = std::make_shared<test::FakePeer>();
    std::vector<std::string> clientLines;
    for (std::string_view line : splitLines(script)) {
        if (line.empty()) {
            continue;
        }
        const std::string text(line.substr(1));
        if (line.front() == 'C') {
            client->lines.addLine(text);
            clientLines.push_back(text);
        } else if (line.front() == 'T') {
            server->lines.addReadError({LineError::TimedOut, "Timed out.", false});
        } else {
            server->lines.addLine(text);
        }
    }

    Pop3Context context(fixture.accounts, fixture.options, fixture.ui);
    context.lists = &fixture.lists;
    context.connector = [server](const Pop3ConnectRequest&) -> Pop3ConnectOutcome {
        return {std::make_unique<test::FakePop3Link>(server), {}};
    };
    context.openFile = [](const std::filesystem::path&) { return true; };
    Pop3Session session(context, std::make_unique<test::FakePop3Link>(client), 0);
    if (session.OnConnect()) {
        for (int commands = 0; session.clientConnected(); ++commands) {
            require(commands < kMaxCommands, "the session goes on reading its client");
            session.OnExecute();
        }
    }
    session.OnDisconnect();
    // Only the client's own QUIT reaches the server: QUIT commits the deletions sent.
    const auto quits = [](const auto& lines) {
        return std::count_if(lines.begin(), lines.end(), [](std::string_view line) {
            return line.size() >= 4 && (line[0] | 0x20) == 'q' && (line[1] | 0x20) == 'u' &&
                   (line[2] | 0x20) == 'i' && (line[3] | 0x20) == 't';
        });
    };
    require(quits(server->written()) <= quits(clientLines), "no QUIT of the session's own");
}

}  // namespace
}  // namespace kestrova::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrova::fuzz;
    const FuzzInput input(data, size);
    runSession(input.selector(), input.rest());
    return 0;
}
