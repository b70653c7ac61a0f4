#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace kestrova {

struct Options;
class SiteRegistration;
class UserInterface;

// Lengths of the number fields on the options pages (digits only); 0 means no limit.
inline constexpr std::size_t kShellLifeLength = 3;
inline constexpr std::size_t kSafeDeleteDaysLength = 2;
inline constexpr std::size_t kCandidatesLifeTimeLength = 3;
inline constexpr std::size_t kAutoDetectHistoryDepthLength = 2;
inline constexpr std::size_t kBigMessageSizeLength = 0;
inline constexpr std::size_t kIncomingMaxLogSizeLength = 4;
inline constexpr std::size_t kLifeTimeLength = 4;
inline constexpr std::size_t kOutgoingMaxLogSizeLength = 0;
inline constexpr std::size_t kQuarantineLifeTimeLength = 2;
inline constexpr std::size_t kAddToBlockTimeLength = 3;
inline constexpr std::size_t kDeleteFromBlockTimeLength = 3;

// The choice of what happens to other messages; the index is the entry of the choice.
enum class DeleteOthersChoice { Delete = 0, SaveHeaders = 1, SaveEntirely = 2 };
inline constexpr std::array<std::string_view, 3> kDeleteOthersChoices = {
    "Delete other messages at server", "Delete other messages and save their headers to disk",
    "Delete other messages and save them to disk entirely"};

// "Add to known addresses list  ".
enum class AddToKnownChoice { Auto = 0, Ask = 1, Not = 2 };
inline constexpr std::array<std::string_view, 3> kAddToKnownChoices = {
    "Add automatically", "Ask before adding", "Don't add"};

enum class KeyGenerationChoice { Permanent = 0, Temporary = 1 };
inline constexpr std::array<std::string_view, 2> kKeyGenerationChoices = {
    "Generate permanent keys", "Generate temporary keys"};

// The two entries of the automatic key generation choice: on, off.
inline constexpr std::array<std::string_view, 2> kAutoKeyGenerationChoices = {
    "Generate a new key automatically", "Don't generate a new key "};

// Messages with spoiled keys and spoiled "Welcome" rules: DontAskSpoiled on, off.
inline constexpr std::array<std::string_view, 2> kSpoiledChoices = {
    "Receive without any confirmation", "Ask confirmation before receiving"};

// Incoming and outgoing log: EnableLog on, off.
inline constexpr std::array<std::string_view, 2> kLogChoices = {"Enable logging",
                                                                "Disable logging"};

// After a response while several messages of the addressee wait (index = the value).
inline constexpr std::array<std::string_view, 3> kAfterResponseChoices = {
    "Show the list of the messages. I'll decide what to do",
    "Receive all but don't add to the \"Known\" list",
    "Receive all and add address to the \"Known\" list"};

// The entries offered by the content type and character set boxes (the charset box
// accepts any text).
inline constexpr std::array<std::string_view, 2> kChallengeContentTypes = {"text/plain",
                                                                           "text/html"};
inline constexpr std::array<std::string_view, 4> kChallengeCharsets = {
    "iso-8859-1", "iso-8859-2", "iso-8859-15", "windows-1251"};

// What the "Incoming Mail", "Outgoing Mail" and "Logs" pages show, without widgets.
// Number fields hold the text exactly as typed; the widgets bind to these members.
struct MailOptionsPage {
    // "Incoming Mail"
    bool deleteWrong = false;
    bool deleteExpired = false;
    bool deleteDisabled = false;
    bool saveDeleted = false;
    bool enableWelcome = false;
    bool dontDeleteFromKnown = false;  // shows DeleteFromKnown inverted
    DeleteOthersChoice deleteOthers = DeleteOthersChoice::SaveHeaders;
    std::string shellLife;
    bool searchKeyAtSubject = false;
    bool acceptWrongKeys = false;
    bool dontAskSpoiled = false;  // kSpoiledChoices[0] when on
    bool enableAutoDetect = false;
    std::string autoDetectHistoryDepth;
    bool enableMailFromYourself = false;
    std::string candidatesLifeTime;
    std::string bigMessageSize;
    bool confirmBigMessages = false;
    bool enableSafeDelete = false;
    std::string safeDeleteDays;

    // "Outgoing Mail"
    bool addMyKey = false;
    bool addHisKey = false;
    AddToKnownChoice addToKnown = AddToKnownChoice::Ask;
    bool autoKeyGeneration = false;
    KeyGenerationChoice keyGenerationType = KeyGenerationChoice::Permanent;
    std::string lifeTime;
    bool addExpDateToTempKeys = false;
    std::string tempExpDatePhrase;

    // "Logs"
    bool incomingLogEnabled = false;
    std::string incomingMaxLogSize;
    bool outgoingLogEnabled = false;
    std::string outgoingMaxLogSize;

    // The URL exclusion and prefix lists, one entry a line.
    std::string urlExclusions;
    std::string urlPrefixes;

    // Dependent controls.
    bool keyGenerationChoiceEnabled() const { return autoKeyGeneration; }
    bool lifeTimeEnabled() const { return keyGenerationType == KeyGenerationChoice::Temporary; }
    bool safeDeleteDaysEnabled() const { return enableSafeDelete; }  // and its mark picture
    bool mailFromYourselfBold() const { return enableMailFromYourself; }

    bool operator==(const MailOptionsPage&) const = default;
};

// What the challenge/response page shows.
struct ChallengeOptionsPage {
    bool wrongKeysFlag = false;
    bool expiredKeysFlag = false;
    bool disabledKeysFlag = false;
    bool othersFlag = false;
    bool spoiledFlag = false;
    std::string quarantineLifeTime;
    bool autoAddToBlockList = false;
    std::string addToBlockTime;
    bool deleteFromBlockList = false;
    std::string deleteFromBlockTime;
    int afterResponseIfMany = -1;  // index into kAfterResponseChoices; -1 nothing selected
    std::string challengeContentType;
    std::string challengeCharset;
    bool notSendChallenges = false;
    bool includeHeaders = false;
    std::string templateText;  // the template editor

    bool operator==(const ChallengeOptionsPage&) const = default;
};

// The option records onto the pages (start-up, Undo). ShowMailOptions also shows the URL
// lists. A SafeDeleteDays of 0 is shown as 1; DeleteOthers other than exactly "D", "S" or "M"
// leaves the page's choice as it was; AfterResponseIfMany outside 0..2 selects nothing.
void ShowMailOptions(const Options& options, const SiteRegistration& sites, MailOptionsPage& page);
void ShowChallengeOptions(const Options& options, ChallengeOptionsPage& page);
void ShowBackCopyDir(const Options& options, std::string& field);
void ShowUrlLists(const SiteRegistration& sites, MailOptionsPage& page);

// The pages back into the records (Save). Blank number fields with a fall-back take it
// (and some fields show it); a blank or unreadable number field without one stops the
// taking after showing a conversion error: false, the fields taken before it are kept in
// `options`. The page is written back where a field shows a corrected value.
bool TakeMailOptions(MailOptionsPage& page, Options& options, UserInterface& ui);
bool TakeChallengeOptions(ChallengeOptionsPage& page, Options& options, UserInterface& ui);
void TakeBackCopyDir(const std::string& field, Options& options);
// Replaces the URL lists with the page's non-blank lines.
void TakeUrlLists(const MailOptionsPage& page, SiteRegistration& sites);

}  // namespace kestrova
