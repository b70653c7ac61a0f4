/*
 * Holds fixed English texts for start-up, operating modes, shutdown and the option pages as
 * compile-time views of string literals, so there is no code to run, no order of initialisation
 * and no memory to release. Nested namespaces sort them by use: messages, captions, selectable
 * names and labels, and texts meant for files. Many are fragments that their user joins with a
 * name, a number or a failure text, so the spaces, quotes and line breaks at the edges of a
 * literal matter to the result. Being inline, one definition serves all the sources that include
 * the header.
 */
#pragma once

#include <string_view>

// Start-up, operating modes, shutdown, proxy accounts and option files.
namespace kestrova::texts {

namespace msg {
// Start-up and shutdown.
inline constexpr std::string_view kCantCreateDirectory = "Can't create directory ";
inline constexpr std::string_view kThankYouForTrying =
    "Thank you for trying \"Kestrova\"\r\nPlease, create one proxy account at least.";
// The compiler joins the two literals with nothing between them; the space after "Then" keeps the
// result from reading "Thenrestart".
inline constexpr std::string_view kNowImportAddresses =
    "Now, start your e-mail program and import addresses from your Address Book!\r\nThen "
    "restart the program!";
inline constexpr std::string_view kDoYouWantToSaveChages = "Do you want to save chages?";
// Ends in a colon and a space, so the detail can be appended directly: "a.txt" gives "Error during
// save file: a.txt".
inline constexpr std::string_view kErrorDuringSaveFile = "Error during save file: ";

// Proxy accounts.
inline constexpr std::string_view kNoMoreSlotsForAccounts = "No more slots for accounts";
inline constexpr std::string_view kAccountNameRequired = "Account name required";
inline constexpr std::string_view kThisNameAlreadyExists = "This name already exists";
// A finished sentence with the file name written into it, so renaming the file means editing this
// text and kCantSaveAccountsIni by hand.
inline constexpr std::string_view kErrorReadingAccountsIni = "Error reading file 'Accounts.ini'";
// Stops at the colon without a space, unlike kErrorDuringSaveFile, so a separator before the
// account has to come from the caller.
inline constexpr std::string_view kErrorReadingAccount = "Error reading information about account:";
inline constexpr std::string_view kCantSaveAccountsIni = "Can't save options to file Accounts.ini";
// First piece of a joined message: an account "Home" gives "Can't start servers for proxy account:
// Home", then the break and the reason.
inline constexpr std::string_view kCantStartServers = "Can't start servers for proxy account: ";
// Between the account name and the failure text of kCantStartServers.
inline constexpr std::string_view kCantStartServersBreak = "\n\r";
// Captions of a failed account load (the failure's own text).
inline constexpr std::string_view kNotValidValuePrefix = "'";
// Closes the quote that kNotValidValuePrefix opens, with the rejected value between them: "12x"
// gives "'12x' is not a valid integer value".
inline constexpr std::string_view kNotValidIntegerSuffix = "' is not a valid integer value";
// Shares the opening quote with the integer text: "abc" gives "'abc' is not a valid connection
// security (none, starttls or tls)". The allowed words are plain text here, so they have to be
// kept in step by hand with the values that are accepted.
inline constexpr std::string_view kNotValidSecuritySuffix =
    "' is not a valid connection security (none, starttls or tls)";

// Option files.
inline constexpr std::string_view kErrorLoadingKestrovaIni =
    "Error loading options from file 'Kestrova.ini'";
// The option files have separate texts for loading, and matching ones for saving further down,
// instead of one pattern with the name filled in; renaming a file means editing both.
inline constexpr std::string_view kErrorLoadingChallengeResponseIni =
    "Error loading options from file 'ChallengeResponse.ini'";
inline constexpr std::string_view kErrorLoadingMailOptionsIni =
    "Error loading options from file 'MailOptions.ini'";
inline constexpr std::string_view kErrorLoadingTemplate =
    "Error loading template from file 'ChallengeTemplate.txt'";
inline constexpr std::string_view kCantSaveMailOptionsIni =
    "Can't save options to file MailOptions.ini";
inline constexpr std::string_view kCantSaveChallengeResponseIni =
    "Can't save options to file ChallengeResponse.ini";
inline constexpr std::string_view kCantSaveTemplate =
    "Can't save template to file ChallengeTemplate.txt";
inline constexpr std::string_view kCantSaveKestrovaIni = "Can't save options to file Kestrova.ini";
}  // namespace msg

namespace caption {
// Spelled with a small "system", while the three state titles use "System", so a case-sensitive
// search for this text inside those titles finds nothing.
inline constexpr std::string_view kApplicationTitle = "Kestrova - AntiSpam system";
// The state titles are complete strings that differ just in the words after "State: ". None is
// assembled from kApplicationTitle, so a change to the common part has to be made in each of them.
inline constexpr std::string_view kTitleActive = "Kestrova - AntiSpam System, State: ACTIVE";
inline constexpr std::string_view kTitleSleeping = "Kestrova - AntiSpam System, State: SLEEPING";
inline constexpr std::string_view kTitleNotActive = "Kestrova - AntiSpam System, State: NOT ACTIVE";
// The tray hints cover the same three states as the window titles above; a further state needs a
// text in both groups.
inline constexpr std::string_view kTrayHintActive = "Kestrova is active";
inline constexpr std::string_view kTrayHintSleeping = "Kestrova is sleeping";
inline constexpr std::string_view kTrayHintNotActive = "Kestrova is NOT active";
// Put before the version text on the splash window.
inline constexpr std::string_view kSplashVersion = "Version ";
}  // namespace caption

namespace names {
// Operating modes, in the order of their positions (the value of ListenAtStartUp).
inline constexpr std::string_view kModeOnDuty = "On Duty";
// Nothing in these declarations ties a name to a number, so a list built from them has to add them
// in this order. With this entry and kModeSleep swapped in such a list, a saved "Ask me" would
// come back as "Sleep".
inline constexpr std::string_view kModeAskMe = "Ask me";
inline constexpr std::string_view kModeSleep = "Sleep";
inline constexpr std::string_view kModeStop = "Stop";

inline constexpr std::string_view kLanguageEnglish = "English";
inline constexpr std::string_view kLanguageRussian = "Russian";

// Commands of the tray menu.
inline constexpr std::string_view kTrayShowProgressBars = "Show progress bars";
inline constexpr std::string_view kTrayOptions = "Options...";
// Same word as kAboutTitle and kCommandAbout of the main window's frame, yet a separate constant:
// rewording the tray entry leaves those two alone.
inline constexpr std::string_view kTrayAbout = "About";
inline constexpr std::string_view kTrayExit = "Exit";

// Pages of the main window that start-up selects.
inline constexpr std::string_view kPageImportAddresses = "Import Addresses";
inline constexpr std::string_view kPageQuarantine = "Quarantine";
inline constexpr std::string_view kPageIncomingMailManagement = "Incoming Mail Management";
inline constexpr std::string_view kPageOutgoingMailManagement = "Outgoing Mail Management";

// The argument of the uninstall run, compared upper-cased.
inline constexpr std::string_view kUninstallArgument = "/UNINSTALL";

// Labels and choices of the option pages, as the option files' values are shown.
namespace option_pages {
inline constexpr std::string_view kMinimizeAtStartup = "Minimize at startup";
inline constexpr std::string_view kSaveDebugInfo = "Save debug information into file";
// The space at the end is part of the label, so an exact comparison with the trimmed wording would
// not match.
inline constexpr std::string_view kSearchCaseSensivity = "Search case sensitivity ";
inline constexpr std::string_view kStartWithWindows = "Start \"Kestrova\" together with Windows";
inline constexpr std::string_view kNotShowConnectionError =
    "Don't fire an error window if your mail server isn't avaliable";
inline constexpr std::string_view kEnablePOP3Ext = "Enable POP3 extension commands: CAPA and AUTH";
inline constexpr std::string_view kMinimizeAtClose = "Minimize the main window instead of close it";
inline constexpr std::string_view kBackCopyDir = "Directory for storage of backcopy files";

inline constexpr std::string_view kExternalViewer = "External viewer";
inline constexpr std::string_view kInternalSafeViewer = "Internal safe viewer";
// Carries its own colon, as kHistoryDepth and kPhrase do; adding one when the label is shown would
// double it.
inline constexpr std::string_view kFileExtention = "File extention for messages:";
inline constexpr std::string_view kDontShowAtAll = "Don't show at all";
// Left open at the end: the sentence needs a number after it, which is not part of the text.
inline constexpr std::string_view kShowOnlyFirst = "Show only first";

// The three key states named from here on come back in kWrongKeysFlag, kExpiredKeysFlag and
// kDisabledKeysFlag, whose wording puts the challenge before the deletion. Keep the terms alike in
// both groups, or a user can't match them.
inline constexpr std::string_view kDeleteWrong = "Delete messages with wrong keys";
inline constexpr std::string_view kDeleteExpired = "Delete messages with expired keys";
inline constexpr std::string_view kDeleteDisabled = "Delete messages with disabled keys";
inline constexpr std::string_view kSaveDeleted = "Save headers of deleted messages to disk";
inline constexpr std::string_view kEnableWelcome = "Enable \"Welcome\" rules";
inline constexpr std::string_view kDontDeleteFromKnown = "Don't delete messages from known";
// By their wording, this choice and the next two differ in what is kept of a deleted message: no
// copy is mentioned here, kDeleteOthersS keeps the headers and kDeleteOthersM the entire message.
inline constexpr std::string_view kDeleteOthersD = "Delete other messages at server";
inline constexpr std::string_view kDeleteOthersS =
    "Delete other messages and save their headers to disk";
inline constexpr std::string_view kDeleteOthersM =
    "Delete other messages and save them to disk entirely";
// First half of a sentence that kDays can close: with 30 between them it reads "Store in trash for
// 30 days". Neither half has a space at the joint, so the gaps have to come from the layout or the
// caller.
inline constexpr std::string_view kStoreInTrashFor = "Store in trash for";
inline constexpr std::string_view kDays = "days";
inline constexpr std::string_view kEnableLogging = "Enable logging";
inline constexpr std::string_view kDisableLogging = "Disable logging";
inline constexpr std::string_view kSearchKeyAtSubject = "Look for keys at the field \"Subject\"";
inline constexpr std::string_view kAcceptWrongKeys = "Accept keys with one wrong digit";
inline constexpr std::string_view kReceiveWithoutConfirmation = "Receive without any confirmation";
inline constexpr std::string_view kAskConfirmationBeforeReceiving =
    "Ask confirmation before receiving";
inline constexpr std::string_view kEnableAutoDetect =
    "Enable auto-detect site registration messages (for users IE 5.5 and higher only)";
inline constexpr std::string_view kHistoryDepth = "History depth:";
inline constexpr std::string_view kEnableMailFromYourself =
    "Enable mail from yourself (It's not recommended. Enable only for testing)";
inline constexpr std::string_view kShellLife = "Shell-life";
// Reads on with a number and a unit such as kKb. The sign tells the user that the comparison is
// strict: with a limit of 100, a message of exactly 100 Kb does not count as big.
inline constexpr std::string_view kBigMessageSize = "Size of \"big\" message >";
inline constexpr std::string_view kKb = "Kb";
inline constexpr std::string_view kConfirmBigMessages = "Confirm receiving for \"big\" messages";
inline constexpr std::string_view kEnableSafeDelete = "Mark only instead of deletion";
// Open for a number and a unit, like kStoreInTrashFor; it speaks of the messages that
// kEnableSafeDelete marks instead of deleting.
inline constexpr std::string_view kSafeDeleteDays = "Store marked in quarantine for";

// Two spaces stand before "to" in this label and in kAddHiskey; they belong to the literal and
// count in an exact comparison.
inline constexpr std::string_view kAddMyKey = "Add \"My key for him\"  to sender address";
inline constexpr std::string_view kAddHiskey = "Add \"His key for me\"  to recipient address";
inline constexpr std::string_view kAddToKnown = "Add to known addresses list  ";
// This and the next two texts are alternative answers to what kAddToKnown names: add, ask first,
// or leave the address out.
inline constexpr std::string_view kAddAutomatically = "Add automatically";
inline constexpr std::string_view kAskBeforeAdding = "Ask before adding";
inline constexpr std::string_view kDontAdd = "Don't add";
inline constexpr std::string_view kGenerateKeyAutomatically = "Generate a new key automatically";
inline constexpr std::string_view kDontGenerateKey = "Don't generate a new key ";
inline constexpr std::string_view kGeneratePermanentKeys = "Generate permanent keys";
inline constexpr std::string_view kGenerateTemporaryKeys = "Generate temporary keys";
inline constexpr std::string_view kLifeTime = "Life time";
inline constexpr std::string_view kAddExpDateToTempKeys =
    "Add expiration date to the temporary keys";
inline constexpr std::string_view kPhrase = "Phrase:";
// The key and the date in the sample are fixed characters of the literal and do not follow the
// current settings.
inline constexpr std::string_view kPhraseExample = "Example: KEY123456 (before 01 Jan 2005)";

inline constexpr std::string_view kWrongKeysFlag =
    "Send challenges for messages with wrong keys before delete them";
inline constexpr std::string_view kExpiredKeysFlag =
    "Send challenges for messages with expired keys before delete them";
inline constexpr std::string_view kDisabledKeysFlag =
    "Send challenges for messages with disabled keys before delete them";
inline constexpr std::string_view kOthersFlag =
    "Send challenges for messages without keys before delete them";
inline constexpr std::string_view kSpoiledFlag =
    "Send challenges for messages with spoiled keys and \"Welcome\" rules  to confirm delivery";
// Ends without a space, while kDeleteFromBlockList has one after its "in", so the two need
// different handling when a number is joined to them.
inline constexpr std::string_view kAutoAddToBlockList =
    "Add sender's address from quarantine to block list if there's no response in";
inline constexpr std::string_view kDeleteFromBlockList = "Delete addresses from block list in ";
// Alternatives for the time after a sender has answered: the user decides from a list, or
// everything is received with the address kept off or put on the "Known" list.
inline constexpr std::string_view kAfterResponseShowList =
    "Show the list of the messages. I'll decide what to do";
inline constexpr std::string_view kAfterResponseReceiveAll =
    "Receive all but don't add to the \"Known\" list";
inline constexpr std::string_view kAfterResponseReceiveAllAndAdd =
    "Receive all and add address to the \"Known\" list";
inline constexpr std::string_view kNotSendChallenges = "Don't send challenges (NOT RECOMMENDED)";
inline constexpr std::string_view kIncludeHeaders =
    "Include incoming message's headers into the challenges";
}  // namespace option_pages
}  // namespace names

namespace stored {
// The one line of a newly created Accounts.ini.
inline constexpr std::string_view kAccountsFileComment = "# Don't edit this file manually";
// The challenge body used while ChallengeTemplate.txt does not exist.
inline constexpr std::string_view kBuiltInChallengeTemplate =
    "Your message for %email% has been received and is being held by \"Kestrova\".Could you "
    "please REPLY this letter so that owner of %email% can read your mail?You will only have "
    "to do this once.";
}  // namespace stored

}  // namespace kestrova::texts
