#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/options.h"

namespace kestrova {

class DataDirectory;
class UserInterface;

inline constexpr std::string_view kKestrovaIniFile = "Kestrova.ini";
inline constexpr std::string_view kMailOptionsIniFile = "MailOptions.ini";
inline constexpr std::string_view kChallengeResponseIniFile = "ChallengeResponse.ini";
inline constexpr std::string_view kChallengeTemplateFile = "ChallengeTemplate.txt";
inline constexpr std::string_view kAccountsIniFile = "Accounts.ini";
inline constexpr std::string_view kBackcopyFileListFile = "backcopyfiles.txt";

// What backcopyfiles.txt lists when the program writes it: every file the restore groups
// name, in the groups' order (the backcopy tool takes its groups from this table).
inline constexpr std::array<std::string_view, 13> kBackcopyDefaultFiles = {
    "Keys.dat",
    "Known.dat",
    "WelcomeRules.dat",
    "BlockList.dat",
    kAccountsIniFile,
    kChallengeResponseIniFile,
    kChallengeTemplateFile,
    kKestrovaIniFile,
    kMailOptionsIniFile,
    "ColumnsSettings.ini",
    "FormStorage.ini",
    "UrlExclusions.dat",
    "UrlPrefixes.dat"};

// The load functions return false only when an option file exists but cannot be read:
// the error has been shown through `ui` and the program must end (the caller does so;
// nothing here exits). Missing files and keys read as their defaults; `options` keeps
// what was read so far.

// Kestrova.ini ([General] into options.general, ShowProgressWindow, FirstRun and
// options.platform; [QuickView]; [Security]), then ChallengeResponse.ini, then the
// challenge template. A template that cannot be read is reported and loading goes on.
bool LoadStartupOptions(Options& options, const DataDirectory& directory, UserInterface& ui);

// MailOptions.ini into options.incoming and options.outgoing, with the corrections of
// DeleteOthers, AddToKnown and KeyGenerationType.
bool LoadMailOptions(Options& options, const DataDirectory& directory, UserInterface& ui);

// The save functions rewrite only their own keys (other keys and sections stay) and
// return false after showing the error; the in-memory values are left as they are.
bool SaveMailOptions(const Options& options, const DataDirectory& directory, UserInterface& ui);
// ChallengeResponse.ini, then (only when that worked) ChallengeTemplate.txt. The template
// is written so that loading the file gives the same text again: a template loaded from
// the file and saved unchanged leaves the file as it was.
bool SaveChallengeOptions(const Options& options, const DataDirectory& directory,
                          UserInterface& ui);
bool SaveBackCopyDir(const Options& options, const DataDirectory& directory, UserInterface& ui);
// Writes ShowProgressWindow to Kestrova.ini [General] at once ("Error during save file: "
// and the file's name when that fails).
bool SaveShowProgressWindow(const Options& options, const DataDirectory& directory,
                            UserInterface& ui);
// Writes the options dialog's keys to Kestrova.ini in one save: [General] ListenAtStartUp,
// SaveDebugInfo, StartWithWindows, MinimizeAtStartup, InterfaceLanguage, DefaultEMail,
// DefaultNickName, SearchCaseSensivity, NotShowConnectionError, EnablePOP3Ext,
// MinimizeAtClose; [QuickView] every key. "Error during save file: Kestrova.ini" when that
// fails.
bool SaveGeneralOptions(const Options& options, const DataDirectory& directory, UserInterface& ui);

// Creates each first-start file (Accounts.ini, Kestrova.ini, ChallengeResponse.ini,
// MailOptions.ini, backcopyfiles.txt) that does not exist; an existing file is never touched.
// Returns one text per file that could not be created, empty when all went well.
std::vector<std::string> CreateDefaultFiles(const DataDirectory& directory);

// The period of the network-presence watch: CheckOnlineInterval when it is 5..3600,
// otherwise 60 seconds.
int checkOnlinePeriodSeconds(const TypeOptionsRecord& general);

// The backcopy directory used while BackCopyDir is empty: "backcopy" in the data directory.
std::string defaultBackCopyDir(const DataDirectory& directory);

// The template text that loading a template file with this content gives: every line
// followed by CR LF, then one more CR LF.
std::string templateFromFileText(std::string_view fileText, const std::string& legacyCodePage);

}  // namespace kestrova
