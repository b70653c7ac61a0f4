#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/accounts.h"
#include "core/modes.h"
#include "core/options.h"
#include "lists/block_list.h"
#include "lists/key_list.h"
#include "lists/known_list.h"
#include "lists/mail_log.h"
#include "lists/site_registration.h"
#include "lists/welcome_rule_list.h"
#include "platform/browser_history.h"
#include "platform/random_source.h"
#include "platform/user_interface.h"
#include "pop3/candidates_store.h"
#include "pop3/delivery_error_signatures.h"
#include "pop3/incoming_lists.h"
#include "pop3/quarantine_store.h"
#include "pop3/quarantine_view.h"
#include "pop3/sent_list.h"
#include "support/temp_data_dir.h"

namespace kestrova::test {

// A browser history with the visits a test gives it.
class FixedBrowserHistory final : public BrowserHistory {
  public:
    bool open() override { return true; }
    std::optional<std::vector<BrowserVisit>> readVisits(DayNumber /*notBefore*/) override {
        return visits;
    }
    std::vector<BrowserVisit> visits;
};

// Every shared list a mail check uses, empty, in a fresh data directory, with account 0
// ("Test", AccountId "0001", FromAddress "me@home.example") and a scripted bridge. The
// clock is `now` (a day number the test may move); the options are the defaults.
// Lists are not loaded from files: tests fill them directly.
class IncomingListsFixture {
  public:
    IncomingListsFixture();
    ~IncomingListsFixture();
    IncomingListsFixture(const IncomingListsFixture&) = delete;
    IncomingListsFixture& operator=(const IncomingListsFixture&) = delete;

    // The incoming log entries queued so far, texts only, oldest first.
    std::vector<std::string> incomingLogTexts() const;
    // Entries whose text starts with `prefix`.
    std::vector<std::string> incomingLogLines(const std::string& prefix) const;

    TempDataDir data;
    Options options;
    AccountTable accounts;
    ScriptedUserInterface ui;
    SystemRandomSource random;
    ModeState modes;
    DayNumber now = 46000.5;  // 2025-12-09 12:00
    int disableChallengesCalls = 0;

    KeyList keys;
    KnownList known;
    WelcomeRuleList welcomeRules;
    BlockList blockList;
    FixedBrowserHistory browser;
    SiteRegistration sites;
    MailLogs logs;
    QuarantineList quarantine;
    QuarantineView quarantineView;
    QuarantineContext quarantineContext;
    CandidatesStore candidates;
    SentList sentList;
    DeliveryErrorSignatures deliveryErrors;  // empty until a test loads some
    IncomingLists lists;
};

}  // namespace kestrova::test
