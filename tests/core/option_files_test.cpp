/*
 * Runs the loading and saving of the option files against real files in a temporary data
 * directory. LoadStartupOptions reads Kestrova.ini, ChallengeResponse.ini and
 * ChallengeTemplate.txt, and LoadMailOptions reads MailOptions.ini. A test writes exact file text,
 * calls the loader or saver, then compares the fields of Options or the bytes left on disk.
 * Failures show up twice, as a false result and as a message kept by the scripted user interface.
 * The value read for a missing key and the value written at first start can differ, so the two are
 * checked separately.
 */
#include "core/option_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <string>
#include <vector>

#include "core/password_cipher.h"
#include "core/texts.h"
#include "platform/ini_file.h"
#include "platform/user_interface.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

// GoogleTest builds a new fixture object for each test, so the directory, the messages and the
// options start fresh. Inside one test they carry over, which is why some loops reset options or
// use a directory of their own.
class OptionFilesTest : public ::testing::Test {
  protected:
    bool loadStartup() { return LoadStartupOptions(options, data.dir(), ui); }
    bool loadMail() { return LoadMailOptions(options, data.dir(), ui); }

    // Keeps the texts in the order they were shown, so a whole sequence of errors can be compared
    // at once.
    std::vector<std::string> shownTexts() const {
        std::vector<std::string> texts;
        for (const auto& message : ui.messages()) {
            texts.push_back(message.text);
        }
        return texts;
    }

    // Parses what is on disk now, so a saved key can be checked by its value wherever it stands in
    // the section.
    IniFile readIni(const std::string& name) const {
        IniFile ini;
        ini.parse(data.read(name));
        return ini;
    }

    test::TempDataDir data;
    ScriptedUserInterface ui;
    Options options;
};

TEST_F(OptionFilesTest, NoFilesGiveTheReadingDefaultsAndTheBuiltInTemplate) {
    ASSERT_TRUE(loadStartup());
    ASSERT_TRUE(loadMail());
    EXPECT_TRUE(ui.messages().empty());

    // A plain Options supplies the other fields, so its member defaults and the loader's defaults
    // for missing keys must agree. Changing one without the other fails here. BackCopyDir cannot
    // be a fixed default because it depends on the data directory.
    Options expected;
    expected.general.BackCopyDir = (data.root() / "backcopy").string();
    expected.challenge.Template = std::string(texts::stored::kBuiltInChallengeTemplate);
    expected.platform.PasswordPassPhrase = std::string(kBuiltInPassPhrase);
    EXPECT_EQ(options, expected);

    // The documented defaults themselves, where a slip would go unnoticed.
    EXPECT_EQ(options.general.ListenAtStartUp, 1);
    EXPECT_EQ(options.general.CheckOnlineInterval, 60);
    EXPECT_EQ(options.incoming.DeleteOthers, "DS");
    EXPECT_EQ(options.incoming.ShellLife, 30);
    EXPECT_EQ(options.outgoing.AddToKnown, "ASK");
    EXPECT_EQ(options.outgoing.KeyGenerationType, "P");
    EXPECT_EQ(options.outgoing.TempExpDatePhrase, "before");
    EXPECT_EQ(options.challenge.ChallengeCharset, "windows-1251");
    EXPECT_EQ(options.challenge.MaxDeliveryErrorMessageSize, 8192);
    EXPECT_EQ(options.quickView.FileExtention, "txt");
    EXPECT_EQ(options.platform.ListenAddress, "127.0.0.1");
    EXPECT_EQ(options.platform.LegacyCodePage, "windows-1251");
    EXPECT_TRUE(options.ShowProgressWindow);
    EXPECT_TRUE(options.FirstRun);
    // %email% is still in the loaded text: loading does not fill it in.
    EXPECT_EQ(options.challenge.Template,
              "Your message for %email% has been received and is being held by "
              "\"Kestrova\".Could you please REPLY this letter so that owner of %email% can read "
              "your mail?You will only have to do this once.");
}

// ListenAtStartUp is matched as text, so "01" is not 1 and gives 0, as a word or an empty value
// does. SaveDebugInfo is on for exactly "1" and off for "2" and "01". For ListenAtStartUp a
// missing key (1) and an empty one (0) differ, while BackCopyDir treats both as unset.
TEST_F(OptionFilesTest, GeneralSectionTextRules) {
    struct Case {
        const char* name;
        const char* general;  // lines of [General]
        int listenAtStartUp;
        bool saveDebugInfo;
        std::string backCopyDir;  // empty: the default
    };
    const std::array cases = {
        Case{"missing keys", "", 1, false, ""},
        Case{"sleep", "ListenAtStartUp=2\r\n", 2, false, ""},
        Case{"stop", "ListenAtStartUp=3\r\n", 3, false, ""},
        Case{"01 is not 1", "ListenAtStartUp=01\r\n", 0, false, ""},
        Case{"7 is On Duty", "ListenAtStartUp=7\r\n", 0, false, ""},
        Case{"word is On Duty", "ListenAtStartUp=Ask me\r\n", 0, false, ""},
        Case{"empty is On Duty", "ListenAtStartUp=\r\n", 0, false, ""},
        Case{"debug 1", "SaveDebugInfo=1\r\n", 1, true, ""},
        Case{"debug 2 is off", "SaveDebugInfo=2\r\n", 1, false, ""},
        Case{"debug 01 is off", "SaveDebugInfo=01\r\n", 1, false, ""},
        Case{"key names ignore case", "listenatstartup=3\r\nsavedebuginfo=1\r\n", 3, true, ""},
        Case{"backcopy set", "BackCopyDir=/srv/copies\r\n", 1, false, "/srv/copies"},
        Case{"backcopy empty", "BackCopyDir=\r\n", 1, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        data.write("Kestrova.ini", std::string("[General]\r\n") + c.general);
        // Without the reset, a field the loader failed to set could pass with the value of the
        // case before.
        options = Options{};
        ASSERT_TRUE(loadStartup());
        EXPECT_EQ(options.general.ListenAtStartUp, c.listenAtStartUp);
        EXPECT_EQ(options.general.SaveDebugInfo, c.saveDebugInfo);
        // The table cannot hold the default path, as the directory is known only at run time; an
        // empty text stands for it.
        EXPECT_EQ(options.general.BackCopyDir,
                  c.backCopyDir.empty() ? (data.root() / "backcopy").string() : c.backCopyDir);
    }
}

TEST_F(OptionFilesTest, ReadsEveryGeneralAndQuickViewKey) {
    data.write("Kestrova.ini",
               "[General]\r\nMinimizeAtStartup=1\r\nInterfaceLanguage=Russian\r\n"
               "SearchCaseSensivity=5\r\nDefaultEMail=me@example.org\r\nDefaultNickName=Me\r\n"
               "StartWithWindows=1\r\nCheckOnlineInterval=300\r\nSentChallengesLife=10\r\n"
               "SentMessagesLife=11\r\nNotShowConnectionError=1\r\nEnablePOP3Ext=1\r\n"
               "MinimizeAtClose=1\r\nShowProgressWindow=0\r\nFirstRun=0\r\n"
               "ListenAddress=::1\r\nLegacyCodePage=koi8-r\r\n"
               "[QuickView]\r\nExternalViewer=1\r\nFileExtention=eml\r\nSize1=1\r\nSize2=2\r\n"
               "DontShowAtAll=1\r\nFirstRows=3\r\n"
               "[Security]\r\nPasswordPassPhrase=B22222cd\r\n");
    ASSERT_TRUE(loadStartup());
    const auto& g = options.general;
    EXPECT_TRUE(g.MinimizeAtStartup);
    EXPECT_EQ(g.InterfaceLanguage, "English");  // the language in effect is always English
    // The file says 5, so here a number other than 1 turns the flag on, unlike SaveDebugInfo.
    EXPECT_TRUE(g.SearchCaseSensivity);
    EXPECT_EQ(g.DefaultEMail, "me@example.org");
    EXPECT_EQ(g.DefaultNickName, "Me");
    EXPECT_TRUE(g.StartWithWindows);
    EXPECT_EQ(g.CheckOnlineInterval, 300);
    EXPECT_EQ(g.SentChallengesLife, 10);
    EXPECT_EQ(g.SentMessagesLife, 11);
    EXPECT_TRUE(g.NotShowConnectionError);
    EXPECT_TRUE(g.EnablePOP3Ext);
    EXPECT_TRUE(g.MinimizeAtClose);
    // The place in the file does not decide the place in Options. ShowProgressWindow and FirstRun
    // stand in [General] but are fields of Options itself, and ListenAddress and LegacyCodePage go
    // to platform.
    EXPECT_FALSE(options.ShowProgressWindow);
    EXPECT_FALSE(options.FirstRun);
    EXPECT_EQ(options.platform.ListenAddress, "::1");
    EXPECT_EQ(options.platform.LegacyCodePage, "koi8-r");
    EXPECT_EQ(options.platform.PasswordPassPhrase, "B22222cd");
    const auto& q = options.quickView;
    EXPECT_TRUE(q.ExternalViewer);
    EXPECT_EQ(q.FileExtention, "eml");
    EXPECT_EQ(q.Size1, 1);
    EXPECT_EQ(q.Size2, 2);
    EXPECT_TRUE(q.DontShowAtAll);
    EXPECT_EQ(q.FirstRows, 3);
}

// For these keys an empty value counts as not set. The pass phrase is checked through
// effectivePassPhrase, the function that makes this choice, and not by the stored field.
TEST_F(OptionFilesTest, EmptySettingsOfThisBuildReadAsTheirDefaults) {
    data.write("Kestrova.ini",
               "[General]\r\nListenAddress=\r\nLegacyCodePage=\r\n[Security]\r\n"
               "PasswordPassPhrase=\r\n");
    ASSERT_TRUE(loadStartup());
    EXPECT_EQ(options.platform.ListenAddress, "127.0.0.1");
    EXPECT_EQ(options.platform.LegacyCodePage, "windows-1251");
    EXPECT_EQ(effectivePassPhrase(options.platform), kBuiltInPassPhrase);
}

TEST(CheckOnlinePeriodTest, OutsideFiveToAnHourGivesAMinute) {
    // Both ends belong to the range: 5 and 3600 are kept. A value outside is not moved to the
    // nearest end, so 4 and 3601 both give 60, and so do 0 and a negative number.
    const std::array<std::pair<int, int>, 7> cases = {
        {{4, 60}, {5, 5}, {3600, 3600}, {3601, 60}, {0, 60}, {-5, 60}, {120, 120}}};
    for (auto [interval, period] : cases) {
        SCOPED_TRACE(interval);
        TypeOptionsRecord general;
        general.CheckOnlineInterval = interval;
        EXPECT_EQ(checkOnlinePeriodSeconds(general), period);
    }
}

// A missing key and a bad value have different results. DeleteOthers is "DS" when missing but "S"
// when empty or wrong, and AddToKnown is "ASK" when missing but "AUTO" when not recognised.
// DeleteOthers and KeyGenerationType are judged by the first letter and the whole word is kept, so
// "Mark" stays "Mark". Matching is by exact case: "d" does not count as "D", and "ask" becomes
// "AUTO".
TEST_F(OptionFilesTest, MailOptionCorrections) {
    struct Case {
        const char* name;
        const char* incoming;  // lines of [Incoming Mail]
        const char* outgoing;  // lines of [Outgoing mail]
        const char* deleteOthers;
        const char* addToKnown;
        const char* keyGenerationType;
    };
    const std::array cases = {
        Case{"missing keys", "", "", "DS", "ASK", "P"},
        Case{"plain values", "DeleteOthers=M\r\n", "AddToKnown=NOT\r\nKeyGenerationType=T\r\n", "M",
             "NOT", "T"},
        Case{"word kept by first letter", "DeleteOthers=Mark\r\n",
             "KeyGenerationType=Permanent\r\n", "Mark", "ASK", "Permanent"},
        Case{"bad first letter", "DeleteOthers=Z\r\n", "KeyGenerationType=X\r\n", "S", "ASK", "P"},
        Case{"empty texts", "DeleteOthers=\r\n", "AddToKnown=\r\nKeyGenerationType=\r\n", "S",
             "AUTO", "P"},
        Case{"lower case is replaced, not matched", "DeleteOthers=d\r\n",
             "AddToKnown=auto\r\nKeyGenerationType=t\r\n", "S", "AUTO", "P"},
        Case{"ask in lower case", "", "AddToKnown=ask\r\n", "DS", "AUTO", "P"},
        Case{"never key generation", "", "KeyGenerationType=N\r\n", "DS", "ASK", "N"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        data.write("MailOptions.ini", std::string("[Incoming Mail]\r\n") + c.incoming +
                                          "[Outgoing mail]\r\n" + c.outgoing);
        options = Options{};
        ASSERT_TRUE(loadMail());
        EXPECT_EQ(options.incoming.DeleteOthers, c.deleteOthers);
        EXPECT_EQ(options.outgoing.AddToKnown, c.addToKnown);
        EXPECT_EQ(options.outgoing.KeyGenerationType, c.keyGenerationType);
    }
}

// Section and key names are compared without regard to case. MaxLogSize=77 stands under the second
// spelling, so a reader that stopped at the first matching section would miss it and return the
// default.
TEST_F(OptionFilesTest, BothSpellingsOfTheOutgoingSectionAreOneSection) {
    data.write("MailOptions.ini",
               "[Outgoing mail]\r\nAddMyKey=0\r\nLifeTime=12\r\nAddExpDateToTempKeys=0\r\n"
               "[Outgoing Mail]\r\nMaxLogSize=77\r\nTempExpDatePhrase=until\r\n"
               "[INCOMING MAIL]\r\nshelllife=3\r\n");
    ASSERT_TRUE(loadMail());
    EXPECT_FALSE(options.outgoing.AddMyKey);
    EXPECT_EQ(options.outgoing.LifeTime, 12);
    EXPECT_FALSE(options.outgoing.AddExpDateToTempKeys);
    EXPECT_EQ(options.outgoing.MaxLogSize, 77);
    EXPECT_EQ(options.outgoing.TempExpDatePhrase, "until");
    EXPECT_EQ(options.incoming.ShellLife, 3);
}

// Text that is not a number falls back to the default: "ten" gives 30 and "yes" gives the flag's
// default, true. 99999999999 does not fit a 32-bit int and gives 100, not a cut or wrapped number.
// -1 does read as a number, and being nonzero it turns DeleteFromKnown on.
TEST_F(OptionFilesTest, NumbersAndFlagsThatDoNotReadTakeTheirDefaults) {
    data.write("MailOptions.ini",
               "[Incoming Mail]\r\nShellLife=ten\r\nDeleteWrong=yes\r\nSaveDeleted=0\r\n"
               "DeleteFromKnown=-1\r\nMaxLogSize=99999999999\r\n");
    ASSERT_TRUE(loadMail());
    EXPECT_EQ(options.incoming.ShellLife, 30);
    EXPECT_TRUE(options.incoming.DeleteWrong);
    EXPECT_FALSE(options.incoming.SaveDeleted);
    EXPECT_TRUE(options.incoming.DeleteFromKnown);
    EXPECT_EQ(options.incoming.MaxLogSize, 100);
}

// The loader ends each line with CR LF and then adds one more, whatever line ends the file had:
// "a\r\nb" becomes "a\r\nb\r\n" plus "\r\n". An empty file therefore gives a lone "\r\n", not the
// built-in text, which is for a file that is not there. The last case goes in as three bytes and
// comes out as six, so the text is also converted from the legacy code page.
TEST_F(OptionFilesTest, TemplateIsEveryLineWithCrLfAndOneMore) {
    struct Case {
        const char* name;
        std::string file;
        std::string expected;
    };
    const std::array cases = {
        Case{"two lines", "a\r\nb\r\n", "a\r\nb\r\n\r\n"},
        Case{"no final line end", "a\r\nb", "a\r\nb\r\n\r\n"},
        Case{"bare line feeds", "a\nb\n", "a\r\nb\r\n\r\n"},
        Case{"empty lines kept", "a\r\n\r\nb\r\n", "a\r\n\r\nb\r\n\r\n"},
        Case{"empty file", "", "\r\n"},
        Case{"legacy code page line", "\xcf\xf0\xe8\r\n", "\xd0\x9f\xd1\x80\xd0\xb8\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        data.write("ChallengeTemplate.txt", c.file);
        // options is not reset between cases, so each load must replace the template and not add
        // to it.
        ASSERT_TRUE(loadStartup());
        EXPECT_EQ(options.challenge.Template, c.expected);
    }
}

// Values are taken as they stand, unlike those in MailOptions.ini. MaxDeliveryErrorMessageSize
// stays 100, for example, though the default is 8192.
TEST_F(OptionFilesTest, ChallengeOptionsAreReadWithoutCorrections) {
    data.write("ChallengeResponse.ini",
               "[General]\r\nWrongKeysFlag=0\r\nSpoiledFlag=1\r\nQuarantineLifeTime=3\r\n"
               "AfterResponseIfMany=7\r\nPauseBetweenTrySendChallenges=2\r\n"
               "ChallengeContentType=text/html\r\nChallengeCharset=koi8-r\r\n"
               "MaxDeliveryErrorMessageSize=100\r\nNotSendChallenges=1\r\nIncludeHeaders=1\r\n");
    ASSERT_TRUE(loadStartup());
    const auto& cr = options.challenge;
    EXPECT_FALSE(cr.WrongKeysFlag);
    EXPECT_TRUE(cr.SpoiledFlag);
    EXPECT_EQ(cr.QuarantineLifeTime, 3);
    EXPECT_EQ(cr.AfterResponseIfMany, 7);
    EXPECT_EQ(cr.PauseBetweenTrySendChallenges, 2);
    EXPECT_EQ(cr.ChallengeContentType, "text/html");
    EXPECT_EQ(cr.ChallengeCharset, "koi8-r");
    EXPECT_EQ(cr.MaxDeliveryErrorMessageSize, 100);
    EXPECT_TRUE(cr.NotSendChallenges);
    EXPECT_TRUE(cr.IncludeHeaders);
}

// An unreadable ini file makes its loader return false. An unreadable template is reported too,
// but the load still returns true. Each case gets its own directory, so a file spoiled in an
// earlier case cannot add a second message.
TEST_F(OptionFilesTest, UnreadableFilesAreReportedWithTheirOwnTexts) {
    struct Case {
        const char* file;
        bool startup;  // read by LoadStartupOptions, else by LoadMailOptions
        // The result expected from the loader once it has shown the message.
        bool goesOn;
        std::string_view message;
    };
    const std::array cases = {
        Case{"Kestrova.ini", true, false, texts::msg::kErrorLoadingKestrovaIni},
        Case{"ChallengeResponse.ini", true, false, texts::msg::kErrorLoadingChallengeResponseIni},
        Case{"ChallengeTemplate.txt", true, true, texts::msg::kErrorLoadingTemplate},
        Case{"MailOptions.ini", false, false, texts::msg::kErrorLoadingMailOptionsIni},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        test::TempDataDir fresh;
        // A directory in the file's place exists but cannot be read as a file (even by root).
        fresh.write(std::string(c.file) + "/inside", "x");
        ScriptedUserInterface seen;
        Options loaded;
        bool ok = c.startup ? LoadStartupOptions(loaded, fresh.dir(), seen)
                            : LoadMailOptions(loaded, fresh.dir(), seen);
        EXPECT_EQ(ok, c.goesOn);
        // Must be an ASSERT: the lines below use the first message, which would be out of range in
        // an empty list.
        ASSERT_EQ(seen.messages().size(), 1u);
        EXPECT_EQ(seen.messages()[0].text, c.message);
        EXPECT_EQ(seen.messages()[0].icon, MessageIcon::Error);
    }
}

TEST_F(OptionFilesTest, BinaryAndTruncatedFilesReadAsWhatTheyHold) {
    // The length has to be given. The text begins with a zero byte, and a string built from the
    // pointer alone would end there and be empty.
    std::string binary("\0\xff\xfe[General\x01]=\r\n\x80\x81ListenAtStartUp", 30);
    for (const char* file :
         {"Kestrova.ini", "ChallengeResponse.ini", "MailOptions.ini", "ChallengeTemplate.txt"}) {
        data.write(file, binary);
    }
    data.write("MailOptions.ini", "[Incoming Mail]\r\nShellLife=1");  // cut inside a key
    EXPECT_TRUE(loadStartup());
    EXPECT_TRUE(loadMail());
    // Damaged content is not an error to the loaders: unknown bytes are passed over, and keys that
    // are not found take their defaults.
    EXPECT_TRUE(ui.messages().empty());
    EXPECT_EQ(options.general.ListenAtStartUp, 1);
    // The file ends right after the 1 with no line end, and the value still counts. The default
    // would be 30.
    EXPECT_EQ(options.incoming.ShellLife, 1);
}

TEST_F(OptionFilesTest, FirstStartFilesHoldTheirDocumentedContents) {
    // The result lists the files that could not be written, so empty means success.
    EXPECT_TRUE(CreateDefaultFiles(data.dir()).empty());
    EXPECT_EQ(data.read("Accounts.ini"), "# Don't edit this file manually\r\n");
    // The struct keyword is needed because the function stat hides the type of the same name.
    struct stat info {};
    ASSERT_EQ(::stat(data.path("Accounts.ini").c_str(), &info), 0);
    // The mask removes the file type bits and leaves the permissions. Accounts.ini must be
    // readable and writable by its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The whole text is compared, so key order, line ends and the set of keys are all fixed by
    // this test. Adding a key to the first start files means changing it here as well.
    EXPECT_EQ(data.read("Kestrova.ini"),
              "[General]\r\nListenAtStartUp=1\r\nSaveDebugInfo=0\r\nInterfaceLanguage=English\r\n"
              "DefaultEMail=\r\nDefaultNickName=\r\nFirstRun=1\r\nReconnectAfterCheck=1\r\n"
              "SearchCaseSensivity=0\r\nStartWithWindows=0\r\nEnablePOP3Ext=0\r\n"
              "MinimizeAtClose=0\r\nNotShowConnectionError=0\r\nSentChallengesLife=45\r\n"
              "SentMessagesLife=90\r\n");
    EXPECT_EQ(data.read("ChallengeResponse.ini"),
              "[General]\r\nWrongKeysFlag=1\r\nExpiredKeysFlag=1\r\nDisabledKeysFlag=1\r\n"
              "OthersFlag=1\r\nSpoiledFlag=0\r\nAutoAddToBlockList=1\r\nQuarantineMaxSize=100\r\n"
              "QuarantineLifeTime=30\r\nNotSendChallenges=0\r\nIncludeHeaders=0\r\n"
              "AddToBlockTime=7\r\nDeleteFromBlockList=1\r\nDeleteFromBlockTime=60\r\n"
              "MaxSendCount=999\r\nSendPause=1\r\nAfterResponseIfMany=0\r\n");
    EXPECT_EQ(data.read("MailOptions.ini"),
              "[Incoming Mail]\r\nDeleteWrong=1\r\nDeleteExpired=1\r\nDeleteDisabled=1\r\n"
              "SaveDeleted=1\r\nEnableWelcome=1\r\nDeleteFromKnown=0\r\nDeleteOthers=S\r\n"
              "ShellLife=7\r\nSafeDeleteDays=1\r\nEnableLog=1\r\nMaxLogSize=100\r\n"
              "EnableMailFromYourself=1\r\nCandidatesLifeTime=7\r\n\r\n"
              "[Outgoing mail]\r\nAddMyKey=1\r\nAddHiskey=1\r\nAddToKnown=ASK\r\n"
              "AutoKeyGeneration=1\r\nKeyGenerationType=P\r\nLifeTime=30\r\nEnableLog=1\r\n"
              "MaxLogSize=100\r\n");
    // No template file is made at first start; the loader then uses the built-in text.
    EXPECT_FALSE(data.exists("ChallengeTemplate.txt"));

    // Loading the new file shows where it departs from the defaults for missing keys: DeleteOthers
    // is "S" and not "DS", and ShellLife is 7 and not 30.
    ASSERT_TRUE(loadMail());
    EXPECT_EQ(options.incoming.DeleteOthers, "S");
    EXPECT_EQ(options.incoming.ShellLife, 7);
}

// The contents are not valid ini text, so even a merge of missing keys into an existing file would
// change them and be noticed.
TEST_F(OptionFilesTest, FirstStartLeavesExistingFilesAlone) {
    const std::array<const char*, 4> files = {"Accounts.ini", "Kestrova.ini",
                                              "ChallengeResponse.ini", "MailOptions.ini"};
    for (const char* file : files) {
        data.write(file, std::string("kept ") + file);
    }
    EXPECT_TRUE(CreateDefaultFiles(data.dir()).empty());
    for (const char* file : files) {
        SCOPED_TRACE(file);
        EXPECT_EQ(data.read(file), std::string("kept ") + file);
    }
}

// A save edits the file and does not rebuild it. A key already present keeps its place, a missing
// one is added at the end of its section in a fixed order, and comments, unknown keys and other
// sections stay.
TEST_F(OptionFilesTest, SavingMailOptionsWritesItsKeysInOrderAndKeepsOthers) {
    data.write("MailOptions.ini",
               "; my notes\r\n[Incoming Mail]\r\nAskMeShowWorkTimeout=42\r\nShellLife=9\r\n"
               "[Other]\r\nKeep=me\r\n");
    ASSERT_TRUE(loadMail());
    options.incoming.DeleteOthers = "M";
    options.outgoing.MaxLogSize = 55;
    options.outgoing.TempExpDatePhrase = "till";
    ASSERT_TRUE(SaveMailOptions(options, data.dir(), ui));

    // ShellLife=9 stays on its old line, and the keys that were missing follow it, still ahead of
    // [Other]. The outgoing section was not there at all, so it goes to the end of the file after
    // a blank line.
    EXPECT_EQ(data.read("MailOptions.ini"),
              "; my notes\r\n[Incoming Mail]\r\nAskMeShowWorkTimeout=42\r\nShellLife=9\r\n"
              "DeleteWrong=1\r\nDeleteExpired=1\r\nDeleteDisabled=1\r\nSaveDeleted=1\r\n"
              "EnableWelcome=1\r\nEnableMailFromYourself=1\r\nDeleteFromKnown=0\r\n"
              "DeleteOthers=M\r\nSafeDeleteDays=1\r\nEnableLog=1\r\nMaxLogSize=100\r\n"
              "SearchKeyAtSubject=1\r\nAcceptWrongKeys=1\r\nDontAskSpoiled=0\r\n"
              "EnableAutoDetect=1\r\nAutoDetectHistoryDepth=2\r\nCandidatesLifeTime=7\r\n"
              "BigMessageSize=1024\r\nConfirmBigMessages=0\r\nEnableSafeDelete=1\r\n"
              "[Other]\r\nKeep=me\r\n\r\n"
              "[Outgoing mail]\r\nAddMyKey=1\r\nAddHiskey=1\r\nAddToKnown=ASK\r\n"
              "AutoKeyGeneration=1\r\nKeyGenerationType=P\r\nLifeTime=30\r\nEnableLog=1\r\n"
              "MaxLogSize=55\r\nAddExpDateToTempKeys=1\r\nTempExpDatePhrase=till\r\n");

    // Reading into a new record proves that the values come from the file. Only the incoming and
    // outgoing parts are compared, since those are what this file holds.
    Options reread;
    ASSERT_TRUE(LoadMailOptions(reread, data.dir(), ui));
    EXPECT_EQ(reread.incoming, options.incoming);
    EXPECT_EQ(reread.outgoing, options.outgoing);
    EXPECT_TRUE(ui.messages().empty());
}

// PauseBetweenTrySendChallenges and MaxDeliveryErrorMessageSize are not among the keys this save
// writes, so their lines must come through as they were.
TEST_F(OptionFilesTest, SavingChallengeOptionsKeepsUnwrittenKeysAndThenWritesTheTemplate) {
    data.write("ChallengeResponse.ini",
               "[General]\r\nPauseBetweenTrySendChallenges=3\r\nMaxDeliveryErrorMessageSize=9\r\n");
    data.write("ChallengeTemplate.txt", "a\r\nb\r\n");
    ASSERT_TRUE(loadStartup());
    ASSERT_EQ(options.challenge.Template, "a\r\nb\r\n\r\n");
    options.challenge.ChallengeCharset = "iso-8859-2";
    ASSERT_TRUE(SaveChallengeOptions(options, data.dir(), ui));

    IniFile saved = readIni("ChallengeResponse.ini");
    EXPECT_EQ(saved.readString("General", "PauseBetweenTrySendChallenges", ""), "3");
    EXPECT_EQ(saved.readString("General", "MaxDeliveryErrorMessageSize", ""), "9");
    EXPECT_EQ(saved.readString("General", "ChallengeCharset", ""), "iso-8859-2");
    // QuarantineMaxSize, MaxSendCount and SendPause are in the first start file but not here: the
    // save does not add them when they are missing.
    EXPECT_EQ(data.read("ChallengeResponse.ini"),
              "[General]\r\nPauseBetweenTrySendChallenges=3\r\nMaxDeliveryErrorMessageSize=9\r\n"
              "WrongKeysFlag=1\r\nExpiredKeysFlag=1\r\nDisabledKeysFlag=1\r\nOthersFlag=1\r\n"
              "SpoiledFlag=0\r\nAutoAddToBlockList=1\r\nQuarantineLifeTime=30\r\n"
              "NotSendChallenges=0\r\nIncludeHeaders=0\r\nAddToBlockTime=7\r\n"
              "DeleteFromBlockList=1\r\nDeleteFromBlockTime=60\r\nAfterResponseIfMany=0\r\n"
              "ChallengeContentType=text/plain\r\nChallengeCharset=iso-8859-2\r\n");
}

// Loading adds one CR LF and saving must take one off again, or the template would grow by an
// empty line each time. A file of "a\r\nb\r\n" loads as "a\r\nb\r\n\r\n" and is saved as
// "a\r\nb\r\n". Several rounds are run so that slow growth would show.
TEST_F(OptionFilesTest, TemplateSurvivesLoadAndSaveUnchanged) {
    struct Case {
        const char* name;
        std::string file;
        std::string afterFirstSave;  // the file once saved
    };
    const std::array cases = {
        Case{"two lines", "a\r\nb\r\n", "a\r\nb\r\n"},
        Case{"trailing empty lines", "a\r\n\r\n\r\n", "a\r\n\r\n\r\n"},
        Case{"bare line feeds", "a\nb", "a\r\nb\r\n"},
        Case{"no file: built-in text", "",
             std::string(texts::stored::kBuiltInChallengeTemplate) + "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDataDir fresh;
        // No file is written for the empty text, because a file that exists but is empty loads as
        // "\r\n" and not as the built-in text.
        if (!c.file.empty()) {
            fresh.write("ChallengeTemplate.txt", c.file);
        }
        Options loaded;
        ASSERT_TRUE(LoadStartupOptions(loaded, fresh.dir(), ui));
        std::string firstTemplate = loaded.challenge.Template;
        for (int round = 0; round < 3; ++round) {
            ASSERT_TRUE(SaveChallengeOptions(loaded, fresh.dir(), ui));
            EXPECT_EQ(fresh.read("ChallengeTemplate.txt"), c.afterFirstSave);
            ASSERT_TRUE(LoadStartupOptions(loaded, fresh.dir(), ui));
        }
        // The built-in text is left out because it starts without the added line ends. Its first
        // save writes the text plus one CR LF, and loading that file gives the text plus two, so
        // the record differs from the first one while the file stays the same.
        if (!c.file.empty()) {
            EXPECT_EQ(loaded.challenge.Template, firstTemplate);
        }
    }
}

// The options are not loaded first, so FirstRun is true in memory while the file says 0. The 0
// must survive, which shows that the save writes one key and not the whole section. The key is
// found without regard to case and keeps the spelling it has in the file.
TEST_F(OptionFilesTest, SavingBackCopyDirTouchesOnlyThatKey) {
    data.write("Kestrova.ini", "[General]\r\nFirstRun=0\r\nbackcopydir=/old\r\n");
    options.general.BackCopyDir = "/new place";
    options.general.MinimizeAtClose = true;  // not written by this save
    ASSERT_TRUE(SaveBackCopyDir(options, data.dir(), ui));
    EXPECT_EQ(data.read("Kestrova.ini"), "[General]\r\nFirstRun=0\r\nbackcopydir=/new place\r\n");
}

TEST_F(OptionFilesTest, SaveFailuresAreReportedWithTheirOwnTexts) {
    // A directory where a save puts its temporary file makes every save fail.
    for (const char* file :
         {"MailOptions.ini", "ChallengeResponse.ini", "Kestrova.ini", "Accounts.ini"}) {
        data.write(std::string(file) + ".tmp/inside", "x");
    }
    EXPECT_FALSE(SaveMailOptions(options, data.dir(), ui));
    EXPECT_FALSE(SaveChallengeOptions(options, data.dir(), ui));
    EXPECT_FALSE(SaveBackCopyDir(options, data.dir(), ui));
    // CreateDefaultFiles has no user interface to report to. It returns one entry for each of the
    // four files, so the messages checked below come from the three saves alone.
    EXPECT_EQ(CreateDefaultFiles(data.dir()).size(), 4u);
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{
                                "Can't save options to file MailOptions.ini",
                                "Can't save options to file ChallengeResponse.ini",
                                "Can't save options to file Kestrova.ini",
                            }));
    // SaveChallengeOptions gives up once the ini file fails: the template is not written and no
    // second message is shown.
    EXPECT_FALSE(data.exists("ChallengeTemplate.txt"));
}

// The ini file is saved before the template, and it is not taken back when the template fails. A
// false result can therefore leave new options on disk beside the old template.
TEST_F(OptionFilesTest, TemplateWriteFailureHasItsOwnText) {
    // A directory where the template's temporary file must go cannot be written.
    data.write("ChallengeTemplate.txt.tmp/inside", "x");
    EXPECT_FALSE(SaveChallengeOptions(options, data.dir(), ui));
    EXPECT_EQ(shownTexts(),
              (std::vector<std::string>{"Can't save template to file ChallengeTemplate.txt"}));
    EXPECT_TRUE(data.exists("ChallengeResponse.ini"));
}

}  // namespace
}  // namespace kestrova
