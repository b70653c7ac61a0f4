/*
 * Wires the shared lists of a mail check to one data directory, one options object and one
 * scripted user interface, then hands the whole set to `lists`. The clock goes in as a lambda that
 * reads `now` when it is called, so a test moves the time by assigning `now`. The log helpers turn
 * the queued incoming entries into plain strings that a test can compare.
 */
#include "support/incoming_lists_fixture.h"

namespace kestrova::test {

// Members are built in the header's order, not this list's; `lists` is declared last because it is
// given the others.
IncomingListsFixture::IncomingListsFixture()
    : sites(browser, data.dir(), options, ui),
      logs(data.dir(), options),
      quarantineContext{quarantine, quarantineView, blockList, data.dir(), options,
                        accounts,   logs,           ui,        random},
      candidates(data.path("Candidates.dat"), options, ui, [this] { return now; }),
      sentList(data.path("SentAddress.dat"), options, ui, [this] { return now; }),
      lists{keys,
            known,
            welcomeRules,
            sites,
            logs,
            quarantineContext,
            candidates,
            sentList,
            modes,
            [this](int index) {
                ++disableChallengesCalls;
                accounts.at(static_cast<std::size_t>(index)).EnableCR = false;
            },
            [this] { return now; }} {
    TypeAccountRecord& account = accounts[0];
    account.Name = "Test";
    account.AccountId = "0001";
    account.FromAddress = "me@home.example";
    account.POP3ServerAddress = "127.0.0.1";
    account.POP3ServerTimeout = 1;
    modes.FilteringActive = true;
    lists.deliveryErrors = &deliveryErrors;
}

IncomingListsFixture::~IncomingListsFixture() = default;

std::vector<std::string> IncomingListsFixture::incomingLogTexts() const {
    std::vector<std::string> texts;
    for (const MailLogEntry& entry : logs.incoming().queued()) {
        texts.push_back(entry.text);
    }
    return texts;
}

std::vector<std::string> IncomingListsFixture::incomingLogLines(const std::string& prefix) const {
    std::vector<std::string> lines;
    // The strings belong to a temporary vector that lives as long as the loop, so they may be
    // moved from.
    for (std::string& text : incomingLogTexts()) {
        if (text.starts_with(prefix)) {
            lines.push_back(std::move(text));
        }
    }
    return lines;
}

}  // namespace kestrova::test
