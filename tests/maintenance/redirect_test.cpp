/*
 * Checks how a mail client's account is pointed at the proxy's local ports and later given back
 * its real servers. ClientAccountRedirect proposes field values, checks them, takes a free account
 * slot, tells the client's store to redirect and saves Accounts.ini; the uninstall step goes the
 * other way, matching client accounts to slots by local port. Most tests use a store that records
 * calls instead of changing a client, and a temporary folder for Accounts.ini. The last test runs
 * the whole circle on Thunderbird preference files. A failure at any point must leave the slots
 * and the client as they were.
 */
#include "maintenance/redirect.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/accounts.h"
#include "platform/ini_file.h"
#include "platform/random_source.h"
#include "platform/thunderbird_store.h"
#include "platform/user_interface.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// Makes generated values repeatable: successive calls give 42, 43, 44 and so on, each modulo the
// bound. The bound must not be 0.
class CountingRandom final : public RandomSource {
  public:
    std::uint32_t below(std::uint32_t bound) override { return m_next++ % bound; }

  private:
    std::uint32_t m_next = 42;
};

// A store whose accounts the test sets and whose redirections it records.
class FakeStore final : public MailClientStore {
  public:
    // Holds copies, since the arguments of redirect are references that may be gone by the time a
    // test looks at them.
    struct Call {
        TEmailAccount account;
        ClientServerValues values;
    };

    std::string_view rootName() const override { return "Fake client"; }
    bool hasTimeouts() const override { return timeouts; }
    std::vector<TEmailAccount> listAccounts() override { return accounts; }
    bool redirect(const TEmailAccount& account, const ClientServerValues& values,
                  std::string& error) override {
        // Recorded before the failure check, so the number of calls counts refused attempts as
        // well as accepted ones.
        calls.push_back({account, values});
        if (!failWith.empty()) {
            error = failWith;
            return false;
        }
        return true;
    }

    bool timeouts = true;
    std::vector<TEmailAccount> accounts;
    std::vector<Call> calls;
    // Empty means that redirect succeeds; any other text makes each call fail with that text as
    // its error.
    std::string failWith;
};

// The two time-outs are chosen for their edge cases: 90 seconds is below the client's minimum, and
// 0 stands for none set. The servers differ from those in proxyAccount, so a test can tell which
// of the two records a value came from.
TEmailAccount clientAccount() {
    TEmailAccount account;
    account.kind = ClientKind::OutlookExpress;
    account.location = "00000001";
    account.name = "Home mail";
    account.pop3Server = "pop.example.com";
    account.pop3Port = 995;
    account.pop3Timeout = 90;
    account.smtpServer = "smtp.example.com";
    account.smtpPort = 465;
    account.smtpTimeout = 0;
    account.email = "me@example.com";
    account.pop3Security = Security::Tls;
    account.smtpSecurity = Security::StartTls;
    return account;
}

// The security fields keep their defaults. All accounts made here share one AccountId, so tests
// about distinct ids must compare against a generated one.
TypeAccountRecord proxyAccount(std::string name, int pop3LocalPort, int smtpLocalPort) {
    TypeAccountRecord account;
    account.Name = std::move(name);
    account.POP3LocalPort = pop3LocalPort;
    account.SMTPLocalPort = smtpLocalPort;
    account.POP3ServerAddress = "pop.elsewhere.net";
    account.POP3ServerPort = 110;
    account.SMTPServerAddress = "smtp.elsewhere.net";
    account.SMTPServerPort = 25;
    account.AccountId = "0007";
    return account;
}

// Candidates go up in tens, from 6110 for POP3 and from 6025 for SMTP, and 0 means that none is
// free. A slot's POP3 and SMTP ports both block both searches. In the second case 6110 and 6120
// belong to slots and 6130 is listening, so POP3 gets 6140; 6025 and 6035 are taken too, so SMTP
// gets 6045. The last case lists the whole supply: eleven POP3 ports up to 6210 and eight SMTP
// ports up to 6095.
TEST(RedirectPortsTest, SearchSkipsSlotPortsAndPortsInUse) {
    struct Case {
        std::string_view name;
        std::vector<std::pair<int, int>> slotPorts;  // POP3, SMTP local ports of named slots
        std::set<int> listening;
        int pop3;
        int smtp;
    };
    const std::array<Case, 4> cases{{
        {"nothing taken", {}, {}, 6110, 6025},
        {"6110 and 6120 taken by accounts, 6130 by another program",
         {{6110, 6025}, {6035, 6120}},
         {6130},
         6140,
         6045},
        {"a POP3 port in the SMTP range", {{6025, 6035}}, {6045}, 6110, 6055},
        {"everything taken",
         {},
         {6110, 6120, 6130, 6140, 6150, 6160, 6170, 6180, 6190, 6200, 6210, 6025, 6035, 6045, 6055,
          6065, 6075, 6085, 6095},
         0,
         0},
    }};
    for (const auto& [name, slotPorts, listening, pop3, smtp] : cases) {
        SCOPED_TRACE(name);
        AccountTable table;
        int slot = 0;
        for (const auto& [pop3Port, smtpPort] : slotPorts) {
            table[slot] = proxyAccount("a" + std::to_string(slot), pop3Port, smtpPort);
            ++slot;
        }
        std::set<int> probed;
        // Notes each port it is asked about, so the loop below can tell a port skipped because of
        // the table from one found to be listening.
        const LocalPortProbe probe = [&](int port) {
            probed.insert(port);
            return listening.contains(port);
        };
        EXPECT_EQ(FindFreePop3LocalPort(table, probe), pop3);
        EXPECT_EQ(FindFreeSmtpLocalPort(table, probe), smtp);
        // Ports held by a slot must be ruled out by the table alone, even when the proxy is not
        // running and nothing answers on them.
        for (const auto& [pop3Port, smtpPort] : slotPorts) {
            EXPECT_FALSE(probed.contains(pop3Port));
            EXPECT_FALSE(probed.contains(smtpPort));
        }
    }
}

// The client waits at least 180 seconds, and longer values pass unchanged. The proxy's minutes are
// the seconds divided by 60 and rounded, with halves going to the even number and a minimum of 1:
// 150 is 2.5 and gives 2, 210 is 3.5 and gives 4, 30 is 0.5 and is raised from 0 to 1. An input of
// 0 does not follow this rule and gives 2.
TEST(RedirectTimeoutsTest, ClientSecondsAndProxyMinutes) {
    struct Case {
        int seconds;
        int client;
        int proxyMinutes;
    };
    const std::array<Case, 11> cases{{
        {0, 180, 2},
        {20, 180, 1},
        {30, 180, 1},
        {90, 180, 2},
        {100, 180, 2},
        {150, 180, 2},
        {179, 180, 3},
        {180, 180, 3},
        {210, 210, 4},
        {270, 270, 4},
        {600, 600, 10},
    }};
    for (const auto& [seconds, client, proxyMinutes] : cases) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(RedirectedClientTimeout(seconds), client);
        EXPECT_EQ(ProxyTimeoutMinutes(seconds), proxyMinutes);
    }
}

// Slot 1 is taken and slot 0 is free, so the tests can see that the lowest free slot is used and
// not the one after the last account.
class RedirectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_accounts[1] = proxyAccount("Office", 6110, 6025);
        ASSERT_TRUE(SaveAccounts(m_accounts, m_data.dir(), m_ui));
        // Kept as the reference text for the failure tests, which expect the file to be unchanged
        // byte for byte.
        m_savedIni = m_data.read("Accounts.ini");
        auto store = std::make_unique<FakeStore>();
        // The plain pointer must be taken before the move. From then on the redirect object owns
        // the store, and the pointer is valid only as long as that object lives.
        m_store = store.get();
        m_store->accounts = {clientAccount()};
        std::vector<std::unique_ptr<MailClientStore>> stores;
        stores.push_back(std::move(store));
        m_redirect = std::make_unique<ClientAccountRedirect>(
            m_accounts, m_data.dir(), m_ui, m_random, std::move(stores),
            [this](int port) { return m_listening.contains(port); });
        // Each test starts with no messages, so it can compare the complete list of what was
        // shown.
        m_ui.clear();
    }

    // Proposes with default fields, in which port detection is on, so the result is what the
    // wizard would offer for an untouched form.
    RedirectFields proposed() {
        RedirectFields fields;
        m_redirect->proposeValues(clientAccount(), fields);
        return fields;
    }

    test::TempDataDir m_data;
    ScriptedUserInterface m_ui;
    CountingRandom m_random;
    AccountTable m_accounts;
    std::string m_savedIni;
    // One port held by another program, so a proposal has to pass both the Office account's 6110
    // and this one before it reaches 6130.
    std::set<int> m_listening{6120};
    FakeStore* m_store = nullptr;
    // Declared last so that it is destroyed first, while the account table, the interface and the
    // random source it was given still exist.
    std::unique_ptr<ClientAccountRedirect> m_redirect;
};

TEST_F(RedirectTest, ListsEachStoreUnderItsRoot) {
    const auto groups = m_redirect->listAccounts();
    ASSERT_EQ(groups.size(), 1U);
    EXPECT_EQ(groups[0].rootName, "Fake client");
    EXPECT_TRUE(groups[0].hasTimeouts);
    EXPECT_EQ(groups[0].accounts, std::vector<TEmailAccount>{clientAccount()});
    EXPECT_EQ(m_redirect->freeSlot(), 0);
}

// POP3 passes 6110 (the Office account) and 6120 (listening) and gets 6130; SMTP passes 6025 and
// gets 6035. The client's 90 and 0 seconds both rise to 180.
TEST_F(RedirectTest, ProposesFreePortsLongerTimeoutsAndTheClientsAddress) {
    auto fields = proposed();
    EXPECT_EQ(fields.pop3Port, "6130");
    EXPECT_EQ(fields.smtpPort, "6035");
    EXPECT_EQ(fields.pop3Timeout, "180");
    EXPECT_EQ(fields.smtpTimeout, "180");
    EXPECT_EQ(fields.fromAddress, "me@example.com");

    // With detection off the port fields are emptied, not left at the earlier proposal. An address
    // the user has typed survives a second proposal.
    fields.detectPorts = false;
    fields.fromAddress = "typed@example.com";
    m_redirect->proposeValues(clientAccount(), fields);
    EXPECT_EQ(fields.pop3Port, "");
    EXPECT_EQ(fields.smtpPort, "");
    EXPECT_EQ(fields.fromAddress, "typed@example.com");
}

// Challenge/Response depends on a From Address, and both ways of losing that link are checked.
// Leaving the field empty is allowed but switches the option off. A malformed address holds the
// user on the page and leaves the option as it was, since it may still be corrected.
TEST_F(RedirectTest, FromAddressAndChallengeChecksOfStepThree) {
    struct Case {
        std::string_view name;
        std::string fromAddress;
        bool leaves;
        bool enableCRAfterLeaving;
        std::vector<std::string> messages;
    };
    const std::array<Case, 3> cases{{
        {"an address with a name", "Me <me@example.com>", true, true, {}},
        {"empty", "", true, false, {}},
        {"no address in it", "me at example", false, true, {"Bad format of From Address"}},
    }};
    for (const auto& [name, fromAddress, leaves, enableCRAfterLeaving, messages] : cases) {
        SCOPED_TRACE(name);
        m_ui.clear();
        RedirectFields fields;
        fields.fromAddress = fromAddress;
        fields.enableCR = true;
        EXPECT_EQ(m_redirect->leaveFromAddress(fields), leaves);
        EXPECT_EQ(fields.enableCR, enableCRAfterLeaving);
        std::vector<std::string> shown;
        for (const auto& message : m_ui.messages()) {
            shown.push_back(message.text);
        }
        EXPECT_EQ(shown, messages);
    }

    RedirectFields fields;
    m_ui.clear();
    // Switching on without an address is refused with a message. The message count is compared
    // again at the end, to show that neither switching on with an address nor switching off adds
    // another.
    m_redirect->setEnableCR(fields, true);
    EXPECT_FALSE(fields.enableCR);
    ASSERT_EQ(m_ui.messages().size(), 1U);
    EXPECT_EQ(m_ui.messages()[0].text,
              "In order to enable \"Challenge/Response\" system\r\nyou should fill \"From "
              "Address\" field");
    fields.fromAddress = "me@example.com";
    m_redirect->setEnableCR(fields, true);
    EXPECT_TRUE(fields.enableCR);
    m_redirect->setEnableCR(fields, false);
    EXPECT_FALSE(fields.enableCR);
    EXPECT_EQ(m_ui.messages().size(), 1U);
}

TEST_F(RedirectTest, FinishFillsTheLowestFreeSlotAndSavesIt) {
    auto fields = proposed();
    fields.fromName = "Me";
    fields.sendCount = "25";
    // Not a number, so the saved pause falls back to 1 instead of making the fields invalid.
    fields.sendPause = "x";
    fields.enableCR = true;
    ASSERT_EQ(m_redirect->finish(clientAccount(), fields, false),
              ClientAccountRedirect::FinishResult::Done);

    ASSERT_EQ(m_store->calls.size(), 1U);
    const auto& values = m_store->calls[0].values;
    EXPECT_EQ(values.pop3Server, "127.0.0.1");
    EXPECT_EQ(values.pop3Port, 6130);
    EXPECT_EQ(values.pop3Timeout, 180);
    EXPECT_EQ(values.smtpServer, "127.0.0.1");
    EXPECT_EQ(values.smtpPort, 6035);
    EXPECT_EQ(values.smtpTimeout, 180);
    // The client talks to the proxy on the same machine without encryption. Its own TLS and
    // StartTls settings move to the proxy's account, which makes the connection to the real
    // server.
    EXPECT_EQ(values.pop3Security, Security::None);
    EXPECT_EQ(values.smtpSecurity, Security::None);

    TypeAccountRecord expected;
    expected.Name = "Home mail";
    expected.POP3LocalPort = 6130;
    expected.POP3ServerAddress = "pop.example.com";
    expected.POP3ServerPort = 995;
    // Derived from the client's original time-outs, not from the 180 in the fields: 90 seconds
    // rounds to 2 minutes and 0 gives 2, whereas 180 would give 3.
    expected.POP3ServerTimeout = 2;
    expected.SMTPLocalPort = 6035;
    expected.SMTPServerAddress = "smtp.example.com";
    expected.SMTPServerPort = 465;
    expected.SMTPServerTimeout = 2;
    // Generated by finish, so it is copied here to let the whole record be compared. Its length
    // and its difference from slot 1 are checked separately.
    expected.AccountId = m_accounts[0].AccountId;
    expected.FromName = "Me";
    expected.FromAddress = "me@example.com";
    expected.EnableCR = true;
    expected.MaxSendCount = 25;
    expected.SendPause = 1;
    expected.QuarantineMaxSize = 100;
    expected.POP3Security = Security::Tls;
    expected.SMTPSecurity = Security::StartTls;
    EXPECT_EQ(m_accounts[0], expected);
    EXPECT_EQ(m_accounts[0].AccountId.size(), 4U);
    EXPECT_NE(m_accounts[0].AccountId, m_accounts[1].AccountId);

    // Reading the file back shows that the new slot was saved in full and that the other account
    // is still there.
    AccountTable loaded;
    ASSERT_TRUE(LoadAccounts(loaded, m_data.dir(), m_ui, m_random));
    EXPECT_EQ(loaded[0], expected);
    EXPECT_EQ(loaded[1].Name, "Office");

    const auto messages = m_ui.messages();
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0].text,
              "Import is completed successfully!\r\nPlease, restart the program.");
    EXPECT_EQ(messages[0].caption, "");
}

// Invalid, unlike Failed, means that the wizard stays open for a correction, with exactly one
// message shown. Ports are checked before time-outs: the case with both empty reports the ports. A
// port of 70000, above the highest TCP port 65535, is treated like an empty one, and 119 seconds
// is just under the limit of 120.
TEST_F(RedirectTest, RefusedFieldsKeepTheWizardOnItsPage) {
    struct Case {
        std::string_view name;
        std::string pop3Port;
        std::string smtpTimeout;
        bool storeHasTimeouts;
        std::string_view message;
    };
    const std::array<Case, 6> cases{{
        {"empty port", "", "180", true, "Ports should not be empty!"},
        {"port out of range", "70000", "180", true, "Ports should not be empty!"},
        {"time-out below 120", "6130", "119", true, "Timeout should not be less then 120 sec."},
        {"empty time-out", "6130", "", true, "Timeout should not be less then 120 sec."},
        {"a client without time-outs", "", "", false, "Ports should not be empty!"},
        {"a From Address without an address", "6130", "180", true, "Bad format of From Address"},
    }};
    for (const auto& [name, pop3Port, smtpTimeout, storeHasTimeouts, message] : cases) {
        SCOPED_TRACE(name);
        m_ui.clear();
        m_store->timeouts = storeHasTimeouts;
        auto fields = proposed();
        fields.pop3Port = pop3Port;
        fields.smtpTimeout = smtpTimeout;
        // The one case about the From Address is recognised by its expected message, as the table
        // has no column for that field.
        if (message == "Bad format of From Address") {
            fields.fromAddress = "nobody";
        }
        EXPECT_EQ(m_redirect->finish(clientAccount(), fields, false),
                  ClientAccountRedirect::FinishResult::Invalid);
        const auto messages = m_ui.messages();
        ASSERT_EQ(messages.size(), 1U);
        EXPECT_EQ(messages[0].text, message);
        EXPECT_EQ(messages[0].caption, "Error");
    }
    // No refused attempt reached the client or took the free slot, so all checks come before the
    // first change.
    EXPECT_TRUE(m_store->calls.empty());
    EXPECT_TRUE(m_accounts[0].Name.empty());

    // Without time-outs of its own the client passes with empty time-out fields.
    m_store->timeouts = false;
    auto fields = proposed();
    fields.pop3Timeout.clear();
    fields.smtpTimeout.clear();
    EXPECT_EQ(m_redirect->finish(clientAccount(), fields, true),
              ClientAccountRedirect::FinishResult::Done);
    ASSERT_EQ(m_store->calls.size(), 1U);
    // The empty field reaches the store as 0, which is harmless here because this client has no
    // time-outs to set.
    EXPECT_EQ(m_store->calls[0].values.pop3Timeout, 0);
}

// The last column counts calls to the store. A duplicate name is found before the client is
// touched, so it is 0 there, and a refusal by the store happens on the first call, so it is 1. The
// silent flag hides the store's own reason but not the closing message.
TEST_F(RedirectTest, FailuresLeaveTheSlotsAndAccountsIniAsTheyWere) {
    struct Case {
        std::string_view name;
        std::string accountName;
        std::string storeError;
        bool silent;
        std::vector<std::string> messages;
        std::size_t redirections;
    };
    const std::array<Case, 4> cases{{
        {"same name as a proxy account",
         "Office",
         "",
         false,
         {"You have the account with the same name!", "Import is NOT completed successfully!"},
         0},
        {"the client's store refuses",
         "Home mail",
         "Thunderbird is running",
         false,
         {"Thunderbird is running", "Import is NOT completed successfully!"},
         1},
        {"the client's store refuses, silently",
         "Home mail",
         "Thunderbird is running",
         true,
         {"Import is NOT completed successfully!"},
         1},
        {"no account in any store",
         "Nowhere",
         "",
         false,
         {"Import is NOT completed successfully!"},
         0},
    }};
    // A copy, not a reference, because finish works on m_accounts itself.
    const AccountTable before = m_accounts;
    for (const auto& [name, accountName, storeError, silent, messages, redirections] : cases) {
        SCOPED_TRACE(name);
        m_ui.clear();
        m_store->calls.clear();
        m_store->failWith = storeError;
        auto account = clientAccount();
        account.name = accountName;
        m_store->accounts = {account};
        // Empties the store and changes the client kind as well, so that nothing in it can match
        // the account.
        if (accountName == "Nowhere") {
            m_store->accounts.clear();
            account.kind = ClientKind::TheBat;
        }
        EXPECT_EQ(m_redirect->finish(account, proposed(), silent),
                  ClientAccountRedirect::FinishResult::Failed);
        std::vector<std::string> shown;
        for (const auto& message : m_ui.messages()) {
            shown.push_back(message.text);
        }
        EXPECT_EQ(shown, messages);
        EXPECT_EQ(m_store->calls.size(), redirections);
        EXPECT_EQ(m_accounts, before);
        EXPECT_EQ(m_data.read("Accounts.ini"), m_savedIni);
    }
}

// Fills each slot that is still empty and leaves Office in slot 1. The ports start at 7000 and
// 7100, outside the searched ranges, so ports can still be proposed and the lack of a slot is the
// only cause of failure.
TEST_F(RedirectTest, AllSlotsInUseFailsWithoutTouchingTheClient) {
    for (int slot = 0; slot < kAccountSlotCount; ++slot) {
        if (m_accounts[slot].Name.empty()) {
            m_accounts[slot] = proxyAccount("a" + std::to_string(slot), 7000 + slot, 7100 + slot);
        }
    }
    EXPECT_EQ(m_redirect->freeSlot(), std::nullopt);
    EXPECT_EQ(m_redirect->finish(clientAccount(), proposed(), false),
              ClientAccountRedirect::FinishResult::Failed);
    EXPECT_TRUE(m_store->calls.empty());
}

// The client is redirected before Accounts.ini is saved, so a failed save has to be undone by a
// second call. Otherwise the client would point at local ports that no saved account serves.
TEST_F(RedirectTest, AnUnsavableAccountsIniGivesTheClientItsServersBack) {
    // A folder with the file's name makes the save fail whatever rights the test runs with, which
    // a read-only file would not ensure.
    fs::remove(m_data.path("Accounts.ini"));
    fs::create_directory(m_data.path("Accounts.ini"));
    const AccountTable before = m_accounts;
    EXPECT_EQ(m_redirect->finish(clientAccount(), proposed(), false),
              ClientAccountRedirect::FinishResult::Failed);
    ASSERT_EQ(m_store->calls.size(), 2U);
    const auto& back = m_store->calls[1].values;
    const auto client = clientAccount();
    // The second call must carry the client's values from before the redirection, including its
    // security settings.
    EXPECT_EQ(back.pop3Server, client.pop3Server);
    EXPECT_EQ(back.pop3Port, client.pop3Port);
    EXPECT_EQ(back.pop3Timeout, client.pop3Timeout);
    EXPECT_EQ(back.smtpServer, client.smtpServer);
    EXPECT_EQ(back.smtpPort, client.smtpPort);
    EXPECT_EQ(back.pop3Security, Security::Tls);
    EXPECT_EQ(back.smtpSecurity, Security::StartTls);
    EXPECT_EQ(m_accounts, before);
}

// An account is given back only if both of its servers are local and both ports belong to the same
// slot. In the crossed case 6110 belongs to slot 1 but 6045 does not, and one match is not enough.
// Server names are compared without regard to case or surrounding blanks, so " LocalHost " counts
// as local.
TEST_F(RedirectTest, UninstallGivesBackOnlyAccountsAtAProxyAccountsPorts) {
    struct Case {
        std::string_view name;
        std::string pop3Server;
        std::string smtpServer;
        int pop3Port;
        int smtpPort;
        bool givenBack;
    };
    const std::array<Case, 5> cases{{
        {"the proxy account's ports", "127.0.0.1", "127.0.0.1", 6110, 6025, true},
        {"localhost in any case, with blanks", " LocalHost ", "localhost", 6110, 6025, true},
        {"ports no proxy account uses", "127.0.0.1", "127.0.0.1", 6130, 6045, false},
        {"ports of two accounts crossed", "127.0.0.1", "127.0.0.1", 6110, 6045, false},
        {"a real server", "pop.example.com", "127.0.0.1", 6110, 6025, false},
    }};
    m_accounts[1].POP3Security = Security::Tls;
    for (const auto& [name, pop3Server, smtpServer, pop3Port, smtpPort, givenBack] : cases) {
        SCOPED_TRACE(name);
        m_store->calls.clear();
        auto account = clientAccount();
        account.pop3Server = pop3Server;
        account.smtpServer = smtpServer;
        account.pop3Port = pop3Port;
        account.smtpPort = smtpPort;
        // Unlike any default, so the test shows that the client keeps its present time-outs. The
        // proxy account stores only whole minutes and could not give back the client's own
        // seconds.
        account.pop3Timeout = 240;
        account.smtpTimeout = 300;
        m_store->accounts = {account};
        EXPECT_EQ(m_redirect->restoreClientAccounts(), givenBack ? 1 : 0);
        ASSERT_EQ(m_store->calls.size(), givenBack ? 1U : 0U);
        if (givenBack) {
            const auto& values = m_store->calls[0].values;
            EXPECT_EQ(values.pop3Server, "pop.elsewhere.net");
            EXPECT_EQ(values.pop3Port, 110);
            EXPECT_EQ(values.pop3Timeout, 240);
            EXPECT_EQ(values.smtpServer, "smtp.elsewhere.net");
            EXPECT_EQ(values.smtpPort, 25);
            EXPECT_EQ(values.smtpTimeout, 300);
            EXPECT_EQ(values.pop3Security, Security::Tls);
            EXPECT_EQ(values.smtpSecurity, Security::None);
        }
    }
    // A refused call does not count as an account given back. The last case left a real POP3
    // server in the store, so the account is first made to match slot 1 again; otherwise the count
    // would be 0 without the store being asked.
    m_store->failWith = "refused";
    m_store->accounts[0].pop3Server = "127.0.0.1";
    m_store->accounts[0].pop3Port = 6110;
    m_store->accounts[0].smtpPort = 6025;
    EXPECT_EQ(m_redirect->restoreClientAccounts(), 0);
}

// A Thunderbird profile in a fake home, redirected by the wizard and given back by the
// uninstall run.
TEST(RedirectThunderbirdTest, RoundTripThroughTheUninstallRun) {
    // Two folders keep the client's files apart from the proxy's, as the stores are built from the
    // home folder and Accounts.ini goes to the data folder.
    test::TempDataDir home;
    test::TempDataDir data;
    home.write(".thunderbird/profiles.ini",
               "[Profile0]\r\nName=default\r\nIsRelative=1\r\nPath=x1.default\r\n");
    // The POP3 server has no port entry, so the port has to come from its security setting: the
    // checks below expect TLS and 995. The SMTP server names its port, and its setting must be
    // read as StartTls.
    const std::string prefsJs =
        "// Mozilla User Preferences\n"
        "user_pref(\"mail.account.account1.identities\", \"id1\");\n"
        "user_pref(\"mail.account.account1.server\", \"server1\");\n"
        "user_pref(\"mail.accountmanager.accounts\", \"account1\");\n"
        "user_pref(\"mail.identity.id1.smtpServer\", \"smtp1\");\n"
        "user_pref(\"mail.identity.id1.useremail\", \"ann@example.com\");\n"
        "user_pref(\"mail.server.server1.hostname\", \"pop.example.com\");\n"
        "user_pref(\"mail.server.server1.name\", \"ann@example.com\");\n"
        "user_pref(\"mail.server.server1.socketType\", 3);\n"
        "user_pref(\"mail.server.server1.type\", \"pop3\");\n"
        "user_pref(\"mail.smtpserver.smtp1.hostname\", \"smtp.example.com\");\n"
        "user_pref(\"mail.smtpserver.smtp1.port\", 587);\n"
        "user_pref(\"mail.smtpserver.smtp1.try_ssl\", 2);\n";
    home.write(".thunderbird/x1.default/prefs.js", prefsJs);
    ScriptedUserInterface ui;
    CountingRandom random;
    // Keeps the outcome independent of what really runs on the machine, so the first candidates,
    // 6110 and 6025, are always chosen.
    const LocalPortProbe nothingListens = [](int) { return false; };

    AccountTable accounts;
    // Declared outside the block because it is needed after the wizard is gone, to compare with
    // the account that was given back.
    TEmailAccount original;
    {
        ClientAccountRedirect wizard(accounts, data.dir(), ui, random,
                                     UserMailClientStores(home.root()), nothingListens);
        const auto groups = wizard.listAccounts();
        ASSERT_EQ(groups.size(), 3U);
        EXPECT_EQ(groups[2].rootName, "Thunderbird");
        ASSERT_EQ(groups[2].accounts.size(), 1U);
        original = groups[2].accounts[0];
        RedirectFields fields;
        wizard.proposeValues(original, fields);
        ASSERT_EQ(wizard.finish(original, fields, false),
                  ClientAccountRedirect::FinishResult::Done);
        // Lists the accounts anew to see what was written to the profile. The account is copied,
        // since the list it comes from is a temporary.
        const auto redirected = wizard.listAccounts()[2].accounts.at(0);
        EXPECT_EQ(redirected.pop3Server, "127.0.0.1");
        EXPECT_EQ(redirected.pop3Port, 6110);
        EXPECT_EQ(redirected.pop3Security, Security::None);
        EXPECT_EQ(redirected.smtpPort, 6025);
        EXPECT_EQ(redirected.pop3Timeout, 180);
    }
    EXPECT_EQ(accounts[0].Name, "ann@example.com");
    EXPECT_EQ(accounts[0].POP3ServerPort, 995);
    EXPECT_EQ(accounts[0].POP3Security, Security::Tls);
    EXPECT_EQ(accounts[0].SMTPSecurity, Security::StartTls);
    EXPECT_EQ(accounts[0].POP3ServerTimeout, 2);

    // The uninstall run starts from Accounts.ini.
    AccountTable loaded;
    // A second table filled from disk shows that the saved file alone holds enough to undo the
    // redirection, without anything left in memory from the wizard.
    ASSERT_TRUE(LoadAccounts(loaded, data.dir(), ui, random));
    ClientAccountRedirect uninstall(loaded, data.dir(), ui, random,
                                    UserMailClientStores(home.root()), nothingListens);
    EXPECT_EQ(uninstall.restoreClientAccounts(), 1);
    auto expected = original;
    // The time-outs are the one thing that does not return to its first value: the uninstall step
    // keeps what the client has now, which is the 180 set by the wizard.
    expected.pop3Timeout = 180;
    expected.smtpTimeout = 180;
    EXPECT_EQ(uninstall.listAccounts()[2].accounts, std::vector<TEmailAccount>{expected});
    // Thunderbird applies user.js over prefs.js at each start, so an entry left behind here would
    // go on overriding the user's settings after the proxy is removed.
    EXPECT_EQ(readPrefs(home.read(".thunderbird/x1.default/user.js")).size(), 0U);
    // Given back once, the client no longer points at the proxy.
    EXPECT_EQ(uninstall.restoreClientAccounts(), 0);
}

}  // namespace
}  // namespace kestrova
