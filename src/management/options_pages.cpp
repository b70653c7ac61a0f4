/*
 * Copies settings between the option records and page structs that hold numbers as typed text. The
 * Show functions turn records into page values, and the Take functions go the other way field by
 * field, passing each number text through takeNumber. A rejected number ends the taking at once
 * without undoing what was already stored, so the order of the fields decides what a failed save
 * leaves behind. URL lists live in SiteRegistration rather than in Options: ShowMailOptions loads
 * them along with the rest, but storing them needs a separate call to TakeUrlLists.
 */
#include "management/options_pages.h"

#include <optional>

#include "core/options.h"
#include "core/texts.h"
#include "lists/site_registration.h"
#include "platform/ini_file.h"
#include "platform/user_interface.h"

namespace kestrova {
namespace {

// Trims control characters and blanks at both ends, as the fields are trimmed.
std::string_view trimField(std::string_view text) {
    // The cast matters where char is signed: a byte such as 0xE9 would otherwise compare as
    // negative and be cut off as if it were a blank.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') {
        text.remove_suffix(1);
    }
    return text;
}

// Reads one number field. A blank field takes `fallBack` when there is one (written back
// into the field when `showFallBack`); a blank field without one, or text that is no
// whole number, shows the conversion error and gives nullopt.
std::optional<int> takeNumber(std::string& field, std::optional<int> fallBack, bool showFallBack,
                              UserInterface& ui) {
    // This view points into `field`, so it must not be read once `field` has been overwritten with
    // the fall-back below.
    const std::string_view trimmed = trimField(field);
    if (trimmed.empty() && fallBack) {
        if (showFallBack) {
            field = std::to_string(*fallBack);
        }
        return fallBack;
    }
    int value = 0;
    // Blank text gets here only without a fall-back, and is refused before parsing. The message
    // then quotes the field untrimmed, as the user typed it.
    if (trimmed.empty() || !parseWholeNumber(trimmed, value)) {
        ui.showError(std::string(texts::msg::kNotValidValuePrefix) + field +
                     std::string(texts::msg::kNotValidIntegerSuffix));
        return std::nullopt;
    }
    return value;
}

}  // namespace

void ShowMailOptions(const Options& options, const SiteRegistration& sites, MailOptionsPage& page) {
    const TypeIncomingMailRecord& in = options.incoming;
    page.deleteWrong = in.DeleteWrong;
    page.deleteExpired = in.DeleteExpired;
    page.deleteDisabled = in.DeleteDisabled;
    page.saveDeleted = in.SaveDeleted;
    page.enableWelcome = in.EnableWelcome;
    page.dontDeleteFromKnown = !in.DeleteFromKnown;
    // Without a final else, unrecognised stored text leaves the page's choice alone, and the next
    // TakeMailOptions replaces that text with the code of this choice. On a fresh page that is
    // SaveHeaders, so "S" gets stored.
    if (in.DeleteOthers == "D") {
        page.deleteOthers = DeleteOthersChoice::Delete;
    } else if (in.DeleteOthers == "S") {
        page.deleteOthers = DeleteOthersChoice::SaveHeaders;
    } else if (in.DeleteOthers == "M") {
        page.deleteOthers = DeleteOthersChoice::SaveEntirely;
    }
    page.shellLife = std::to_string(in.ShellLife);
    page.searchKeyAtSubject = in.SearchKeyAtSubject;
    page.acceptWrongKeys = in.AcceptWrongKeys;
    page.dontAskSpoiled = in.DontAskSpoiled;
    page.enableAutoDetect = in.EnableAutoDetect;
    page.autoDetectHistoryDepth = std::to_string(in.AutoDetectHistoryDepth);
    page.enableMailFromYourself = in.EnableMailFromYourself;
    page.candidatesLifeTime = std::to_string(in.CandidatesLifeTime);
    page.bigMessageSize = std::to_string(in.BigMessageSize);
    page.confirmBigMessages = in.ConfirmBigMessages;
    page.enableSafeDelete = in.EnableSafeDelete;
    // TakeMailOptions applies the same rule when saving, so a stored 0 appears as "1" and comes
    // back as 1.
    page.safeDeleteDays = std::to_string(in.SafeDeleteDays == 0 ? 1 : in.SafeDeleteDays);
    page.incomingLogEnabled = in.EnableLog;
    page.incomingMaxLogSize = std::to_string(in.MaxLogSize);

    const TypeOutgoingMailRecord& out = options.outgoing;
    page.addMyKey = out.AddMyKey;
    page.addHisKey = out.AddHiskey;
    // As with DeleteOthers, text other than these three keeps the page's present choice, which is
    // Ask on a fresh page.
    if (out.AddToKnown == "AUTO") {
        page.addToKnown = AddToKnownChoice::Auto;
    } else if (out.AddToKnown == "ASK") {
        page.addToKnown = AddToKnownChoice::Ask;
    } else if (out.AddToKnown == "NOT") {
        page.addToKnown = AddToKnownChoice::Not;
    }
    page.autoKeyGeneration = out.AutoKeyGeneration;
    // Only exactly "P" counts as permanent. Any other text shows as Temporary and is saved back as
    // "T".
    page.keyGenerationType = out.KeyGenerationType == "P" ? KeyGenerationChoice::Permanent
                                                          : KeyGenerationChoice::Temporary;
    page.lifeTime = std::to_string(out.LifeTime);
    page.addExpDateToTempKeys = out.AddExpDateToTempKeys;
    page.tempExpDatePhrase = out.TempExpDatePhrase;
    page.outgoingLogEnabled = out.EnableLog;
    page.outgoingMaxLogSize = std::to_string(out.MaxLogSize);

    ShowUrlLists(sites, page);
}

void ShowChallengeOptions(const Options& options, ChallengeOptionsPage& page) {
    const TypeCROptionsRecord& cr = options.challenge;
    page.wrongKeysFlag = cr.WrongKeysFlag;
    page.expiredKeysFlag = cr.ExpiredKeysFlag;
    page.disabledKeysFlag = cr.DisabledKeysFlag;
    page.othersFlag = cr.OthersFlag;
    page.spoiledFlag = cr.SpoiledFlag;
    page.quarantineLifeTime = std::to_string(cr.QuarantineLifeTime);
    page.autoAddToBlockList = cr.AutoAddToBlockList;
    page.addToBlockTime = std::to_string(cr.AddToBlockTime);
    page.deleteFromBlockList = cr.DeleteFromBlockList;
    page.deleteFromBlockTime = std::to_string(cr.DeleteFromBlockTime);
    // An out-of-range value such as 3 shows as -1, which TakeChallengeOptions skips, so the stored
    // 3 survives a save until the user selects an entry.
    page.afterResponseIfMany =
        cr.AfterResponseIfMany >= 0 && cr.AfterResponseIfMany <= 2 ? cr.AfterResponseIfMany : -1;
    page.challengeContentType = cr.ChallengeContentType;
    page.challengeCharset = cr.ChallengeCharset;
    page.notSendChallenges = cr.NotSendChallenges;
    page.includeHeaders = cr.IncludeHeaders;
    page.templateText = cr.Template;
}

void ShowBackCopyDir(const Options& options, std::string& field) {
    field = options.general.BackCopyDir;
}

// Fills only the two list fields, so it can refresh them alone without disturbing unsaved edits
// elsewhere on the page.
void ShowUrlLists(const SiteRegistration& sites, MailOptionsPage& page) {
    UrlListTexts texts = sites.ShowUrlLists();
    page.urlExclusions = std::move(texts.exclusions);
    page.urlPrefixes = std::move(texts.prefixes);
}

// Works through the incoming record first and the outgoing one second. Check boxes and choices
// cannot fail; only the number fields can end it early, and `options` then holds a mix of new and
// old values.
bool TakeMailOptions(MailOptionsPage& page, Options& options, UserInterface& ui) {
    TypeIncomingMailRecord& in = options.incoming;
    in.DeleteWrong = page.deleteWrong;
    in.DeleteExpired = page.deleteExpired;
    in.DeleteDisabled = page.deleteDisabled;
    in.SaveDeleted = page.saveDeleted;
    in.EnableWelcome = page.enableWelcome;
    in.DeleteFromKnown = !page.dontDeleteFromKnown;
    // These letters are the ones ShowMailOptions compares against, so a new choice needs a branch
    // in both functions.
    switch (page.deleteOthers) {
        case DeleteOthersChoice::Delete:
            in.DeleteOthers = "D";
            break;
        case DeleteOthersChoice::SaveHeaders:
            in.DeleteOthers = "S";
            break;
        case DeleteOthersChoice::SaveEntirely:
            in.DeleteOthers = "M";
            break;
    }
    // Each number is stored as soon as it is read, so a failing field keeps the ones
    // before it taken.
    const auto take = [&ui](std::string& field, std::optional<int> fallBack, bool showFallBack,
                            int& target) {
        const std::optional<int> value = takeNumber(field, fallBack, showFallBack, ui);
        if (value) {
            target = *value;
        }
        return value.has_value();
    };
    // With showFallBack false, a blank field stores 30 but stays blank on the page until the
    // options are shown again.
    if (!take(page.shellLife, 30, false, in.ShellLife)) {
        return false;
    }
    // Here the fall-back is also written to the page: a blank field becomes "1" and 1 is stored.
    if (!take(page.safeDeleteDays, 1, true, in.SafeDeleteDays)) {
        return false;
    }
    // The fall-back covers only blank text. A typed "0" parses normally, so it is raised to 1 here
    // in both the record and the field to keep them equal.
    if (in.SafeDeleteDays == 0) {
        in.SafeDeleteDays = 1;
        page.safeDeleteDays = "1";
    }
    in.EnableLog = page.incomingLogEnabled;
    // No fall-back, so a blank size is an error. EnableLog has already been stored by then, while
    // the settings from SearchKeyAtSubject onwards keep their old values.
    if (!take(page.incomingMaxLogSize, std::nullopt, false, in.MaxLogSize)) {
        return false;
    }
    in.SearchKeyAtSubject = page.searchKeyAtSubject;
    in.AcceptWrongKeys = page.acceptWrongKeys;
    in.DontAskSpoiled = page.dontAskSpoiled;
    in.EnableAutoDetect = page.enableAutoDetect;
    if (!take(page.autoDetectHistoryDepth, 2, false, in.AutoDetectHistoryDepth)) {
        return false;
    }
    in.EnableMailFromYourself = page.enableMailFromYourself;
    if (!take(page.candidatesLifeTime, 7, false, in.CandidatesLifeTime)) {
        return false;
    }
    if (!take(page.bigMessageSize, 1024, false, in.BigMessageSize)) {
        return false;
    }
    in.ConfirmBigMessages = page.confirmBigMessages;
    in.EnableSafeDelete = page.enableSafeDelete;

    // Reached only when each incoming number was accepted. Unreadable text in bigMessageSize, for
    // example, leaves the whole outgoing record as it was.
    TypeOutgoingMailRecord& out = options.outgoing;
    out.AddMyKey = page.addMyKey;
    out.AddHiskey = page.addHisKey;
    switch (page.addToKnown) {
        case AddToKnownChoice::Auto:
            out.AddToKnown = "AUTO";
            break;
        case AddToKnownChoice::Ask:
            out.AddToKnown = "ASK";
            break;
        case AddToKnownChoice::Not:
            out.AddToKnown = "NOT";
            break;
    }
    out.AutoKeyGeneration = page.autoKeyGeneration;
    out.KeyGenerationType = page.keyGenerationType == KeyGenerationChoice::Permanent ? "P" : "T";
    // A blank life time is refused too, at a point where the key generation settings above are
    // already stored but the outgoing log settings are not.
    if (!take(page.lifeTime, std::nullopt, false, out.LifeTime)) {
        return false;
    }
    out.EnableLog = page.outgoingLogEnabled;
    if (!take(page.outgoingMaxLogSize, std::nullopt, false, out.MaxLogSize)) {
        return false;
    }
    out.AddExpDateToTempKeys = page.addExpDateToTempKeys;
    // The trimmed view refers to the field itself, so it is copied into a new string before the
    // field is replaced. Page and record end up with the same trimmed phrase.
    page.tempExpDatePhrase = std::string(trimField(page.tempExpDatePhrase));
    out.TempExpDatePhrase = page.tempExpDatePhrase;
    return true;
}

// Follows the same stop-at-first-failure order as TakeMailOptions. Unreadable text in
// deleteFromBlockTime, for example, leaves the new template stored but the content type, character
// set and sending flags unchanged.
bool TakeChallengeOptions(ChallengeOptionsPage& page, Options& options, UserInterface& ui) {
    TypeCROptionsRecord& cr = options.challenge;
    // Each number on this page has a fall-back that is also shown, so blank fields never fail: an
    // empty quarantineLifeTime stores 30 and displays "30". Only text that is no whole number
    // returns false.
    const auto take = [&ui](std::string& field, int fallBack, int& target) {
        const std::optional<int> value = takeNumber(field, fallBack, true, ui);
        if (value) {
            target = *value;
        }
        return value.has_value();
    };
    cr.WrongKeysFlag = page.wrongKeysFlag;
    cr.ExpiredKeysFlag = page.expiredKeysFlag;
    cr.DisabledKeysFlag = page.disabledKeysFlag;
    cr.OthersFlag = page.othersFlag;
    cr.SpoiledFlag = page.spoiledFlag;
    if (!take(page.quarantineLifeTime, 30, cr.QuarantineLifeTime)) {
        return false;
    }
    cr.AutoAddToBlockList = page.autoAddToBlockList;
    cr.Template = page.templateText;
    if (!take(page.addToBlockTime, 7, cr.AddToBlockTime)) {
        return false;
    }
    cr.DeleteFromBlockList = page.deleteFromBlockList;
    if (!take(page.deleteFromBlockTime, 60, cr.DeleteFromBlockTime)) {
        return false;
    }
    // With nothing selected the stored choice stays rather than turning into a random one.
    if (page.afterResponseIfMany >= 0 && page.afterResponseIfMany <= 2) {
        cr.AfterResponseIfMany = page.afterResponseIfMany;
    }
    cr.ChallengeContentType = page.challengeContentType;
    cr.ChallengeCharset = page.challengeCharset;
    cr.NotSendChallenges = page.notSendChallenges;
    cr.IncludeHeaders = page.includeHeaders;
    return true;
}

// The text is stored as typed, with no trimming or check, and so cannot fail.
void TakeBackCopyDir(const std::string& field, Options& options) {
    options.general.BackCopyDir = field;
}

// Takes copies of both texts, leaving the page unchanged.
void TakeUrlLists(const MailOptionsPage& page, SiteRegistration& sites) {
    sites.TakeUrlLists(UrlListTexts{page.urlExclusions, page.urlPrefixes});
}

}  // namespace kestrova
