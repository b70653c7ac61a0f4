/*
 * Checks how stored options travel to the option pages and back. The Show functions fill a page
 * from the options and the site lists, a test edits the page as a user would, and the Take
 * functions parse the page into options again, rewriting some page fields on the way. Number
 * fields are text on the page, so much of the checking concerns blank, zero and unparsable text:
 * some fields fall back to a fixed number, others stop the taking with one error message. The URL
 * lists live in the site registration rather than in the options and have their own Take function.
 */
#include "management/options_pages.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/options.h"
#include "lists/site_registration.h"
#include "platform/browser_history.h"
#include "platform/user_interface.h"
#include "support/no_browser_history.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

using test::NoBrowserHistory;

// The site registration is built from the four members above it. Members are constructed in
// declaration order and destroyed in reverse, so it has to stay last.
class OptionsPagesTest : public ::testing::Test {
  protected:
    test::TempDataDir m_data;
    Options m_options;
    ScriptedUserInterface m_ui;
    NoBrowserHistory m_browser;
    SiteRegistration m_sites{m_browser, m_data.dir(), m_options, m_ui};
};

// Values unlike the defaults and unlike each other, so that a field shown or taken into
// the wrong place shows up.
Options distinctiveOptions() {
    // The numbers run from 11 to 21 without a repeat, so two swapped number fields cannot cancel
    // out. The texts must be ones a page choice can give back: a key type of "Permanent", for
    // instance, would be shown as temporary and return as "T".
    Options options;
    TypeIncomingMailRecord& in = options.incoming;
    in.DeleteWrong = false;
    in.DeleteExpired = true;
    in.DeleteDisabled = false;
    in.SaveDeleted = false;
    in.EnableWelcome = false;
    in.DeleteFromKnown = true;
    in.DeleteOthers = "M";
    in.ShellLife = 11;
    in.EnableLog = false;
    in.MaxLogSize = 12;
    in.SearchKeyAtSubject = false;
    in.AcceptWrongKeys = false;
    in.DontAskSpoiled = true;
    in.EnableAutoDetect = false;
    in.AutoDetectHistoryDepth = 13;
    in.EnableMailFromYourself = false;
    in.CandidatesLifeTime = 14;
    in.BigMessageSize = 15;
    in.ConfirmBigMessages = true;
    in.EnableSafeDelete = false;
    in.SafeDeleteDays = 16;
    TypeOutgoingMailRecord& out = options.outgoing;
    out.AddMyKey = false;
    out.AddHiskey = true;
    out.AddToKnown = "NOT";
    out.AutoKeyGeneration = false;
    out.KeyGenerationType = "T";
    out.LifeTime = 17;
    out.EnableLog = false;
    out.MaxLogSize = 18;
    out.AddExpDateToTempKeys = false;
    out.TempExpDatePhrase = "until";
    TypeCROptionsRecord& cr = options.challenge;
    cr.WrongKeysFlag = false;
    cr.ExpiredKeysFlag = true;
    cr.DisabledKeysFlag = false;
    cr.OthersFlag = false;
    cr.SpoiledFlag = true;
    cr.QuarantineLifeTime = 19;
    cr.AutoAddToBlockList = false;
    // The line ends and the trailing blank line are part of the value, so the round trip has to
    // keep them for the records to compare equal.
    cr.Template = "Hello %email%\r\n\r\n";
    cr.AddToBlockTime = 20;
    cr.DeleteFromBlockList = false;
    cr.DeleteFromBlockTime = 21;
    cr.AfterResponseIfMany = 2;
    cr.ChallengeContentType = "text/html";
    cr.ChallengeCharset = "koi8-r";
    cr.NotSendChallenges = true;
    cr.IncludeHeaders = true;
    options.general.BackCopyDir = "/tmp/copies";
    return options;
}

// Shows one set of options on the pages and takes the pages into another set that still holds the
// defaults. A field that either direction forgets stays at its default, which differs from the
// source, and breaks the comparison of the whole record.
TEST_F(OptionsPagesTest, ShownValuesAreTakenBackUnchanged) {
    const Options source = distinctiveOptions();
    MailOptionsPage mail;
    ChallengeOptionsPage challenge;
    std::string backCopyDir;
    ShowMailOptions(source, m_sites, mail);
    ShowChallengeOptions(source, challenge);
    ShowBackCopyDir(source, backCopyDir);

    // Taking can fail halfway and leave the target partly written, so a failure ends the test
    // before the comparisons.
    ASSERT_TRUE(TakeMailOptions(mail, m_options, m_ui));
    ASSERT_TRUE(TakeChallengeOptions(challenge, m_options, m_ui));
    TakeBackCopyDir(backCopyDir, m_options);
    EXPECT_EQ(m_options.incoming, source.incoming);
    EXPECT_EQ(m_options.outgoing, source.outgoing);
    EXPECT_EQ(m_options.challenge, source.challenge);
    // Only this one general value passes through these calls, so it is compared alone and not as
    // part of a record.
    EXPECT_EQ(m_options.general.BackCopyDir, "/tmp/copies");
    EXPECT_TRUE(m_ui.messages().empty());
}

TEST_F(OptionsPagesTest, ShowingMapsTheStoredTextsOntoChoices) {
    // Each case changes default options with set, may prepare the page with preset, and judges the
    // page with shown. An empty preset means the page starts as constructed.
    struct Case {
        const char* name;
        std::function<void(Options&)> set;
        std::function<void(MailOptionsPage&)> preset;  // the page before showing
        std::function<bool(const MailOptionsPage&)> shown;
    };
    // "DS" matches none of the choices, so showing it leaves the page's choice alone. That is why
    // it appears twice, once over a preset choice and once over the initial one.
    const std::vector<Case> cases = {
        {"DeleteFromKnown shown inverted",
         [](Options& o) { o.incoming.DeleteFromKnown = false; },
         {},
         [](const MailOptionsPage& p) { return p.dontDeleteFromKnown; }},
        {"DeleteOthers D",
         [](Options& o) { o.incoming.DeleteOthers = "D"; },
         {},
         [](const MailOptionsPage& p) { return p.deleteOthers == DeleteOthersChoice::Delete; }},
        {"DeleteOthers other text keeps the page's choice",
         [](Options& o) { o.incoming.DeleteOthers = "DS"; },
         [](MailOptionsPage& p) { p.deleteOthers = DeleteOthersChoice::SaveEntirely; },
         [](const MailOptionsPage& p) {
             return p.deleteOthers == DeleteOthersChoice::SaveEntirely;
         }},
        {"DeleteOthers missing shows the page's initial choice",
         [](Options& o) { o.incoming.DeleteOthers = "DS"; },
         {},
         [](const MailOptionsPage& p) {
             // SaveHeaders is what a newly constructed page holds, so changing that initial value
             // changes the result here.
             return p.deleteOthers == DeleteOthersChoice::SaveHeaders;
         }},
        {"KeyGenerationType exactly P is permanent",
         [](Options& o) { o.outgoing.KeyGenerationType = "P"; },
         {},
         [](const MailOptionsPage& p) {
             return p.keyGenerationType == KeyGenerationChoice::Permanent;
         }},
        {"KeyGenerationType Permanent means temporary",
         [](Options& o) { o.outgoing.KeyGenerationType = "Permanent"; },
         {},
         [](const MailOptionsPage& p) {
             // Only the exact text "P" selects the permanent choice. A longer text that merely
             // starts with P falls to temporary.
             return p.keyGenerationType == KeyGenerationChoice::Temporary;
         }},
        {"AddToKnown AUTO",
         [](Options& o) { o.outgoing.AddToKnown = "AUTO"; },
         {},
         [](const MailOptionsPage& p) { return p.addToKnown == AddToKnownChoice::Auto; }},
        {"SafeDeleteDays 0 shown as 1",
         [](Options& o) { o.incoming.SafeDeleteDays = 0; },
         {},
         [](const MailOptionsPage& p) { return p.safeDeleteDays == "1"; }},
        {"numbers in decimal",
         [](Options& o) { o.incoming.BigMessageSize = 2048; },
         {},
         [](const MailOptionsPage& p) { return p.bigMessageSize == "2048"; }},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // Options and page are made anew for each case. Since an unknown text leaves the page's
        // choice untouched, a reused page could pass with a choice left by an earlier case.
        Options options;
        item.set(options);
        MailOptionsPage page;
        // Calling an empty std::function throws, so cases without a preset have to be skipped.
        if (item.preset) {
            item.preset(page);
        }
        ShowMailOptions(options, m_sites, page);
        EXPECT_TRUE(item.shown(page));
    }
}

TEST_F(OptionsPagesTest, AfterResponseOutsideItsChoicesSelectsNothingAndKeepsTheValue) {
    struct Case {
        int stored;
        int shown;
    };
    // A shown value of -1 means that no choice is selected. A stored 3 is shown as -1, and taking
    // that page leaves the 3 in the options instead of writing -1 over it.
    for (const Case& item : {Case{0, 0}, Case{2, 2}, Case{3, -1}, Case{-1, -1}}) {
        SCOPED_TRACE(item.stored);
        m_options.challenge.AfterResponseIfMany = item.stored;
        ChallengeOptionsPage page;
        ShowChallengeOptions(m_options, page);
        EXPECT_EQ(page.afterResponseIfMany, item.shown);
        ASSERT_TRUE(TakeChallengeOptions(page, m_options, m_ui));
        EXPECT_EQ(m_options.challenge.AfterResponseIfMany, item.stored);
    }
}

TEST_F(OptionsPagesTest, BlankNumberFieldsTakeTheirFallBacks) {
    // Each case sets exactly one of the two member pointers and leaves the other null, which tells
    // the loop which page holds the field.
    struct Case {
        const char* name;
        std::string MailOptionsPage::*mailField;
        std::string ChallengeOptionsPage::*challengeField;
        std::function<int(const Options&)> value;
        int expected;
        const char* fieldAfter;  // what the field shows afterwards
    };
    // The expected numbers all differ from those in the source options, such as 30 against 11 for
    // ShellLife, so keeping the old value would fail. Fields also differ in what they show
    // afterwards: some keep the two blanks, while SafeDeleteDays and the three challenge fields
    // are rewritten with the number used.
    const std::vector<Case> cases = {
        {"ShellLife", &MailOptionsPage::shellLife, nullptr,
         [](const Options& o) { return o.incoming.ShellLife; }, 30, "  "},
        {"SafeDeleteDays", &MailOptionsPage::safeDeleteDays, nullptr,
         [](const Options& o) { return o.incoming.SafeDeleteDays; }, 1, "1"},
        {"CandidatesLifeTime", &MailOptionsPage::candidatesLifeTime, nullptr,
         [](const Options& o) { return o.incoming.CandidatesLifeTime; }, 7, "  "},
        {"AutoDetectHistoryDepth", &MailOptionsPage::autoDetectHistoryDepth, nullptr,
         [](const Options& o) { return o.incoming.AutoDetectHistoryDepth; }, 2, "  "},
        {"BigMessageSize", &MailOptionsPage::bigMessageSize, nullptr,
         [](const Options& o) { return o.incoming.BigMessageSize; }, 1024, "  "},
        {"QuarantineLifeTime", nullptr, &ChallengeOptionsPage::quarantineLifeTime,
         [](const Options& o) { return o.challenge.QuarantineLifeTime; }, 30, "30"},
        {"AddToBlockTime", nullptr, &ChallengeOptionsPage::addToBlockTime,
         [](const Options& o) { return o.challenge.AddToBlockTime; }, 7, "7"},
        {"DeleteFromBlockTime", nullptr, &ChallengeOptionsPage::deleteFromBlockTime,
         [](const Options& o) { return o.challenge.DeleteFromBlockTime; }, 60, "60"},
    };
    const Options source = distinctiveOptions();
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        MailOptionsPage mail;
        ChallengeOptionsPage challenge;
        ShowMailOptions(source, m_sites, mail);
        ShowChallengeOptions(source, challenge);
        // A reference is needed because the same field is read again after the taking, to see
        // whether the page was rewritten. Testing mailField first keeps the null pointer from
        // being applied.
        std::string& field = item.mailField ? mail.*item.mailField : challenge.*item.challengeField;
        field = "  ";
        Options options = source;
        ASSERT_TRUE(TakeMailOptions(mail, options, m_ui));
        ASSERT_TRUE(TakeChallengeOptions(challenge, options, m_ui));
        EXPECT_EQ(item.value(options), item.expected);
        EXPECT_EQ(field, item.fieldAfter);
    }
    // A blank in these fields is accepted silently, so none of the cases may have produced a
    // message.
    EXPECT_TRUE(m_ui.messages().empty());
}

// Zero is raised to one in both places, the option and the page field, so the page goes on showing
// the number that is in force.
TEST_F(OptionsPagesTest, SafeDeleteDaysZeroIsTakenAsOne) {
    MailOptionsPage page;
    ShowMailOptions(m_options, m_sites, page);
    page.safeDeleteDays = "0";
    ASSERT_TRUE(TakeMailOptions(page, m_options, m_ui));
    EXPECT_EQ(m_options.incoming.SafeDeleteDays, 1);
    EXPECT_EQ(page.safeDeleteDays, "1");
}

TEST_F(OptionsPagesTest, BlankFieldWithoutFallBackStopsTheTaking) {
    // The flags record how far the taking got. Values are written field by field and are not
    // rolled back, so those before the bad field stay changed and those after it keep their old
    // values.
    struct Case {
        const char* name;
        std::string MailOptionsPage::*field;
        std::string text;
        bool incomingTaken;  // the incoming values before the field were taken
        bool outgoingTaken;  // AddMyKey, before LifeTime, was taken
        bool phraseTaken;    // the last field, after all numbers
    };
    // A blank incoming MaxLogSize stops after ShellLife but before CandidatesLifeTime. A bad
    // LifeTime comes later, so CandidatesLifeTime and AddMyKey are already written, while the
    // phrase at the end is not reached in any case.
    const std::vector<Case> cases = {
        {"incoming MaxLogSize", &MailOptionsPage::incomingMaxLogSize, "", false, false, false},
        {"LifeTime", &MailOptionsPage::lifeTime, " ", true, true, false},
        {"outgoing MaxLogSize", &MailOptionsPage::outgoingMaxLogSize, "", true, true, false},
        {"not a number", &MailOptionsPage::lifeTime, "1x", true, true, false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // Messages pile up in the shared interface object, and the check below expects exactly one
        // from this case.
        m_ui.clear();
        Options options;
        MailOptionsPage page;
        ShowMailOptions(options, m_sites, page);
        page.shellLife = "5";
        page.candidatesLifeTime = "6";
        page.addMyKey = false;
        page.tempExpDatePhrase = "after";
        page.*item.field = item.text;

        EXPECT_FALSE(TakeMailOptions(page, options, m_ui));
        EXPECT_EQ(options.incoming.ShellLife, 5);
        // Comparing the test result with the flag covers both outcomes in one line: the new value
        // must be there when the flag is true and absent when it is false.
        EXPECT_EQ(options.incoming.CandidatesLifeTime == 6, item.incomingTaken);
        EXPECT_EQ(!options.outgoing.AddMyKey, item.outgoingTaken);
        EXPECT_EQ(options.outgoing.TempExpDatePhrase == "after", item.phraseTaken);
        const auto messages = m_ui.messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].icon, MessageIcon::Error);
        // The message quotes the field as typed, without trimming: the single blank gives "' '"
        // and the bad number gives "'1x'".
        EXPECT_EQ(messages[0].text, "'" + item.text + "' is not a valid integer value");
    }
}

TEST_F(OptionsPagesTest, TakingMapsChoicesAndTrimsThePhrase) {
    MailOptionsPage page;
    ShowMailOptions(m_options, m_sites, page);
    // The page holds the negated form of the option, so an unticked box must come back as
    // DeleteFromKnown being true.
    page.dontDeleteFromKnown = false;
    page.deleteOthers = DeleteOthersChoice::Delete;
    page.addToKnown = AddToKnownChoice::Not;
    page.keyGenerationType = KeyGenerationChoice::Temporary;
    page.tempExpDatePhrase = "  valid until \t";
    ASSERT_TRUE(TakeMailOptions(page, m_options, m_ui));
    EXPECT_TRUE(m_options.incoming.DeleteFromKnown);
    EXPECT_EQ(m_options.incoming.DeleteOthers, "D");
    EXPECT_EQ(m_options.outgoing.AddToKnown, "NOT");
    EXPECT_EQ(m_options.outgoing.KeyGenerationType, "T");
    EXPECT_EQ(m_options.outgoing.TempExpDatePhrase, "valid until");
    // The trimmed phrase is written back to the page as well, so page and options agree after the
    // taking.
    EXPECT_EQ(page.tempExpDatePhrase, "valid until");
}

TEST_F(OptionsPagesTest, DependentControlsFollowTheirSwitches) {
    MailOptionsPage page;
    // These state functions are computed from the page's own fields, so no options need to be
    // shown first. The first half has the switches off and a permanent key, the second has them on
    // with a temporary key.
    page.autoKeyGeneration = false;
    page.keyGenerationType = KeyGenerationChoice::Permanent;
    page.enableSafeDelete = false;
    page.enableMailFromYourself = false;
    EXPECT_FALSE(page.keyGenerationChoiceEnabled());
    EXPECT_FALSE(page.lifeTimeEnabled());
    EXPECT_FALSE(page.safeDeleteDaysEnabled());
    EXPECT_FALSE(page.mailFromYourselfBold());
    page.autoKeyGeneration = true;
    page.keyGenerationType = KeyGenerationChoice::Temporary;
    page.enableSafeDelete = true;
    page.enableMailFromYourself = true;
    EXPECT_TRUE(page.keyGenerationChoiceEnabled());
    EXPECT_TRUE(page.lifeTimeEnabled());
    EXPECT_TRUE(page.safeDeleteDaysEnabled());
    EXPECT_TRUE(page.mailFromYourselfBold());
}

TEST_F(OptionsPagesTest, UrlListsGoThroughThePage) {
    MailOptionsPage page;
    // The empty line and the line of two blanks are dropped, and the remaining entries are read
    // back in sorted order, not in the order typed.
    page.urlExclusions = "example.org\r\n\r\n  \r\nexample.net";
    page.urlPrefixes = "mail\nwww";
    TakeUrlLists(page, m_sites);
    EXPECT_EQ(m_sites.exclusions(), (std::vector<std::string>{"example.net", "example.org"}));

    // A second page is used so that its text can only come from the site registration and not from
    // what was typed into the first one.
    MailOptionsPage shown;
    ShowMailOptions(m_options, m_sites, shown);
    EXPECT_NE(shown.urlExclusions.find("example.org"), std::string::npos);
    EXPECT_NE(shown.urlExclusions.find("example.net"), std::string::npos);
    EXPECT_NE(shown.urlPrefixes.find("www"), std::string::npos);
}

}  // namespace
}  // namespace kestrova
