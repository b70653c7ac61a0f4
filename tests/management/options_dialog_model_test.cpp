/*
 * Exercises the logic behind the options dialog without a window: tests edit the model's field
 * structs, call its methods and compare the working copy, the program state and the files. The
 * fields show the selected account; selecting another, adding one or accepting carries the typed
 * values into the working copy. Only accept() takes the working copy into the program's accounts
 * and the files and reports removed account ids through a callback, while fill() starts again from
 * the program state. Indexes passed to select() count the names listed, which stop matching the
 * slot numbers once an account before them is removed.
 */
#include "management/options_dialog_model.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "core/account_editing.h"
#include "core/accounts.h"
#include "core/option_files.h"
#include "core/password_cipher.h"
#include "core/program_state.h"
#include "platform/ini_file.h"
#include "platform/random_source.h"
#include "platform/user_interface.h"
#include "support/fake_smtp_server.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

// Answers from a fixed list, then the system source.
class ListedRandom : public RandomSource {
  public:
    // Values to hand out, first one first. A test that cares about the drawn account ids fills it;
    // the others leave it empty and get system random numbers.
    std::deque<std::uint32_t> next;
    std::uint32_t below(std::uint32_t bound) override {
        if (next.empty()) {
            return systemRandom().below(bound);
        }
        const std::uint32_t value = next.front();
        next.pop_front();
        // Keeps the result below bound, as callers of a random source expect. A listed value
        // smaller than bound comes back unchanged, so 42 stays 42 under a bound of 10000. The
        // bound must not be 0.
        return value % bound;
    }
};

// Builds on the defaults for a new account and changes only what the tests compare. A port base of
// 7010 gives 7011 for POP3 and 7012 for SMTP, so bases ten apart keep the local ports of the three
// accounts distinct.
TypeAccountRecord account(const std::string& name, const std::string& id, int portBase) {
    TypeAccountRecord record = newAccountDefaults();
    record.Name = name;
    record.AccountId = id;
    record.POP3LocalPort = portBase + 1;
    record.SMTPLocalPort = portBase + 2;
    record.POP3ServerAddress = "pop." + name + ".example";
    record.SMTPServerAddress = "smtp." + name + ".example";
    record.FromAddress = name + "@example.org";
    return record;
}

// A data directory with its option files and three accounts "Home", "Work" and "Club"
// (ids 0001..0003) in slots 0..2, and a dialog model over it that records the removal
// of quarantine records and candidates.
class OptionsDialogModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // An empty result means that no file failed. The option files and the saved accounts must
        // be on disk before a test runs, since several compare a file's text before and after a
        // call.
        ASSERT_TRUE(CreateDefaultFiles(m_data.dir()).empty());
        m_state.accounts[0] = account("Home", "0001", 7000);
        m_state.accounts[1] = account("Work", "0002", 7010);
        m_state.accounts[2] = account("Club", "0003", 7020);
        ASSERT_TRUE(SaveAccounts(m_state.accounts, m_data.dir(), m_ui));
        // Filling comes last because the model works on a copy: accounts put into the state
        // afterwards show up only after another fill().
        m_model.fill();
    }

    const std::vector<ScriptedUserInterface::Message> messages() const { return m_ui.messages(); }
    // Answers an empty string when nothing was shown, so a case table can use "" for "no message
    // expected" and compare it in the same way as a real text.
    std::string lastMessage() const {
        const auto all = m_ui.messages();
        return all.empty() ? std::string() : all.back().text;
    }
    // Reads the file anew on each call, so the values come from the disk and not from the model or
    // the state. A failed load fails the test but still answers an ini object.
    IniFile readIni(const std::string& name) const {
        IniFile ini;
        EXPECT_TRUE(ini.load(m_data.path(name)));
        return ini;
    }

    // The declaration order is the construction order and has to stay: the state takes the
    // directory, interface and random source, the context refers to the state, and the model is
    // built on the context.
    test::TempDataDir m_data;
    ScriptedUserInterface m_ui;
    ListedRandom m_random;
    ProgramState m_state{m_data.dir(), m_ui, m_random};
    std::vector<std::string> m_removedRecords;
    std::vector<bool> m_autostartCalls;
    // What the autostart callback answers. Left empty it means success; a test puts a text here to
    // make the next change of the entry fail with that message.
    std::string m_autostartError;
    OptionsDialogContext m_context{
        m_state,
        [this](const std::string& id) { m_removedRecords.push_back(id); },
        [this](bool on) {
            m_autostartCalls.push_back(on);
            return m_autostartError;
        },
        {}};
    OptionsDialogModel m_model{m_context};
};

TEST_F(OptionsDialogModelTest, FillShowsTheAccountsInSlotOrderAndTheFirstOneSelected) {
    EXPECT_EQ(m_model.accountNames(), (std::vector<std::string>{"Home", "Work", "Club"}));
    ASSERT_TRUE(m_model.selected());
    EXPECT_EQ(*m_model.selected(), 0U);
    EXPECT_EQ(m_model.fields().pop3LocalPort, "7001");
    EXPECT_EQ(m_model.fields().smtpServer, "smtp.Home.example");
    // Selecting by list position loads the fields from that account's record, here base 7020 plus
    // 1.
    m_model.select(2);
    EXPECT_EQ(m_model.fields().pop3LocalPort, "7021");
}

TEST_F(OptionsDialogModelTest, EmptyFieldsAreTakenAsTheirDefaultsAndAZeroPortShowsEmpty) {
    AccountFields& fields = m_model.fields();
    fields.pop3LocalPort.clear();
    fields.smtpServerPort.clear();
    fields.maxSendCount.clear();
    fields.sendPause.clear();
    fields.quarantineMaxSize.clear();
    // Ports and other numbers treat an empty field differently: a port becomes 0, while the send
    // count, pause and quarantine size fall back to 999, 1 and 100.
    m_model.takeFields();
    const TypeAccountRecord* taken = m_model.selectedAccount();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->POP3LocalPort, 0);
    EXPECT_EQ(taken->SMTPServerPort, 0);
    EXPECT_EQ(taken->MaxSendCount, 999);
    EXPECT_EQ(taken->SendPause, 1);
    EXPECT_EQ(taken->QuarantineMaxSize, 100);
    // Leaving the account and coming back loads the fields again from the record. A port of 0 then
    // shows as empty text, but the default count that was filled in shows as "999".
    m_model.select(1);
    m_model.select(0);
    EXPECT_EQ(m_model.fields().pop3LocalPort, "");
    EXPECT_EQ(m_model.fields().maxSendCount, "999");
}

TEST_F(OptionsDialogModelTest, ATimeOutBeyondTheSliderSurvivesWhenNotTouched) {
    m_state.accounts[1].POP3ServerTimeout = 30;
    m_state.accounts[1].SMTPServerTimeout = 300;
    // The state was changed after the fixture's filling, so the working copy has to be made again
    // to see the long time-outs.
    m_model.fill();
    m_model.select(1);
    EXPECT_EQ(m_model.fields().pop3Timeout, 30);
    // Selecting another account writes the shown fields back into the record. That round trip must
    // not cut 30 or 300 down to what the slider can show.
    m_model.select(0);
    ASSERT_EQ(m_model.accept(), OptionsDialogModel::Field::None);
    EXPECT_EQ(m_state.accounts[1].POP3ServerTimeout, 30);
    EXPECT_EQ(m_state.accounts[1].SMTPServerTimeout, 300);
}

TEST_F(OptionsDialogModelTest, AddRefusesEmptyAndExactDuplicateNamesButNotOtherLetterCase) {
    struct Case {
        const char* name;
        bool added;
        const char* message;
    };
    // The cases build on each other. "work" passes because only an exact match counts, and "WORK"
    // passes although "Work" and "work" are both listed by then.
    const std::array cases = {
        Case{"", false, "Account name required"},
        Case{"Work", false, "This name already exists"},
        Case{"work", true, ""},
        Case{"WORK", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_ui.clear();
        EXPECT_EQ(m_model.add(c.name), c.added);
        EXPECT_EQ(lastMessage(), c.message);
    }
    EXPECT_EQ(m_model.accountNames(),
              (std::vector<std::string>{"Home", "Work", "Club", "work", "WORK"}));
}

TEST_F(OptionsDialogModelTest, AddTakesTheLowestFreeSlotWithDefaultsAndAnIdNoOtherAccountHas) {
    m_model.fields().fromName = "Typed before Add";
    // 0002 belongs to "Work", 0001 to "Home": both are drawn again.
    m_random.next = {2, 1, 42};
    ASSERT_TRUE(m_model.add("New"));
    // The name typed for "Home" was not taken over by the test itself, so add() must store the
    // shown fields before it switches to the new account.
    EXPECT_EQ(m_model.workingCopy()[0].FromName, "Typed before Add");
    ASSERT_EQ(*m_model.selected(), 3U);
    const TypeAccountRecord* added = m_model.selectedAccount();
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added, &m_model.workingCopy()[3]);
    EXPECT_EQ(added->AccountId, "0042");

    const AccountFields& fields = m_model.fields();
    // The local ports of a new account show empty, so they have to be chosen by the user, while
    // the server ports already have 110 and 25.
    EXPECT_EQ(fields.pop3LocalPort, "");
    EXPECT_EQ(fields.smtpLocalPort, "");
    EXPECT_EQ(fields.pop3ServerPort, "110");
    EXPECT_EQ(fields.smtpServerPort, "25");
    EXPECT_EQ(fields.pop3Timeout, 1);
    EXPECT_EQ(fields.smtpTimeout, 1);
    EXPECT_EQ(fields.maxSendCount, "999");
    EXPECT_EQ(fields.sendPause, "1");
    EXPECT_EQ(fields.quarantineMaxSize, "100");
    EXPECT_FALSE(fields.enableCR);

    // A free slot between used ones is taken first.
    m_ui.setNextAnswers({true});
    m_model.select(1);
    ASSERT_TRUE(m_model.remove());
    // Removing "Work" empties slot 1 while slots 2 and 3 are in use. The new account has to go
    // into that gap, not into slot 4 behind the last one.
    ASSERT_TRUE(m_model.add("Second"));
    EXPECT_EQ(m_model.workingCopy()[1].Name, "Second");
    // The removed account's id is not given again: its records go by that id on OK.
    EXPECT_NE(m_model.workingCopy()[1].AccountId, "0002");
}

TEST_F(OptionsDialogModelTest, AddWithAllTenSlotsUsedIsRefused) {
    // Slots 0 to 2 are taken by the fixture, so the loop fills the rest. The number in each name
    // keeps them distinct; otherwise the duplicate check would refuse them before the slots run
    // out.
    for (int i = 3; i < kAccountSlotCount; ++i) {
        ASSERT_TRUE(m_model.add("Account " + std::to_string(i)));
    }
    m_ui.clear();
    EXPECT_FALSE(m_model.add("Eleventh"));
    ASSERT_EQ(messages().size(), 1U);
    EXPECT_EQ(messages()[0].text, "No more slots for accounts");
    EXPECT_EQ(messages()[0].icon, MessageIcon::Information);
}

TEST_F(OptionsDialogModelTest, RenameIsCheckedLikeANewName) {
    m_model.select(1);
    struct Case {
        const char* name;
        bool renamed;
        const char* message;
    };
    // An account may be given the name it already has: "Work" is compared with the other accounts
    // only. "home" passes next to "Home" because letter case counts, as it does for a new name.
    const std::array cases = {
        Case{"", false, "Account name required"},
        Case{"Home", false, "This name already exists"},
        Case{"Work", true, ""},
        Case{"home", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_ui.clear();
        EXPECT_EQ(m_model.rename(c.name), c.renamed);
        EXPECT_EQ(lastMessage(), c.message);
    }
    EXPECT_EQ(m_model.accountNames(), (std::vector<std::string>{"Home", "home", "Club"}));
    EXPECT_EQ(m_model.workingCopy()[1].Name, "home");
    // Up to here the new name is only in the working copy; accepting carries it into the program's
    // accounts.
    ASSERT_EQ(m_model.accept(), OptionsDialogModel::Field::None);
    EXPECT_EQ(m_state.accounts[1].Name, "home");
}

TEST_F(OptionsDialogModelTest, RemoveOnlyInStopModeAndAfterTheQuestion) {
    // While filtering is active the removal is refused before the user is asked, so there must be
    // a warning and no question.
    m_state.modes.FilteringActive = true;
    EXPECT_FALSE(m_model.remove());
    ASSERT_EQ(messages().size(), 1U);
    EXPECT_EQ(messages()[0].text, "You can delete the proxy account only in the \"Stop\" mode!");
    EXPECT_EQ(messages()[0].icon, MessageIcon::Warning);
    EXPECT_TRUE(m_ui.questions().empty());

    m_state.modes.FilteringActive = false;
    m_ui.setNextAnswers({false});
    EXPECT_FALSE(m_model.remove());
    EXPECT_EQ(m_ui.questions(),
              (std::vector<std::string>{"Do you really want to remove account?"}));
    EXPECT_EQ(m_model.accountNames().size(), 3U);
}

TEST_F(OptionsDialogModelTest, RemovingTheSecondTwiceDropsTheRecordsOfTheFormerThirdOnOk) {
    m_ui.setNextAnswers({true, true});
    // Entry 1 is "Work" in slot 1. After its removal entry 1 is "Club", which still lives in slot
    // 2, so the second remove() has to translate the list position into a slot or it would clear
    // slot 1 twice.
    m_model.select(1);
    ASSERT_TRUE(m_model.remove());
    // The entry at the same place, "Club", is selected and shown.
    EXPECT_EQ(m_model.accountNames(), (std::vector<std::string>{"Home", "Club"}));
    ASSERT_EQ(*m_model.selected(), 1U);
    EXPECT_EQ(m_model.fields().pop3LocalPort, "7021");
    ASSERT_TRUE(m_model.remove());
    EXPECT_EQ(m_model.accountNames(), (std::vector<std::string>{"Home"}));
    // No entry follows the removed one this time, so the selection moves back to the last that is
    // left.
    EXPECT_EQ(*m_model.selected(), 0U);
    // The other slots keep their places; the removed ones are cleared.
    EXPECT_EQ(m_model.workingCopy()[0].Name, "Home");
    EXPECT_EQ(m_model.workingCopy()[1].Name, "");
    EXPECT_EQ(m_model.workingCopy()[2].AccountId, "");
    // A cleared slot holds the defaults of a new account and not plain zeros, hence a send count
    // of 999 beside an empty id.
    EXPECT_EQ(m_model.workingCopy()[2].MaxSendCount, 999);
    EXPECT_TRUE(m_removedRecords.empty()) << "nothing is dropped before OK";

    ASSERT_EQ(m_model.accept(), OptionsDialogModel::Field::None);
    // The ids are reported in the order of removal. They have to be remembered when the account is
    // removed, because the cleared slot no longer holds its id.
    EXPECT_EQ(m_removedRecords, (std::vector<std::string>{"0002", "0003"}));
    EXPECT_EQ(m_state.accounts[1].Name, "");
    EXPECT_EQ(m_state.accounts[2].Name, "");
    IniFile accounts = readIni("Accounts.ini");
    // The fallback "x" tells an empty value from an absent key: the section of a cleared slot must
    // still be written, with an empty name.
    EXPECT_EQ(accounts.readString("ACCOUNT2", "NAME", "x"), "");
}

TEST_F(OptionsDialogModelTest, RemoveAndCancelKeepTheAccountAndItsRecords) {
    // The whole text is kept so that any write to the file before OK would show up in the
    // comparison.
    const std::string before = m_data.read("Accounts.ini");
    m_ui.setNextAnswers({true});
    ASSERT_TRUE(m_model.remove());
    // Cancel drops the working copy; the next opening fills it anew.
    m_model.fill();
    EXPECT_TRUE(m_removedRecords.empty());
    EXPECT_EQ(m_state.accounts[0].Name, "Home");
    EXPECT_EQ(m_data.read("Accounts.ini"), before);
    EXPECT_EQ(m_model.accountNames().size(), 3U);
    // An OK after the new filling drops nothing either.
    ASSERT_EQ(m_model.accept(), OptionsDialogModel::Field::None);
    EXPECT_TRUE(m_removedRecords.empty());
}

TEST_F(OptionsDialogModelTest, RemovingTheLastAccountLeavesNoSelection) {
    m_ui.setNextAnswers({true, true, true});
    for (int i = 0; i < 3; ++i) {
        // Takes the last entry each time, at positions 2, 1 and 0. After the third removal the
        // selection is empty.
        m_model.select(m_model.accountNames().size() - 1);
        ASSERT_TRUE(m_model.remove());
    }
    EXPECT_FALSE(m_model.selected());
    // Without a selected account, removing and ticking challenges are refused, and the fields show
    // the defaults of a new account. Accepting still works and drops the records of all three.
    EXPECT_FALSE(m_model.remove());
    EXPECT_EQ(m_model.fields().smtpServerPort, "25");
    EXPECT_FALSE(m_model.setEnableCR(true));
    ASSERT_EQ(m_model.accept(), OptionsDialogModel::Field::None);
    EXPECT_EQ(m_removedRecords.size(), 3U);
}

TEST_F(OptionsDialogModelTest, ChallengesCanBeTickedOnlyWithTheOutgoingFieldsFilled) {
    // Only the shown field is emptied, not the record, so the check has to look at what is typed
    // at the moment.
    m_model.fields().smtpServer.clear();
    EXPECT_FALSE(m_model.setEnableCR(true));
    EXPECT_FALSE(m_model.fields().enableCR);
    EXPECT_EQ(lastMessage(),
              "In order to enable \"Challenge/Response\" system\r\nyou should fill \"Outgoing "
              "mail (SMTP)\" fields.\r\nIt would be fine to test connection.");
    m_model.fields().smtpServer = "smtp.example";
    EXPECT_TRUE(m_model.setEnableCR(true));
    // The test calls neither takeFields() nor accept() here, so a successful tick must have
    // reached the working copy through setEnableCR() itself.
    EXPECT_TRUE(m_model.workingCopy()[0].EnableCR);
}

TEST_F(OptionsDialogModelTest, ChallengesTickedWithoutAnSmtpServerAreSavedOff) {
    // Setting the field directly goes around the check in setEnableCR(), so accept() has to apply
    // the rule once more. "Home" has no SMTP server and is saved with challenges off; "Work" has
    // one and keeps them on.
    m_model.fields().enableCR = true;
    m_model.fields().smtpServer.clear();
    m_model.select(1);
    m_model.fields().enableCR = true;
    ASSERT_EQ(m_model.accept(), OptionsDialogModel::Field::None);
    EXPECT_FALSE(m_state.accounts[0].EnableCR);
    EXPECT_TRUE(m_state.accounts[1].EnableCR);
    IniFile accounts = readIni("Accounts.ini");
    EXPECT_EQ(accounts.readString("ACCOUNT0", "EnableCR", "x"), "0");
    EXPECT_EQ(accounts.readString("ACCOUNT1", "EnableCR", "x"), "1");
}

TEST_F(OptionsDialogModelTest, FromAddressIsCheckedOnLeavingAndOnOk) {
    struct Case {
        const char* address;
        bool passes;
    };
    // An empty address is allowed, and so is a display name with the address in angle brackets.
    // Text without an @ and an address that ends at the @ are turned down.
    const std::array cases = {
        Case{"", true},
        Case{"john@example.org", true},
        Case{"John Smith <john.smith@mail.example.org>", true},
        Case{"no address", false},
        Case{"john@", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        m_ui.clear();
        m_model.fields().fromAddress = c.address;
        EXPECT_EQ(m_model.checkFromAddress(), c.passes);
        EXPECT_EQ(lastMessage(), c.passes ? "" : "Bad format of From Address");
    }
    const std::string before = m_data.read("Kestrova.ini");
    m_model.fields().fromAddress = "no address";
    // A second, valid change is made beside the bad address. The file must come out identical,
    // which shows that accept() checks the address before it writes anything.
    m_model.quickView().firstRows = "7";
    EXPECT_EQ(m_model.accept(), OptionsDialogModel::Field::FromAddress);
    EXPECT_EQ(m_data.read("Kestrova.ini"), before);
    EXPECT_EQ(m_state.accounts[0].FromAddress, "Home@example.org");
}

TEST_F(OptionsDialogModelTest, EmptyQuickViewFieldsAreWrittenAndShownAsTheirDefaults) {
    QuickViewFields& quickView = m_model.quickView();
    quickView.fileExtention.clear();
    quickView.size1.clear();
    quickView.size2.clear();
    quickView.firstRows.clear();
    ASSERT_EQ(m_model.accept(), OptionsDialogModel::Field::None);
    // The reference is to the model's own fields, so this also checks that accept() puts the
    // defaults back where the user sees them, besides writing them to the file.
    EXPECT_EQ(quickView.firstRows, "1000");
    EXPECT_EQ(quickView.size1, "10");
    EXPECT_EQ(quickView.size2, "20");
    EXPECT_EQ(quickView.fileExtention, "txt");
    IniFile ini = readIni("Kestrova.ini");
    EXPECT_EQ(ini.readString("QuickView", "FirstRows", ""), "1000");
    EXPECT_EQ(ini.readString("QuickView", "Size1", ""), "10");
    EXPECT_EQ(ini.readString("QuickView", "Size2", ""), "20");
    EXPECT_EQ(ini.readString("QuickView", "FileExtention", ""), "txt");
    EXPECT_EQ(m_state.options.quickView.FirstRows, 1000);
}

TEST_F(OptionsDialogModelTest, OkWritesBothFilesAndTakesTheValuesIntoMemory) {
    GeneralFields& general = m_model.general();
    general.listenAtStartUp = 3;
    general.saveDebugInfo = true;
    general.minimizeAtStartup = true;
    general.searchCaseSensivity = true;
    general.notShowConnectionError = true;
    general.minimizeAtClose = true;
    general.defaultEMail = "  me@example.org ";
    general.defaultNickName = " Me ";
    m_model.quickView().externalViewer = true;
    m_model.quickView().fileExtention = "eml";
    m_model.quickView().dontShowAtAll = true;
    m_model.fields().fromName = "The Owner";
    m_model.fields().smtpSecurity = UpstreamSecurity::Tls;
    m_model.fields().pop3VerifyCert = false;

    ASSERT_EQ(m_model.accept(), OptionsDialogModel::Field::None);
    IniFile ini = readIni("Kestrova.ini");
    // InterfaceLanguage and EnablePOP3Ext are not touched by the test, yet they must read as
    // "English" and "0" after OK. The fallback "missing" makes an absent key fail.
    const std::array<std::pair<const char*, const char*>, 10> generalKeys = {{
        {"ListenAtStartUp", "3"},
        {"SaveDebugInfo", "1"},
        {"MinimizeAtStartup", "1"},
        {"InterfaceLanguage", "English"},
        {"DefaultEMail", "me@example.org"},
        {"DefaultNickName", "Me"},
        {"SearchCaseSensivity", "1"},
        {"NotShowConnectionError", "1"},
        {"EnablePOP3Ext", "0"},
        {"MinimizeAtClose", "1"},
    }};
    for (const auto& [key, value] : generalKeys) {
        SCOPED_TRACE(key);
        EXPECT_EQ(ini.readString("General", key, "missing"), value);
    }
    EXPECT_EQ(ini.readString("QuickView", "ExternalViewer", ""), "1");
    EXPECT_EQ(ini.readString("QuickView", "FileExtention", ""), "eml");
    EXPECT_EQ(ini.readString("QuickView", "DontShowAtAll", ""), "1");
    // Keys the dialog does not own stay.
    EXPECT_EQ(ini.readString("General", "FirstRun", ""), "1");

    EXPECT_EQ(m_state.options.general.ListenAtStartUp, 3);
    EXPECT_TRUE(m_state.options.general.SaveDebugInfo);
    EXPECT_EQ(m_state.options.general.DefaultEMail, "me@example.org");
    EXPECT_EQ(m_state.options.general.DefaultNickName, "Me");
    EXPECT_TRUE(m_state.options.quickView.ExternalViewer);

    IniFile accounts = readIni("Accounts.ini");
    EXPECT_EQ(accounts.readString("ACCOUNT0", "FromName", ""), "The Owner");
    EXPECT_EQ(accounts.readString("ACCOUNT0", "SMTPSecurity", ""), "tls");
    EXPECT_EQ(accounts.readString("ACCOUNT0", "POP3VerifyCert", ""), "0");
    struct stat info {};
    ASSERT_EQ(::stat(m_data.path("Accounts.ini").c_str(), &info), 0);
    // The mask leaves only the permission bits; 0600 lets the owner read and write and gives no
    // access to others, as the file holds the account passwords.
    EXPECT_EQ(info.st_mode & 0777, 0600U);
    // The autostart entry is touched only when its box differs from the stored value, so an OK
    // about other options must not call the callback.
    EXPECT_TRUE(m_autostartCalls.empty()) << "the box did not change";
}

TEST_F(OptionsDialogModelTest, StartWithTheDesktopChangesTheEntryAndKeepsTheOldValueOnFailure) {
    m_model.general().startWithWindows = true;
    ASSERT_EQ(m_model.accept(), OptionsDialogModel::Field::None);
    EXPECT_EQ(m_autostartCalls, (std::vector<bool>{true}));
    EXPECT_TRUE(m_state.options.general.StartWithWindows);
    EXPECT_EQ(readIni("Kestrova.ini").readString("General", "StartWithWindows", ""), "1");

    // Fills the model again, as the next opening of the dialog would, so the box now starts from
    // the value true stored by the first OK.
    m_model.fill();
    m_autostartError = "Can't write the entry";
    m_model.general().startWithWindows = false;
    // A failed change of the entry does not hold the dialog back: accept() names no faulty field,
    // shows the text of the callback and keeps true in the box, the state and the file.
    ASSERT_EQ(m_model.accept(), OptionsDialogModel::Field::None);
    EXPECT_EQ(m_autostartCalls, (std::vector<bool>{true, false}));
    EXPECT_TRUE(m_model.general().startWithWindows) << "the box returns to the old value";
    EXPECT_EQ(lastMessage(), "Can't write the entry");
    EXPECT_TRUE(m_state.options.general.StartWithWindows);
    EXPECT_EQ(readIni("Kestrova.ini").readString("General", "StartWithWindows", ""), "1");
}

TEST_F(OptionsDialogModelTest, AnUnwritableOptionFileLeavesTheAccountsAsTheyWere) {
    std::filesystem::remove(m_data.path("Kestrova.ini"));
    // A directory under the file's name makes the write fail for any user, whereas permission bits
    // alone would not stop a privileged one.
    std::filesystem::create_directory(m_data.path("Kestrova.ini"));
    const std::string before = m_data.read("Accounts.ini");
    m_ui.setNextAnswers({true});
    ASSERT_TRUE(m_model.remove());
    m_model.general().listenAtStartUp = 0;
    // None says only that no field was faulty, not that the saving worked. The failed option file
    // shows a message and ends the work there, so the removed account, its records and the old
    // start-up value in memory all stay.
    EXPECT_EQ(m_model.accept(), OptionsDialogModel::Field::None);
    EXPECT_EQ(lastMessage(), "Error during save file: Kestrova.ini");
    EXPECT_EQ(m_state.accounts[0].Name, "Home");
    EXPECT_EQ(m_data.read("Accounts.ini"), before);
    EXPECT_TRUE(m_removedRecords.empty());
    EXPECT_EQ(m_state.options.general.ListenAtStartUp, 1);
}

TEST_F(OptionsDialogModelTest, TheSmtpPasswordIsStoredTrimmedAndEnciphered) {
    const std::string_view phrase = effectivePassPhrase(m_state.options.platform);
    m_model.setSmtpAuth({true, "owner", "  s3cret  "});
    const TypeAccountRecord& stored = m_model.workingCopy()[0];
    EXPECT_TRUE(stored.SMTPAuthFlag);
    EXPECT_EQ(stored.SMTPUserName, "owner");
    // Deciphering with the program's pass phrase must give the password without its outer blanks,
    // while the stored text itself must differ from it.
    EXPECT_EQ(DecipherPassword(stored.SMTPUserPassword, phrase), "s3cret");
    EXPECT_NE(stored.SMTPUserPassword, "s3cret");
    const SmtpAuthFields shown = m_model.smtpAuth();
    EXPECT_TRUE(shown.authenticate);
    EXPECT_EQ(shown.password, "s3cret");

    // A password of blanks is trimmed to nothing and stored as an empty text, not as the
    // enciphered form of an empty one.
    m_model.setSmtpAuth({false, "owner", "   "});
    EXPECT_EQ(m_model.workingCopy()[0].SMTPUserPassword, "");
    EXPECT_FALSE(m_model.workingCopy()[0].SMTPAuthFlag);
}

TEST_F(OptionsDialogModelTest, TestConnectionNeedsAServerNameAndAPort) {
    struct Case {
        const char* server;
        const char* port;
        bool valid;
    };
    // The server name is trimmed before it is checked, so blanks alone count as empty and " smtp.x
    // " becomes "smtp.x". The port has to be a number other than 0, which turns down "", "0" and
    // "abc".
    const std::array cases = {
        Case{"", "25", false},      Case{"   ", "25", false},     Case{"smtp.x", "", false},
        Case{"smtp.x", "0", false}, Case{"smtp.x", "abc", false}, Case{" smtp.x ", "587", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.server) + ":" + c.port);
        m_ui.clear();
        m_model.fields().smtpServer = c.server;
        m_model.fields().smtpServerPort = c.port;
        const auto settings = m_model.connectionTestSettings();
        EXPECT_EQ(settings.has_value(), c.valid);
        EXPECT_EQ(lastMessage(),
                  c.valid ? "" : "You should enter valid server name and server port!");
        // Settings are given only in the last case, which is why the expected host and port can be
        // fixed values here.
        if (settings) {
            EXPECT_EQ(settings->host, "smtp.x");
            EXPECT_EQ(settings->port, 587);
            EXPECT_FALSE(settings->authenticate);
        }
    }
}

TEST_F(OptionsDialogModelTest, TestConnectionReportsEachOutcome) {
    test::FakeSmtpServer server;
    struct Case {
        const char* what;
        bool authenticate;
        const char* password;
        int port;
        const char* result;
    };
    // The fake server has to outlive the loop, as three cases connect to its port. Port 1 stands
    // for an address where nothing listens and also tells the loop how to compare the result.
    const std::array cases = {
        Case{"plain connect", false, "", server.port(), "Connected successfully!"},
        Case{"authenticated", true, "secret", server.port(),
             "Connected and authenticated successfully!"},
        Case{"wrong password", true, "wrong", server.port(), "Connected but not authenticated."},
        Case{"nothing listening", false, "", 1, "Can't connect. Error: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_model.setSmtpAuth({c.authenticate, "user", c.password});
        m_model.fields().smtpServer = "127.0.0.1";
        m_model.fields().smtpServerPort = std::to_string(c.port);
        const auto settings = m_model.connectionTestSettings();
        ASSERT_TRUE(settings);
        // The test run gets nothing but the settings, so the password has to be in them already,
        // deciphered from the account.
        const std::string result = OptionsDialogModel::runConnectionTest(*settings);
        if (c.port == 1) {
            // The reason after the colon comes from the system and varies, so only the beginning
            // is compared; the length check makes sure that some reason follows it.
            EXPECT_TRUE(result.starts_with(c.result)) << result;
            EXPECT_GT(result.size(), std::string_view(c.result).size());
        } else {
            EXPECT_EQ(result, c.result);
        }
    }
}

TEST(MinutesLabelTest, OneMinuteAndOtherwiseMinutes) {
    // The singular belongs to exactly 1; 2 and 5 both take the plural.
    EXPECT_EQ(minutesLabel(1), "1 minute");
    EXPECT_EQ(minutesLabel(2), "2 minutes");
    EXPECT_EQ(minutesLabel(5), "5 minutes");
}

}  // namespace
}  // namespace kestrova
