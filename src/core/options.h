#pragma once

#include <filesystem>
#include <string>

namespace kestrova {

class UserInterface;
class DataDirectory;

// Kestrova.ini [General]. Field names are the file's key names.
struct TypeOptionsRecord {
    int ListenAtStartUp = 1;  // 0 On Duty, 1 Ask me, 2 Sleep, 3 Stop
    bool MinimizeAtStartup = false;
    bool SaveDebugInfo = false;
    std::string InterfaceLanguage = "English";
    bool SearchCaseSensivity = false;
    std::string DefaultEMail;
    std::string DefaultNickName;
    bool StartWithWindows = false;
    int CheckOnlineInterval = 60;  // seconds, as read (see checkOnlinePeriodSeconds)
    int SentChallengesLife = 45;
    int SentMessagesLife = 90;
    bool NotShowConnectionError = false;
    bool EnablePOP3Ext = false;
    bool MinimizeAtClose = false;
    std::string BackCopyDir;

    bool operator==(const TypeOptionsRecord&) const = default;
};

// Kestrova.ini [QuickView].
struct TypeQuickViewRecord {
    bool ExternalViewer = false;
    std::string FileExtention = "txt";
    int Size1 = 10;
    int Size2 = 20;
    bool DontShowAtAll = false;
    int FirstRows = 1000;

    bool operator==(const TypeQuickViewRecord&) const = default;
};

// MailOptions.ini [Incoming Mail].
struct TypeIncomingMailRecord {
    bool DeleteWrong = true;
    bool DeleteExpired = true;
    bool DeleteDisabled = true;
    bool SaveDeleted = true;
    bool EnableWelcome = true;
    bool DeleteFromKnown = false;
    std::string DeleteOthers = "DS";
    int ShellLife = 30;
    bool EnableLog = true;
    int MaxLogSize = 100;
    bool SearchKeyAtSubject = true;
    bool AcceptWrongKeys = true;
    bool DontAskSpoiled = false;
    bool EnableAutoDetect = true;
    int AutoDetectHistoryDepth = 2;
    int AskMeShowWorkTimeout = 10;
    bool EnableMailFromYourself = true;
    int CandidatesLifeTime = 7;
    bool DisableAddToCandidates = false;
    int BigMessageSize = 1024;
    bool ConfirmBigMessages = false;
    bool EnableSafeDelete = true;
    int SafeDeleteDays = 1;

    bool operator==(const TypeIncomingMailRecord&) const = default;
};

// MailOptions.ini [Outgoing mail] (some keys spelled [Outgoing Mail]: one section).
struct TypeOutgoingMailRecord {
    bool AddMyKey = true;
    bool AddHiskey = true;
    std::string AddToKnown = "ASK";
    bool AutoKeyGeneration = true;
    std::string KeyGenerationType = "P";
    int LifeTime = 30;
    bool EnableLog = true;
    int MaxLogSize = 100;
    bool AddExpDateToTempKeys = true;
    std::string TempExpDatePhrase = "before";

    bool operator==(const TypeOutgoingMailRecord&) const = default;
};

// ChallengeResponse.ini [General] and the challenge template.
struct TypeCROptionsRecord {
    bool WrongKeysFlag = true;
    bool ExpiredKeysFlag = true;
    bool DisabledKeysFlag = true;
    bool OthersFlag = true;
    bool SpoiledFlag = false;
    int QuarantineLifeTime = 30;
    bool AutoAddToBlockList = true;
    std::string Template;
    int AddToBlockTime = 7;
    bool DeleteFromBlockList = true;
    int DeleteFromBlockTime = 60;
    int AfterResponseIfMany = 0;
    int PauseBetweenTrySendChallenges = 15;
    std::string ChallengeContentType = "text/plain";
    std::string ChallengeCharset = "windows-1251";
    int MaxDeliveryErrorMessageSize = 8192;
    bool NotSendChallenges = false;
    bool IncludeHeaders = false;

    bool operator==(const TypeCROptionsRecord&) const = default;
};

// Settings this build adds to Kestrova.ini that the records above do not hold.
struct PlatformSettings {
    std::string ListenAddress = "127.0.0.1";      // [General]
    std::string LegacyCodePage = "windows-1251";  // [General]
    std::string PasswordPassPhrase;               // [Security]; empty: the built-in value
    int HeaderCacheMB = 64;  // [General]; memory for headers of seen messages, 0: none

    bool operator==(const PlatformSettings&) const = default;
};

// Every option of the program: one value per process, written on the user-interface
// thread, read by session threads without a lock (texts are replaced whole).
struct Options {
    TypeOptionsRecord general;
    TypeQuickViewRecord quickView;
    TypeIncomingMailRecord incoming;
    TypeOutgoingMailRecord outgoing;
    TypeCROptionsRecord challenge;
    PlatformSettings platform;
    bool ShowProgressWindow = true;
    bool FirstRun = true;

    bool operator==(const Options&) const = default;
};

}  // namespace kestrova
