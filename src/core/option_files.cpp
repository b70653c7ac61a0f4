/*
 * Moves the settings between the files of the data directory and the Options structure, and
 * creates those files when they are missing. Kestrova.ini is loaded first, because the legacy code
 * page it yields is then used for ChallengeResponse.ini, the challenge template and
 * MailOptions.ini; LoadStartupOptions therefore has to run before LoadMailOptions. Saving an ini
 * file means loading it, overwriting some keys and saving it again, so that its other keys
 * survive. A failed ini load or save is shown through UserInterface and returned as false, while
 * CreateDefaultFiles collects its failures as texts for the caller.
 */
#include "core/option_files.h"

#include <filesystem>

#include "core/password_cipher.h"
#include "core/texts.h"
#include "platform/data_directory.h"
#include "platform/file_io.h"
#include "platform/ini_file.h"
#include "platform/user_interface.h"

namespace kestrova {
namespace {

constexpr std::string_view kGeneral = "General";
constexpr std::string_view kQuickView = "QuickView";
constexpr std::string_view kSecurity = "Security";
constexpr std::string_view kIncomingMail = "Incoming Mail";
// MailOptions.ini names its outgoing section in two spellings; INI names ignore case,
// so both are one section. Each key is written under the spelling it always had.
constexpr std::string_view kOutgoingMailLower = "Outgoing mail";
constexpr std::string_view kOutgoingMailUpper = "Outgoing Mail";

// The line end of the template both in memory and on disk; templateFromFileText adds it and
// SaveChallengeOptions looks for it.
constexpr std::string_view kCrLf = "\r\n";
constexpr unsigned kKestrovaIniMode = 0600;  // holds the pass phrase of the password cipher
// Others may read these files but just the owner may write them; Kestrova.ini and Accounts.ini are
// limited to the owner altogether.
constexpr unsigned kOptionFileMode = 0644;
constexpr unsigned kAccountsFileMode = 0600;

// The loopback address, so by default the servers can be reached from this machine only.
constexpr std::string_view kDefaultListenAddress = "127.0.0.1";
constexpr std::string_view kDefaultLegacyCodePage = "windows-1251";

// The explicit std::string is needed because a string_view does not convert to one implicitly.
std::filesystem::path pathOf(const DataDirectory& directory, std::string_view name) {
    return directory.file(std::string(name));
}

void showError(UserInterface& ui, std::string_view text) {
    ui.showError(std::string(text), std::string(texts::caption::kError));
}

// The default given to readString covers a missing key; the second test also covers a key that is
// present with nothing after the equals sign. Use this where an empty value would have a meaning
// of its own or no meaning at all.
std::string readNonEmpty(const IniFile& ini, std::string_view section, std::string_view key,
                         std::string_view defaultValue) {
    std::string value = ini.readString(section, key, defaultValue);
    return value.empty() ? std::string(defaultValue) : value;
}

// Numbers are stored as read, without a range check. CheckOnlineInterval, for example, may hold 0
// after this; checkOnlinePeriodSeconds deals with that when the period is needed.
void readGeneral(const IniFile& ini, const DataDirectory& directory, Options& options) {
    TypeOptionsRecord& general = options.general;
    std::string listen = ini.readString(kGeneral, "ListenAtStartUp", "1");
    // The value is compared as text, so "2" gives 2, while "02" or "7" gives 0, which startModeOf
    // turns into On Duty. A missing key reads as "1" and so starts in Ask me.
    general.ListenAtStartUp = listen == "1" ? 1 : listen == "2" ? 2 : listen == "3" ? 3 : 0;
    general.MinimizeAtStartup = ini.readBool(kGeneral, "MinimizeAtStartup", false);
    general.SaveDebugInfo = ini.readString(kGeneral, "SaveDebugInfo", "0") == "1";
    // The key only records the last choice; the interface always comes up in English.
    ini.readString(kGeneral, "InterfaceLanguage", texts::names::kLanguageEnglish);
    // SaveGeneralOptions writes this field back, so unless it is changed in memory after loading,
    // the next save of the general options records English in the file.
    general.InterfaceLanguage = std::string(texts::names::kLanguageEnglish);
    general.SearchCaseSensivity = ini.readBool(kGeneral, "SearchCaseSensivity", false);
    general.DefaultEMail = ini.readString(kGeneral, "DefaultEMail", "");
    general.DefaultNickName = ini.readString(kGeneral, "DefaultNickName", "");
    general.StartWithWindows = ini.readBool(kGeneral, "StartWithWindows", false);
    general.CheckOnlineInterval = ini.readInt(kGeneral, "CheckOnlineInterval", 60);
    general.SentChallengesLife = ini.readInt(kGeneral, "SentChallengesLife", 45);
    general.SentMessagesLife = ini.readInt(kGeneral, "SentMessagesLife", 90);
    general.NotShowConnectionError = ini.readBool(kGeneral, "NotShowConnectionError", false);
    general.EnablePOP3Ext = ini.readBool(kGeneral, "EnablePOP3Ext", false);
    general.MinimizeAtClose = ini.readBool(kGeneral, "MinimizeAtClose", false);
    options.ShowProgressWindow = ini.readBool(kGeneral, "ShowProgressWindow", true);
    // A Kestrova.ini without this key counts as a first run. The save functions below do not write
    // the key, so saving options does not end the first-run state.
    options.FirstRun = ini.readBool(kGeneral, "FirstRun", true);

    TypeQuickViewRecord& quickView = options.quickView;
    quickView.ExternalViewer = ini.readBool(kQuickView, "ExternalViewer", false);
    quickView.FileExtention = ini.readString(kQuickView, "FileExtention", "txt");
    quickView.Size1 = ini.readInt(kQuickView, "Size1", 10);
    quickView.Size2 = ini.readInt(kQuickView, "Size2", 20);
    quickView.DontShowAtAll = ini.readBool(kQuickView, "DontShowAtAll", false);
    quickView.FirstRows = ini.readInt(kQuickView, "FirstRows", 1000);

    // The default depends on the data directory: with a root of /data, an absent or empty key
    // gives /data/backcopy. SaveBackCopyDir later writes whatever the field holds, including a
    // default filled in here.
    general.BackCopyDir = readNonEmpty(ini, kGeneral, "BackCopyDir", defaultBackCopyDir(directory));

    // An empty listen address would bind every interface: it reads as the default.
    options.platform.ListenAddress =
        readNonEmpty(ini, kGeneral, "ListenAddress", kDefaultListenAddress);
    // This has to be filled before the other option files are loaded, since both load functions
    // and loadTemplate take the code page from here.
    options.platform.LegacyCodePage =
        readNonEmpty(ini, kGeneral, "LegacyCodePage", kDefaultLegacyCodePage);
    options.platform.HeaderCacheMB = ini.readInt(kGeneral, "HeaderCacheMB", 64);
    // An absent or empty key selects the pass phrase built into the program. No save function here
    // writes [Security]; a phrase set in the file survives a save because the file is loaded
    // before it is rewritten.
    options.platform.PasswordPassPhrase =
        readNonEmpty(ini, kSecurity, "PasswordPassPhrase", kBuiltInPassPhrase);
}

// ChallengeResponse.ini has a [General] section too, hence the same section constant as for
// Kestrova.ini. PauseBetweenTrySendChallenges and MaxDeliveryErrorMessageSize are read here but
// not written by SaveChallengeOptions, so a value changed in memory does not reach the file.
void readChallengeOptions(const IniFile& ini, TypeCROptionsRecord& cr) {
    cr.WrongKeysFlag = ini.readBool(kGeneral, "WrongKeysFlag", true);
    cr.ExpiredKeysFlag = ini.readBool(kGeneral, "ExpiredKeysFlag", true);
    cr.DisabledKeysFlag = ini.readBool(kGeneral, "DisabledKeysFlag", true);
    cr.OthersFlag = ini.readBool(kGeneral, "OthersFlag", true);
    cr.SpoiledFlag = ini.readBool(kGeneral, "SpoiledFlag", false);
    cr.QuarantineLifeTime = ini.readInt(kGeneral, "QuarantineLifeTime", 30);
    cr.AutoAddToBlockList = ini.readBool(kGeneral, "AutoAddToBlockList", true);
    cr.AddToBlockTime = ini.readInt(kGeneral, "AddToBlockTime", 7);
    cr.DeleteFromBlockList = ini.readBool(kGeneral, "DeleteFromBlockList", true);
    cr.DeleteFromBlockTime = ini.readInt(kGeneral, "DeleteFromBlockTime", 60);
    cr.AfterResponseIfMany = ini.readInt(kGeneral, "AfterResponseIfMany", 0);
    cr.PauseBetweenTrySendChallenges = ini.readInt(kGeneral, "PauseBetweenTrySendChallenges", 15);
    cr.ChallengeContentType = ini.readString(kGeneral, "ChallengeContentType", "text/plain");
    cr.ChallengeCharset = ini.readString(kGeneral, "ChallengeCharset", "windows-1251");
    cr.MaxDeliveryErrorMessageSize = ini.readInt(kGeneral, "MaxDeliveryErrorMessageSize", 8192);
    cr.NotSendChallenges = ini.readBool(kGeneral, "NotSendChallenges", false);
    cr.IncludeHeaders = ini.readBool(kGeneral, "IncludeHeaders", false);
}

// There are three outcomes: a missing file gives the built-in template, an unreadable one gives an
// empty template and a message, and a readable one is converted to UTF-8 with CR LF line ends.
// None of them stops the start-up, which is why nothing is returned.
void loadTemplate(Options& options, const DataDirectory& directory, UserInterface& ui) {
    auto file = pathOf(directory, kChallengeTemplateFile);
    std::error_code error;
    // exists() also answers false when the path could not be examined, and then sets `error`.
    // Testing both keeps that case apart from a missing file: it goes on to the read below, whose
    // failure is reported, instead of silently using the built-in text.
    if (!std::filesystem::exists(file, error) && !error) {
        options.challenge.Template = std::string(texts::stored::kBuiltInChallengeTemplate);
        return;
    }
    auto content = readWholeFile(file);
    if (!content) {
        // Nothing of the file could be read: the template holds no lines.
        options.challenge.Template.clear();
        showError(ui, texts::msg::kErrorLoadingTemplate);
        return;
    }
    options.challenge.Template = templateFromFileText(*content, options.platform.LegacyCodePage);
}

// Looks at the first character alone, and case counts: with "DMS", the text "Move" passes, while
// "move" and an empty text do not.
bool startsWithOneOf(std::string_view text, std::string_view letters) {
    return !text.empty() && letters.find(text.front()) != std::string_view::npos;
}

// Reads all keys as they stand and corrects three text values at the end. Code that uses
// DeleteOthers, AddToKnown or KeyGenerationType after a load relies on those corrections, so a new
// text option with a fixed set of values needs its own check there.
void readMailOptions(const IniFile& ini, Options& options) {
    TypeIncomingMailRecord& in = options.incoming;
    const auto s = kIncomingMail;
    in.DeleteWrong = ini.readBool(s, "DeleteWrong", true);
    in.DeleteExpired = ini.readBool(s, "DeleteExpired", true);
    in.DeleteDisabled = ini.readBool(s, "DeleteDisabled", true);
    in.SaveDeleted = ini.readBool(s, "SaveDeleted", true);
    in.EnableWelcome = ini.readBool(s, "EnableWelcome", true);
    in.DeleteFromKnown = ini.readBool(s, "DeleteFromKnown", false);
    // A missing key reads "DS": it passes the correction but equals none of the three
    // values the consumers compare with, as it always has.
    in.DeleteOthers = ini.readString(s, "DeleteOthers", "DS");
    in.ShellLife = ini.readInt(s, "ShellLife", 30);
    in.EnableLog = ini.readBool(s, "EnableLog", true);
    in.MaxLogSize = ini.readInt(s, "MaxLogSize", 100);
    in.SearchKeyAtSubject = ini.readBool(s, "SearchKeyAtSubject", true);
    in.AcceptWrongKeys = ini.readBool(s, "AcceptWrongKeys", true);
    in.DontAskSpoiled = ini.readBool(s, "DontAskSpoiled", false);
    in.EnableAutoDetect = ini.readBool(s, "EnableAutoDetect", true);
    in.AutoDetectHistoryDepth = ini.readInt(s, "AutoDetectHistoryDepth", 2);
    // SaveMailOptions writes neither this key nor DisableAddToCandidates; a save leaves both as
    // they are in the file.
    in.AskMeShowWorkTimeout = ini.readInt(s, "AskMeShowWorkTimeout", 10);
    in.EnableMailFromYourself = ini.readBool(s, "EnableMailFromYourself", true);
    in.CandidatesLifeTime = ini.readInt(s, "CandidatesLifeTime", 7);
    in.DisableAddToCandidates = ini.readBool(s, "DisableAddToCandidates", false);
    in.BigMessageSize = ini.readInt(s, "BigMessageSize", 1024);
    in.ConfirmBigMessages = ini.readBool(s, "ConfirmBigMessages", false);
    in.EnableSafeDelete = ini.readBool(s, "EnableSafeDelete", true);
    in.SafeDeleteDays = ini.readInt(s, "SafeDeleteDays", 1);

    TypeOutgoingMailRecord& out = options.outgoing;
    const auto o = kOutgoingMailLower;
    out.AddMyKey = ini.readBool(o, "AddMyKey", true);
    out.AddHiskey = ini.readBool(o, "AddHiskey", true);
    out.AddToKnown = ini.readString(o, "AddToKnown", "ASK");
    out.AutoKeyGeneration = ini.readBool(o, "AutoKeyGeneration", true);
    out.KeyGenerationType = ini.readString(o, "KeyGenerationType", "P");
    out.LifeTime = ini.readInt(o, "LifeTime", 30);
    out.EnableLog = ini.readBool(o, "EnableLog", true);
    out.MaxLogSize = ini.readInt(kOutgoingMailUpper, "MaxLogSize", 100);
    out.AddExpDateToTempKeys = ini.readBool(o, "AddExpDateToTempKeys", true);
    out.TempExpDatePhrase = ini.readString(kOutgoingMailUpper, "TempExpDatePhrase", "before");

    // The text is replaced only when its first letter is wrong and is not shortened otherwise:
    // "DS" stays "DS", while "X" becomes "S".
    if (!startsWithOneOf(in.DeleteOthers, "DMS")) {
        in.DeleteOthers = "S";
    }
    // This check compares the whole text, so "ask" becomes "AUTO". A missing key does not end up
    // there: it has already read as "ASK", which is accepted.
    if (out.AddToKnown != "AUTO" && out.AddToKnown != "ASK" && out.AddToKnown != "NOT") {
        out.AddToKnown = "AUTO";
    }
    // A first-letter test again: "Time" is kept whole, and "Q" becomes "P", the same value a
    // missing key reads as.
    if (!startsWithOneOf(out.KeyGenerationType, "NPT")) {
        out.KeyGenerationType = "P";
    }
}

}  // namespace

// Builds the path and does not create the directory.
std::string defaultBackCopyDir(const DataDirectory& directory) {
    return (directory.root() / "backcopy").string();
}

// Both limits are included, and a value outside them is not moved to the nearest one: 5 and 3600
// are kept, while 4 and 3601 both give 60. The stored option stays unchanged, so a save does not
// alter it.
int checkOnlinePeriodSeconds(const TypeOptionsRecord& general) {
    int interval = general.CheckOnlineInterval;
    return interval >= 5 && interval <= 3600 ? interval : 60;
}

// Cuts the text at each LF and rebuilds it with uniform line ends. For "a", LF, "b" the first pass
// takes "a" with its LF and the second takes "b" up to the end; the result is "a", CR LF, "b", CR
// LF, CR LF. An empty file skips the loop and gives a single CR LF.
std::string templateFromFileText(std::string_view fileText, const std::string& legacyCodePage) {
    std::string result;
    std::size_t start = 0;
    // A text that ends in LF leaves start equal to the size, so the loop stops there and no extra
    // empty line is produced.
    while (start < fileText.size()) {
        std::size_t end = fileText.find('\n', start);
        // One past the LF, or the end of the text when the last line has none. Either way it lies
        // beyond start, so each pass makes progress.
        std::size_t next = end == std::string_view::npos ? fileText.size() : end + 1;
        std::string_view line = fileText.substr(start, next - start);
        if (!line.empty() && line.back() == '\n') {
            line.remove_suffix(1);
        }
        // This has to follow the removal of the LF, because only then is the CR of a CR LF pair
        // the last character. A single CR is removed; one in the middle of a line stays.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // The line end is already gone, so the conversion sees just the text of the line, and
        // files with LF or CR LF ends give the same result.
        result += lineToUtf8(line, legacyCodePage);
        result += kCrLf;
        start = next;
    }
    // SaveChallengeOptions takes this closing CR LF off again before writing, so the two places
    // have to change together.
    result += kCrLf;
    return result;
}

bool LoadStartupOptions(Options& options, const DataDirectory& directory, UserInterface& ui) {
    IniFile kestrova;
    // No legacy code page is set for this file, as the setting that names it is read from this
    // very file.
    if (!kestrova.load(pathOf(directory, kKestrovaIniFile))) {
        showError(ui, texts::msg::kErrorLoadingKestrovaIni);
        return false;
    }
    readGeneral(kestrova, directory, options);

    IniFile challenge;
    // Set before load() so that it is in place when the file's text is read; it comes from
    // readGeneral above.
    challenge.setLegacyCodePage(options.platform.LegacyCodePage);
    if (!challenge.load(pathOf(directory, kChallengeResponseIniFile))) {
        showError(ui, texts::msg::kErrorLoadingChallengeResponseIni);
        return false;
    }
    readChallengeOptions(challenge, options.challenge);
    // A template that cannot be read has been reported inside this call and does not change the
    // result, so true is returned all the same.
    loadTemplate(options, directory, ui);
    return true;
}

// Call this after LoadStartupOptions, which supplies the code page. When the load fails,
// options.incoming and options.outgoing keep their earlier values, because they are filled only
// after it has worked.
bool LoadMailOptions(Options& options, const DataDirectory& directory, UserInterface& ui) {
    IniFile mail;
    mail.setLegacyCodePage(options.platform.LegacyCodePage);
    if (!mail.load(pathOf(directory, kMailOptionsIniFile))) {
        showError(ui, texts::msg::kErrorLoadingMailOptionsIni);
        return false;
    }
    readMailOptions(mail, options);
    return true;
}

bool SaveMailOptions(const Options& options, const DataDirectory& directory, UserInterface& ui) {
    auto file = pathOf(directory, kMailOptionsIniFile);
    IniFile ini;
    // Loading first keeps the keys that are not written below. A file that exists but cannot be
    // read ends the save here; going on would replace it with a file holding nothing but these
    // keys.
    if (!ini.load(file)) {
        showError(ui, texts::msg::kCantSaveMailOptionsIni);
        return false;
    }
    const TypeIncomingMailRecord& in = options.incoming;
    const auto s = kIncomingMail;
    ini.writeBool(s, "DeleteWrong", in.DeleteWrong);
    ini.writeBool(s, "DeleteExpired", in.DeleteExpired);
    ini.writeBool(s, "DeleteDisabled", in.DeleteDisabled);
    ini.writeBool(s, "SaveDeleted", in.SaveDeleted);
    ini.writeBool(s, "EnableWelcome", in.EnableWelcome);
    ini.writeBool(s, "EnableMailFromYourself", in.EnableMailFromYourself);
    ini.writeBool(s, "DeleteFromKnown", in.DeleteFromKnown);
    ini.writeString(s, "DeleteOthers", in.DeleteOthers);
    ini.writeInt(s, "ShellLife", in.ShellLife);
    ini.writeInt(s, "SafeDeleteDays", in.SafeDeleteDays);
    ini.writeBool(s, "EnableLog", in.EnableLog);
    ini.writeInt(s, "MaxLogSize", in.MaxLogSize);
    ini.writeBool(s, "SearchKeyAtSubject", in.SearchKeyAtSubject);
    ini.writeBool(s, "AcceptWrongKeys", in.AcceptWrongKeys);
    ini.writeBool(s, "DontAskSpoiled", in.DontAskSpoiled);
    ini.writeBool(s, "EnableAutoDetect", in.EnableAutoDetect);
    ini.writeInt(s, "AutoDetectHistoryDepth", in.AutoDetectHistoryDepth);
    ini.writeInt(s, "CandidatesLifeTime", in.CandidatesLifeTime);
    ini.writeInt(s, "BigMessageSize", in.BigMessageSize);
    ini.writeBool(s, "ConfirmBigMessages", in.ConfirmBigMessages);
    ini.writeBool(s, "EnableSafeDelete", in.EnableSafeDelete);

    const TypeOutgoingMailRecord& out = options.outgoing;
    const auto o = kOutgoingMailLower;
    ini.writeBool(o, "AddMyKey", out.AddMyKey);
    ini.writeBool(o, "AddHiskey", out.AddHiskey);
    ini.writeString(o, "AddToKnown", out.AddToKnown);
    ini.writeBool(o, "AutoKeyGeneration", out.AutoKeyGeneration);
    ini.writeString(o, "KeyGenerationType", out.KeyGenerationType);
    ini.writeInt(o, "LifeTime", out.LifeTime);
    ini.writeBool(o, "EnableLog", out.EnableLog);
    ini.writeInt(kOutgoingMailUpper, "MaxLogSize", out.MaxLogSize);
    ini.writeBool(o, "AddExpDateToTempKeys", out.AddExpDateToTempKeys);
    ini.writeString(kOutgoingMailUpper, "TempExpDatePhrase", out.TempExpDatePhrase);

    if (!ini.save(file, kOptionFileMode)) {
        showError(ui, texts::msg::kCantSaveMailOptionsIni);
        return false;
    }
    return true;
}

// Writes two files one after the other, without undoing the first: when the template fails, false
// is returned although ChallengeResponse.ini already holds the new values.
bool SaveChallengeOptions(const Options& options, const DataDirectory& directory,
                          UserInterface& ui) {
    auto file = pathOf(directory, kChallengeResponseIniFile);
    IniFile ini;
    if (!ini.load(file)) {
        showError(ui, texts::msg::kCantSaveChallengeResponseIni);
        return false;
    }
    const TypeCROptionsRecord& cr = options.challenge;
    const auto s = kGeneral;
    ini.writeBool(s, "WrongKeysFlag", cr.WrongKeysFlag);
    ini.writeBool(s, "ExpiredKeysFlag", cr.ExpiredKeysFlag);
    ini.writeBool(s, "DisabledKeysFlag", cr.DisabledKeysFlag);
    ini.writeBool(s, "OthersFlag", cr.OthersFlag);
    ini.writeBool(s, "SpoiledFlag", cr.SpoiledFlag);
    ini.writeBool(s, "AutoAddToBlockList", cr.AutoAddToBlockList);
    ini.writeInt(s, "QuarantineLifeTime", cr.QuarantineLifeTime);
    ini.writeBool(s, "NotSendChallenges", cr.NotSendChallenges);
    ini.writeBool(s, "IncludeHeaders", cr.IncludeHeaders);
    ini.writeInt(s, "AddToBlockTime", cr.AddToBlockTime);
    ini.writeBool(s, "DeleteFromBlockList", cr.DeleteFromBlockList);
    ini.writeInt(s, "DeleteFromBlockTime", cr.DeleteFromBlockTime);
    ini.writeInt(s, "AfterResponseIfMany", cr.AfterResponseIfMany);
    ini.writeString(s, "ChallengeContentType", cr.ChallengeContentType);
    ini.writeString(s, "ChallengeCharset", cr.ChallengeCharset);
    if (!ini.save(file, kOptionFileMode)) {
        showError(ui, texts::msg::kCantSaveChallengeResponseIni);
        return false;
    }

    // Loading appends CR LF to every line and one more CR LF at the end; writing the
    // template without that last CR LF (or, for a text that lacks it, ending its last
    // line) makes a load and a save leave the file unchanged.
    std::string content = cr.Template;
    // A loaded template of "a", CR LF, CR LF is cut to "a", CR LF, which loads as the same text
    // again. A text of just "a" gets a CR LF so that its last line is ended. This works on a copy,
    // so the template in memory is untouched.
    if (content.ends_with(kCrLf)) {
        content.resize(content.size() - kCrLf.size());
    } else {
        content += kCrLf;
    }
    auto saved =
        saveFileAtomically(pathOf(directory, kChallengeTemplateFile), content, kOptionFileMode);
    if (!saved.ok) {
        showError(ui, texts::msg::kCantSaveTemplate);
        return false;
    }
    return true;
}

namespace {

// Writes one key of Kestrova.ini [General], keeping the rest of the file; `error` is shown
// when the file cannot be read or written.
bool writeGeneralKey(const DataDirectory& directory, std::string_view key, const std::string& value,
                     const std::string& error, UserInterface& ui) {
    auto file = pathOf(directory, kKestrovaIniFile);
    IniFile ini;
    if (!ini.load(file)) {
        showError(ui, error);
        return false;
    }
    ini.writeString(kGeneral, key, value);
    // Each write of Kestrova.ini uses this owner-only mode; a wider one would let other users read
    // the pass phrase.
    if (!ini.save(file, kKestrovaIniMode)) {
        showError(ui, error);
        return false;
    }
    return true;
}

}  // namespace

// Saves this one setting at once. Other general options changed in memory are not written along
// with it.
bool SaveBackCopyDir(const Options& options, const DataDirectory& directory, UserInterface& ui) {
    return writeGeneralKey(directory, "BackCopyDir", options.general.BackCopyDir,
                           std::string(texts::msg::kCantSaveKestrovaIni), ui);
}

bool SaveShowProgressWindow(const Options& options, const DataDirectory& directory,
                            UserInterface& ui) {
    // writeGeneralKey takes text, so the flag is spelled out as "1" or "0" here. The message names
    // the full path, unlike the one in SaveGeneralOptions, which gives the bare file name.
    return writeGeneralKey(directory, "ShowProgressWindow", options.ShowProgressWindow ? "1" : "0",
                           std::string(texts::msg::kErrorDuringSaveFile) +
                               pathOf(directory, kKestrovaIniFile).string(),
                           ui);
}

// Keys that readGeneral reads but this function does not write, such as CheckOnlineInterval,
// ListenAddress and BackCopyDir, keep what the file holds. A new option in the dialog needs a line
// both here and in readGeneral.
bool SaveGeneralOptions(const Options& options, const DataDirectory& directory, UserInterface& ui) {
    const std::string error =
        std::string(texts::msg::kErrorDuringSaveFile) + std::string(kKestrovaIniFile);
    auto file = pathOf(directory, kKestrovaIniFile);
    IniFile ini;
    if (!ini.load(file)) {
        showError(ui, error);
        return false;
    }
    const TypeOptionsRecord& general = options.general;
    // Writes the number that loading settled on, so a "7" in the file, read as 0, is replaced by
    // 0.
    ini.writeInt(kGeneral, "ListenAtStartUp", general.ListenAtStartUp);
    ini.writeBool(kGeneral, "SaveDebugInfo", general.SaveDebugInfo);
    ini.writeBool(kGeneral, "StartWithWindows", general.StartWithWindows);
    ini.writeBool(kGeneral, "MinimizeAtStartup", general.MinimizeAtStartup);
    ini.writeString(kGeneral, "InterfaceLanguage", general.InterfaceLanguage);
    ini.writeString(kGeneral, "DefaultEMail", general.DefaultEMail);
    ini.writeString(kGeneral, "DefaultNickName", general.DefaultNickName);
    ini.writeBool(kGeneral, "SearchCaseSensivity", general.SearchCaseSensivity);
    ini.writeBool(kGeneral, "NotShowConnectionError", general.NotShowConnectionError);
    ini.writeBool(kGeneral, "EnablePOP3Ext", general.EnablePOP3Ext);
    ini.writeBool(kGeneral, "MinimizeAtClose", general.MinimizeAtClose);
    const TypeQuickViewRecord& quickView = options.quickView;
    ini.writeBool(kQuickView, "ExternalViewer", quickView.ExternalViewer);
    ini.writeString(kQuickView, "FileExtention", quickView.FileExtention);
    ini.writeInt(kQuickView, "Size1", quickView.Size1);
    ini.writeInt(kQuickView, "Size2", quickView.Size2);
    ini.writeBool(kQuickView, "DontShowAtAll", quickView.DontShowAtAll);
    ini.writeInt(kQuickView, "FirstRows", quickView.FirstRows);
    if (!ini.save(file, kKestrovaIniMode)) {
        showError(ui, error);
        return false;
    }
    return true;
}

// Tries each file in turn, and a failure with one does not keep the others from being created. The
// contents are built even when the file exists; createIfMissing then drops them.
std::vector<std::string> CreateDefaultFiles(const DataDirectory& directory) {
    std::vector<std::string> failures;
    auto createIfMissing = [&](std::string_view name, const std::string& content, unsigned mode) {
        auto file = pathOf(directory, name);
        std::error_code error;
        // Writing needs a definite answer that the file is absent. When the check itself fails,
        // the file may well exist, so the error is recorded and nothing is written.
        if (std::filesystem::exists(file, error) || error) {
            if (error) {
                failures.push_back(file.string() + ": " + error.message());
            }
            return;
        }
        auto saved = saveFileAtomically(file, content, mode);
        if (!saved.ok) {
            failures.push_back(file.string() + ": " + saved.error);
        }
    };

    createIfMissing(kAccountsIniFile,
                    std::string(texts::stored::kAccountsFileComment) + std::string(kCrLf),
                    kAccountsFileMode);

    // Filled in memory without a load; text() then gives the contents for the new file. Settings
    // left out here, such as ListenAddress, LegacyCodePage and PasswordPassPhrase, read as the
    // defaults in readGeneral.
    IniFile kestrova;
    kestrova.writeString(kGeneral, "ListenAtStartUp", "1");
    kestrova.writeString(kGeneral, "SaveDebugInfo", "0");
    kestrova.writeString(kGeneral, "InterfaceLanguage", texts::names::kLanguageEnglish);
    kestrova.writeString(kGeneral, "DefaultEMail", "");
    kestrova.writeString(kGeneral, "DefaultNickName", "");
    kestrova.writeBool(kGeneral, "FirstRun", true);
    kestrova.writeBool(kGeneral, "ReconnectAfterCheck", true);
    kestrova.writeBool(kGeneral, "SearchCaseSensivity", false);
    kestrova.writeBool(kGeneral, "StartWithWindows", false);
    kestrova.writeBool(kGeneral, "EnablePOP3Ext", false);
    kestrova.writeBool(kGeneral, "MinimizeAtClose", false);
    kestrova.writeBool(kGeneral, "NotShowConnectionError", false);
    kestrova.writeInt(kGeneral, "SentChallengesLife", 45);
    kestrova.writeInt(kGeneral, "SentMessagesLife", 90);
    createIfMissing(kKestrovaIniFile, kestrova.text(), kKestrovaIniMode);

    // ChallengeContentType and ChallengeCharset are not written, so with a new file they read as
    // text/plain and windows-1251.
    IniFile challenge;
    challenge.writeBool(kGeneral, "WrongKeysFlag", true);
    challenge.writeBool(kGeneral, "ExpiredKeysFlag", true);
    challenge.writeBool(kGeneral, "DisabledKeysFlag", true);
    challenge.writeBool(kGeneral, "OthersFlag", true);
    challenge.writeBool(kGeneral, "SpoiledFlag", false);
    challenge.writeBool(kGeneral, "AutoAddToBlockList", true);
    challenge.writeInt(kGeneral, "QuarantineMaxSize", 100);
    challenge.writeInt(kGeneral, "QuarantineLifeTime", 30);
    challenge.writeBool(kGeneral, "NotSendChallenges", false);
    challenge.writeBool(kGeneral, "IncludeHeaders", false);
    challenge.writeInt(kGeneral, "AddToBlockTime", 7);
    challenge.writeBool(kGeneral, "DeleteFromBlockList", true);
    challenge.writeInt(kGeneral, "DeleteFromBlockTime", 60);
    challenge.writeInt(kGeneral, "MaxSendCount", 999);
    challenge.writeInt(kGeneral, "SendPause", 1);
    challenge.writeInt(kGeneral, "AfterResponseIfMany", 0);
    createIfMissing(kChallengeResponseIniFile, challenge.text(), kOptionFileMode);

    IniFile mail;
    const auto s = kIncomingMail;
    mail.writeBool(s, "DeleteWrong", true);
    mail.writeBool(s, "DeleteExpired", true);
    mail.writeBool(s, "DeleteDisabled", true);
    mail.writeBool(s, "SaveDeleted", true);
    mail.writeBool(s, "EnableWelcome", true);
    mail.writeBool(s, "DeleteFromKnown", false);
    // Naming "S" here means that a new file does not give the "DS" a missing key reads as.
    mail.writeString(s, "DeleteOthers", "S");
    // A new file starts with 7, whereas a file without the key reads as 30; changing the default
    // in readMailOptions therefore has no effect on files created here.
    mail.writeInt(s, "ShellLife", 7);
    mail.writeInt(s, "SafeDeleteDays", 1);
    mail.writeBool(s, "EnableLog", true);
    mail.writeInt(s, "MaxLogSize", 100);
    mail.writeBool(s, "EnableMailFromYourself", true);
    mail.writeInt(s, "CandidatesLifeTime", 7);
    const auto o = kOutgoingMailLower;
    mail.writeBool(o, "AddMyKey", true);
    mail.writeBool(o, "AddHiskey", true);
    mail.writeString(o, "AddToKnown", "ASK");
    mail.writeBool(o, "AutoKeyGeneration", true);
    mail.writeString(o, "KeyGenerationType", "P");
    mail.writeInt(o, "LifeTime", 30);
    mail.writeBool(o, "EnableLog", true);
    mail.writeInt(kOutgoingMailUpper, "MaxLogSize", 100);
    createIfMissing(kMailOptionsIniFile, mail.text(), kOptionFileMode);

    std::string backcopyFiles;
    // Puts one name on each line and ends each with a single LF, the last one included, so the
    // file begins with Keys.dat, LF, Known.dat, LF. The order is that of the table.
    for (std::string_view name : kBackcopyDefaultFiles) {
        backcopyFiles.append(name).append("\n");
    }
    createIfMissing(kBackcopyFileListFile, backcopyFiles, kOptionFileMode);

    return failures;
}

}  // namespace kestrova
