/*
 * Checks the rules for adding, editing and removing accounts: which input is refused, with which
 * message, and what happens to the table. Most tests walk an array of cases in which an empty
 * expected string means the input is accepted. goodAccount and tableWith build valid data on ports
 * that don't clash, so a case fails for the one thing it changes. SequenceRandom replaces the
 * random source, which makes the drawn account ids predictable.
 */
#include "core/account_editing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/texts.h"
#include "platform/random_source.h"

namespace kestrova {
namespace {

// Hands out the given numbers in turn, then the last one again and again.
class SequenceRandom : public RandomSource {
  public:
    // At least one value is needed, because the last one is what below() falls back on.
    explicit SequenceRandom(std::vector<std::uint32_t> values) : m_values(std::move(values)) {}
    std::uint32_t below(std::uint32_t bound) override {
        // The index stops at the last element while m_next goes on counting: with {2, 2, 17} the
        // calls give 2, 2, 17, 17 and so on.
        std::uint32_t value = m_values[std::min(m_next, m_values.size() - 1)];
        ++m_next;
        // The modulo keeps the promise of a result below the bound even when a listed number is
        // larger.
        return value % bound;
    }

  private:
    std::vector<std::uint32_t> m_values;
    std::size_t m_next = 0;
};

// An account that passes every check, on local ports 6110 + 10 n and 6025 + 10 n.
TypeAccountRecord goodAccount(const std::string& name, int n = 0) {
    TypeAccountRecord account = newAccountDefaults();
    account.Name = name;
    account.POP3ServerAddress = "pop.example.com";
    account.SMTPServerAddress = "smtp.example.com";
    // POP3 ports end in 0 and SMTP ports in 5, so accounts with different n never share a port.
    // For n = 5 they are 6160 and 6075.
    account.POP3LocalPort = 6110 + 10 * n;
    account.SMTPLocalPort = 6025 + 10 * n;
    return account;
}

// Fills slots 0 to count - 1 and leaves the others free. The count may be 10 at most, the size of
// the table, which also keeps the ids at four digits.
AccountTable tableWith(int count) {
    AccountTable table;
    for (int i = 0; i < count; ++i) {
        table[i] = goodAccount("Account " + std::to_string(i), i);
        table[i].AccountId = "000" + std::to_string(i);
    }
    return table;
}

TEST(AccountEditingTest, NewAccountNames) {
    const std::string required(texts::msg::kAccountNameRequired);
    const std::string exists(texts::msg::kThisNameAlreadyExists);
    const std::string noSlot(texts::msg::kNoMoreSlotsForAccounts);
    struct Case {
        const char* name;
        int accounts;
        std::string newName;
        std::string expected;
    };
    // The order of the checks matters as well as their results: an empty or duplicate name is
    // reported even when the table is full. Names are compared with their letter case, so "account
    // 1" may stand beside "Account 1". Ten accounts fit; the eleventh is refused.
    const std::array cases = {
        Case{"good", 1, "Work", ""},
        Case{"empty", 1, "", required},
        Case{"empty wins over full table", 10, "", required},
        Case{"duplicate", 3, "Account 1", exists},
        Case{"duplicate wins over full table", 10, "Account 9", exists},
        Case{"differs only in letter case", 3, "account 1", ""},
        Case{"eleventh account", 10, "Eleventh", noSlot},
        Case{"tenth account", 9, "Tenth", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checkNewAccountName(tableWith(c.accounts), c.newName), c.expected);
    }
}

TEST(AccountEditingTest, PortsAndTimeoutsAsTyped) {
    const std::string portError = "POP3 local port" + std::string(texts::msg::kPortRangeSuffix);
    const std::string timeoutError =
        "POP3 server time-out" + std::string(texts::msg::kTimeoutRangeSuffix);
    // The port and timeout fields hold the message expected for the same text in each of the two
    // roles; empty means accepted.
    struct Case {
        const char* text;
        std::string port;
        std::string timeout;
    };
    // Ports run from 1 to 65535 and time-outs from 1 to 1440, so 1441 is a good port but a bad
    // time-out. Signs, spaces, fractions and a long run of leading zeros are refused, not trimmed.
    // 4294967407 is 2^32 + 111 and would pass as 111 if the number wrapped at 32 bits.
    const std::array cases = {
        Case{"1", "", ""},
        Case{"110", "", ""},
        Case{"65535", "", timeoutError},
        Case{"1440", "", ""},
        Case{"1441", "", timeoutError},
        Case{"0", portError, timeoutError},
        Case{"65536", portError, timeoutError},
        Case{"99999", portError, timeoutError},
        Case{"abc", portError, timeoutError},
        Case{"", portError, timeoutError},
        Case{"-1", portError, timeoutError},
        Case{"+1", portError, timeoutError},
        Case{" 1", portError, timeoutError},
        Case{"1.5", portError, timeoutError},
        Case{"0000110", portError, timeoutError},
        Case{"4294967407", portError, timeoutError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        EXPECT_EQ(checkPortText(texts::msg::kPop3LocalPortField, c.text), c.port);
        // parsePort and checkPortText must agree on every text: a value comes back exactly when
        // there is no message.
        EXPECT_EQ(parsePort(c.text).has_value(), c.port.empty());
        EXPECT_EQ(checkTimeoutText(texts::msg::kPop3TimeoutField, c.text), c.timeout);
    }
}

TEST(AccountEditingTest, FromAddress) {
    const std::string bad(texts::msg::kBadFormatOfFromAddress);
    struct Case {
        const char* address;
        std::string expected;
    };
    // An empty address is allowed, since the field is optional. Otherwise an @ needs a character
    // before it and something other than a space or dot after it. One good @ is enough: in the
    // last case the first is followed by a space, but the second passes.
    const std::array cases = {
        Case{"", ""},
        Case{"me@example.com", ""},
        Case{"First Last <first.last@mail.example.org>", ""},
        Case{"a@b", ""},
        Case{"me", bad},
        Case{"me@", bad},
        Case{"@example.com", bad},
        Case{"me@.com", bad},
        Case{"me @example.com", bad},
        Case{"me@ example.com", bad},
        Case{"x@ y me@example.com", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(checkFromAddress(c.address), c.expected);
    }
}

TEST(AccountEditingTest, FieldsOfAnAccount) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*change)(TypeAccountRecord&);
        std::string expected;
    };
    const std::array cases = {
        Case{"good", [](TypeAccountRecord&) {}, ""},
        Case{"server port 0", [](TypeAccountRecord& a) { a.POP3ServerPort = 0; },
             "POP3 server port" + std::string(texts::msg::kPortRangeSuffix)},
        Case{"smtp local port 65536", [](TypeAccountRecord& a) { a.SMTPLocalPort = 65536; },
             "SMTP local port" + std::string(texts::msg::kPortRangeSuffix)},
        Case{"negative timeout", [](TypeAccountRecord& a) { a.SMTPServerTimeout = -5; },
             "SMTP server time-out" + std::string(texts::msg::kTimeoutRangeSuffix)},
        Case{"no POP3 server", [](TypeAccountRecord& a) { a.POP3ServerAddress.clear(); },
             "POP3 server name required"},
        Case{"line break in the name", [](TypeAccountRecord& a) { a.Name = "A\nNAME=B"; },
             "Account name" + std::string(texts::msg::kSingleLineSuffix)},
        Case{"tab in the From Name", [](TypeAccountRecord& a) { a.FromName = "a\tb"; },
             "From Name" + std::string(texts::msg::kSingleLineSuffix)},
        Case{"bad From Address", [](TypeAccountRecord& a) { a.FromAddress = "nobody"; },
             std::string(texts::msg::kBadFormatOfFromAddress)},
        Case{"equal local ports", [](TypeAccountRecord& a) { a.SMTPLocalPort = a.POP3LocalPort; },
             std::string(texts::msg::kLocalPortsEqual)},
        Case{"local port of another account", [](TypeAccountRecord& a) { a.SMTPLocalPort = 6110; },
             "Local port 6110 is already used by account Account 0"},
        Case{"POP3 port on another's SMTP port",
             [](TypeAccountRecord& a) { a.POP3LocalPort = 6025; },
             "Local port 6025 is already used by account Account 0"},
        Case{"challenges without a From Address", [](TypeAccountRecord& a) { a.EnableCR = true; },
             std::string(texts::msg::kFillOutgoingMailFieldsToEnableChallenges)},
        Case{"challenges with a user-less authentication",
             [](TypeAccountRecord& a) {
                 // goodAccount sets no SMTPUserName, so turning authentication on leaves the
                 // sender's details incomplete although the From Address is there.
                 a.EnableCR = true;
                 a.FromAddress = "me@example.com";
                 a.SMTPAuthFlag = true;
             },
             std::string(texts::msg::kFillOutgoingMailFieldsToEnableChallenges)},
        Case{"challenges with everything",
             [](TypeAccountRecord& a) {
                 a.EnableCR = true;
                 a.FromAddress = "me@example.com";
             },
             ""},
    };
    // Account 0 holds ports 6110 and 6025, which the port cases below run into.
    const AccountTable table = tableWith(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh account for each case keeps one change from leaking into the next. Its ports,
        // 6160 and 6075, are free in the table until the case changes them.
        TypeAccountRecord account = goodAccount("New", 5);
        c.change(account);
        EXPECT_EQ(checkAccountFields(table, 1, account), c.expected);
    }
}

TEST(AccountEditingTest, EditingItsOwnSlotKeepsItsPorts) {
    AccountTable table = tableWith(2);
    // The ports 6120 and 6035 are found in the table, but in the slot being edited, and that slot
    // must not count as another account.
    EXPECT_EQ(checkAccountFields(table, 1, table[1]), "");
}

TEST(AccountEditingTest, AddTakesTheLowestFreeSlotWithAnIdNoOtherHas) {
    AccountTable table = tableWith(3);
    table[1] = TypeAccountRecord{};     // a gap left by an account that failed to load
    SequenceRandom random({2, 2, 17});  // "0002" is account 2's id: drawn again
    // Slot 1 is free because its name is empty. The draws 2 and 2 are both refused, and 17 is
    // padded to "0017".
    auto result = addAccount(table, goodAccount("New", 5), random);
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.slot, 1);
    EXPECT_EQ(table[1].Name, "New");
    EXPECT_EQ(table[1].AccountId, "0017");
    EXPECT_EQ(table[2].Name, "Account 2");
}

TEST(AccountEditingTest, RefusedAddLeavesTheTableAlone) {
    SequenceRandom random({1});
    struct Case {
        const char* name;
        int accounts;
        TypeAccountRecord account;
    };
    TypeAccountRecord badPort = goodAccount("New", 5);
    badPort.POP3LocalPort = 0;
    // Each account is wrong in one way. The one for the full table uses n = 11, ports 6220 and
    // 6135, so that the lack of a slot is its sole fault.
    const std::array cases = {
        Case{"duplicate", 2, goodAccount("Account 1", 5)},
        Case{"full", 10, goodAccount("New", 11)},
        Case{"bad port", 2, badPort},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AccountTable table = tableWith(c.accounts);
        // The copy lets the whole table be compared, so a refused add that changed another field
        // or slot would show too.
        const AccountTable before = table;
        auto result = addAccount(table, c.account, random);
        EXPECT_NE(result.error, "");
        EXPECT_EQ(result.slot, -1);
        EXPECT_EQ(table, before);
    }
}

TEST(AccountEditingTest, RemoveClearsOnlyTheNamedSlot) {
    AccountTable table = tableWith(3);
    table[1].SMTPUserPassword = "stored";
    table[1].EnableCR = true;
    auto result = removeAccount(table, "Account 1");
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.slot, 1);
    TypeAccountRecord cleared;
    clearAccountSlot(cleared);
    // The slot must equal a cleared record in full, so the stored password and the challenge
    // setting go with the name. The neighbours keep their slots; nothing moves up.
    EXPECT_EQ(table[1], cleared);
    EXPECT_EQ(table[1].SMTPUserPassword, "");
    EXPECT_EQ(table[0].Name, "Account 0");
    EXPECT_EQ(table[2].Name, "Account 2");

    const AccountTable before = table;
    EXPECT_EQ(removeAccount(table, "account 2").error, "There is no account named account 2");
    // Free slots have empty names, so a plain search for "" would hit slot 1. It has to be an
    // error instead.
    EXPECT_EQ(removeAccount(table, "").error, "There is no account named ");
    EXPECT_EQ(table, before);
}

TEST(AccountEditingTest, FreeLocalPortSearch) {
    struct Case {
        const char* name;
        std::set<int> taken;      // local ports of accounts
        std::set<int> listening;  // ports another program holds
        std::optional<int> expected;
    };
    // The candidates go from 6110 to 6210 in steps of ten, eleven ports in all. With 6110 and 6120
    // taken and 6130 in use, the search gives 6140. The "none" case blocks five through accounts
    // and six through other programs.
    const std::array cases = {
        Case{"all free", {}, {}, 6110},
        Case{"taken by accounts and in use", {6110, 6120}, {6130}, 6140},
        Case{"the SMTP port of an account counts", {6110}, {}, 6120},
        Case{"last one", {}, {6110, 6120, 6130, 6140, 6150, 6160, 6170, 6180, 6190, 6200}, 6210},
        Case{"none",
             {6110, 6120, 6130, 6140, 6150},
             {6160, 6170, 6180, 6190, 6200, 6210},
             std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AccountTable table;
        int slot = 0;
        for (int port : c.taken) {
            table[slot].Name = "A" + std::to_string(slot);
            // The taken port is stored as the SMTP port, with the POP3 port put at 7000 and up,
            // outside the range searched. A search that looked at POP3 ports alone would miss it.
            table[slot].SMTPLocalPort = port;
            table[slot].POP3LocalPort = 7000 + slot;
            ++slot;
        }
        // Stands in for asking the system, so the result doesn't depend on what runs on the test
        // machine.
        auto listening = [&c](int port) { return c.listening.count(port) > 0; };
        EXPECT_EQ(findFreeLocalPort(table, kFirstPop3LocalPort, kLastPop3LocalPort, listening),
                  c.expected);
    }
}

}  // namespace
}  // namespace kestrova
