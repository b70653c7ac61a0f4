#pragma once

#include <string_view>

// Texts of the management window, its pages and dialogs, the options dialog and the progress
// window. Buttons and questions shared with the review window live with the incoming texts.

namespace kestrova::texts {
namespace msg {

// Actions on the quarantine, candidates and deleted-messages pages.
inline constexpr std::string_view kCantAddToKnownFromEmpty =
    "Can't add to the \"Known\" list. Field \"From\" is empty";
inline constexpr std::string_view kDoYouReallyWantToClearDeletedMessages =
    "Do you really want to clear all deleted messages?";

// Deleting rows of the list pages; the block rule's address goes between
// kDoYouReallyWantToDeleteBlockRule and the question mark.
inline constexpr std::string_view kDoYouReallyWantToDeleteKey =
    "Do you really want to delete the key?";
inline constexpr std::string_view kDoYouReallyWantToDeleteRule =
    "Do you really want to delete the rule?";
inline constexpr std::string_view kDoYouReallyWantToDeleteKnown =
    "Do you really want to delete the \"Known addressee\"?";
inline constexpr std::string_view kDoYouReallyWantToDeleteBlockRule =
    "Do you really want to delete the block rule: ";
inline constexpr std::string_view kDoYouReallyWantToClearLog =
    "Do you really want to clear log file?";
inline constexpr std::string_view kHelpFileNotFound = "Help file not found.";

// The options dialog.
inline constexpr std::string_view kCanDeleteAccountOnlyInStopMode =
    "You can delete the proxy account only in the \"Stop\" mode!";
inline constexpr std::string_view kDoYouReallyWantToRemoveAccount =
    "Do you really want to remove account?";
inline constexpr std::string_view kBadFormatOfFromAddress = "Bad format of From Address";
inline constexpr std::string_view kFillOutgoingMailFieldsToEnableChallenges =
    "In order to enable \"Challenge/Response\" system\r\nyou should fill \"Outgoing mail (SMTP)\" "
    "fields.\r\nIt would be fine to test connection.";
inline constexpr std::string_view kEnterValidServerNameAndPort =
    "You should enter valid server name and server port!";
inline constexpr std::string_view kConnectedSuccessfully = "Connected successfully!";
inline constexpr std::string_view kConnectedAndAuthenticated =
    "Connected and authenticated successfully!";
inline constexpr std::string_view kConnectedNotAuthenticated = "Connected but not authenticated.";
// The error's text follows.
inline constexpr std::string_view kCantConnectError = "Can't connect. Error: ";

// The key dialog and the key value dialog.
inline constexpr std::string_view kDoYouReallyWantToEnableExpiredKey =
    "Do you really want to enable expired key?";
inline constexpr std::string_view kKeyAlreadyExists = "This key already exists!";
inline constexpr std::string_view kEnterPurpose = "You must enter the value for field \"Purpose\"";

// The known-addressee dialog.
inline constexpr std::string_view kDoYouReallyWantToChangeKey =
    "Do you really want to change the key?\r\n"
    "It can make impossible receiving mail from the \"Known addressee\"!";
inline constexpr std::string_view kEnterName = "You must enter the value for field \"Name\"";
inline constexpr std::string_view kEnterEmail = "You must enter the value for field \"E-Mail\"";
inline constexpr std::string_view kLeaveMyKeyForHimEmpty =
    "Do you really want to leave field \"My key for him\" empty?\r\n"
    "It can make impossible receiving mail from the \"Known addressee\"!";
inline constexpr std::string_view kBadFormatOfHisKeyForMe =
    "Bad format for field \"His key for me\". See sample keys!";
inline constexpr std::string_view kBadFormatOfKnownEmail = "Bad format of known addressee's e-mail";

// The "Welcome" rule dialog and the expression test; the compiler's message follows
// kErrorInRegularExpression after a "\r" and a "\n".
inline constexpr std::string_view kErrorInRegularExpression = "Error in regular expression!";
inline constexpr std::string_view kRegularExpressionFound = "Found!";
inline constexpr std::string_view kRegularExpressionNotFound = "Not Found!";
inline constexpr std::string_view kEnterRuleName =
    "You must enter the value for field \"Rule name\"";
inline constexpr std::string_view kEnterSignalString =
    "You must enter the value for field \"Signal string\"";

// The block-record dialog.
inline constexpr std::string_view kEnterAddress = "You must enter the value for field \"Address\"";

// Texts of the account checks that have no message of their own in the dialog. A field's
// name (kPop3LocalPortField, ...) comes first, then one of the suffixes.
inline constexpr std::string_view kPortRangeSuffix = " must be a number from 1 to 65535";
inline constexpr std::string_view kTimeoutRangeSuffix =
    " must be a number of minutes from 1 to 1440";
inline constexpr std::string_view kRequiredSuffix = " required";
inline constexpr std::string_view kSingleLineSuffix =
    " must not contain line breaks or other control characters";
inline constexpr std::string_view kLocalPortTakenPrefix = "Local port ";
inline constexpr std::string_view kLocalPortTakenInfix = " is already used by account ";
inline constexpr std::string_view kLocalPortsEqual = "POP3 and SMTP local ports must differ";
inline constexpr std::string_view kNoAccountNamedPrefix = "There is no account named ";

inline constexpr std::string_view kAccountNameField = "Account name";
inline constexpr std::string_view kPop3LocalPortField = "POP3 local port";
inline constexpr std::string_view kPop3ServerField = "POP3 server name";
inline constexpr std::string_view kPop3ServerPortField = "POP3 server port";
inline constexpr std::string_view kPop3TimeoutField = "POP3 server time-out";
inline constexpr std::string_view kSmtpLocalPortField = "SMTP local port";
inline constexpr std::string_view kSmtpServerField = "SMTP server name";
inline constexpr std::string_view kSmtpServerPortField = "SMTP server port";
inline constexpr std::string_view kSmtpTimeoutField = "SMTP server time-out";
inline constexpr std::string_view kSmtpUserField = "SMTP user name";
inline constexpr std::string_view kFromNameField = "From Name";
inline constexpr std::string_view kFromAddressField = "From Address";

}  // namespace msg

namespace caption {

// The "Message header" window; its title is kMessageHeaderTitle, kMessageHeaderTitleOpen,
// kMessageHeaderTitleFile, the file name and kMessageHeaderTitleClose.
inline constexpr std::string_view kMessageHeaderWindow = "Message header";
inline constexpr std::string_view kMessageHeaderTitle = "Message";
inline constexpr std::string_view kMessageHeaderTitleOpen = " (";
inline constexpr std::string_view kMessageHeaderTitleFile = "file: ";
inline constexpr std::string_view kMessageHeaderTitleClose = ")";
inline constexpr std::string_view kViewInDefaultMailClient = "View at the default mail client";

// Search labels of the list pages.
inline constexpr std::string_view kKeysSearchLabel = "Description or key contains:";
inline constexpr std::string_view kKnownSearchLabel = "Name or e-mail contains:";
inline constexpr std::string_view kRulesSearchLabel = "Rule name or signal string contains:";
inline constexpr std::string_view kBlockListSearchLabel = "Address or comment contains:";
inline constexpr std::string_view kFromToSubjectSearchLabel = "From, To or Subject contains:";

// The search page. The result box's title is kSearchResultsFor, the text and
// kSearchResultsForEnd; a result line is the count, kSearchCountBlank, kSearchCountOf,
// kSearchCountBlank, the total, kSearchCountBlank and kSearchRowsFound; an empty table
// gives kSearchZeroCount, kSearchCountOf, kSearchZeroTotal and kSearchRowsFound.
inline constexpr std::string_view kSearchPage =
    "Search everywhere (keys, known, rules, deleted, quarantine, logs and etc.)";
inline constexpr std::string_view kSearchResultsFor = " Search results for: ";
inline constexpr std::string_view kSearchResultsForEnd = " ";
inline constexpr std::string_view kSearchZeroCount = "0 ";
inline constexpr std::string_view kSearchCountOf = "of";
inline constexpr std::string_view kSearchZeroTotal = " 0 ";
inline constexpr std::string_view kSearchCountBlank = " ";
inline constexpr std::string_view kSearchRowsFound = " row(s) are found";
inline constexpr std::string_view kSearchResultQuarantine = "Quarantine:";
inline constexpr std::string_view kSearchResultCandidates = "Add to Known?:";
inline constexpr std::string_view kSearchResultDeleted = "Deleted messages:";
inline constexpr std::string_view kSearchResultIncomingLog = "Incoming mail log:";
inline constexpr std::string_view kSearchResultOutgoingLog = "Outgoing mail log:";
inline constexpr std::string_view kSearchResultKeys = "MailBoxes Keys:";
inline constexpr std::string_view kSearchResultKnown = "Known:";
inline constexpr std::string_view kSearchResultRules = "\"Welcome\" rules:";
inline constexpr std::string_view kSearchResultBlockList = "Block list:";

// The log windows.
inline constexpr std::string_view kIncomingLogWindow = "View incoming mail log";
inline constexpr std::string_view kOutgoingLogWindow = "View outgoing mail log";

// The options dialog: tabs, frames and labels (choices and check boxes that mirror an
// option are with the option texts).
inline constexpr std::string_view kOptionsTabGeneral = "General";
inline constexpr std::string_view kOptionsTabProxyAccounts = "Proxy Accounts";
inline constexpr std::string_view kStateAtStartup = "State at startup";
inline constexpr std::string_view kLanguage = "Language";
inline constexpr std::string_view kDefaultAddressFrame =
    " Your default E-Mail address and nickname ";
inline constexpr std::string_view kDefaultEmail = "E-Mail:";
inline constexpr std::string_view kDefaultNickname = "Nickname:";
inline constexpr std::string_view kOutgoingMailFrame = " Outgoing mail (SMTP) ";
inline constexpr std::string_view kIncomingMailFrame = "Incoming mail (POP3) ";
inline constexpr std::string_view kFromName = "From Name";
inline constexpr std::string_view kFromAddress = "From Address";
inline constexpr std::string_view kLocalPortNumber = "Local port number:";
inline constexpr std::string_view kServerPortNumber = "Server port number:";
inline constexpr std::string_view kServerName = "Server name:";
inline constexpr std::string_view kServerTimeoutShort = "Server timeout:  Short";
inline constexpr std::string_view kServerTimeoutLong = "Long";
// The slider's label: the number of minutes, a blank, then one of the two words.
inline constexpr std::string_view kMinute = "minute";
inline constexpr std::string_view kMinutes = "minutes";
inline constexpr std::string_view kEnableChallengeResponse = "Enable \"Challenge/Response\" system";
inline constexpr std::string_view kSendingChallengesFrame = " Sending challenges settings ";
inline constexpr std::string_view kSendChallengesBefore = "Send ";
inline constexpr std::string_view kSendChallengesAfter = "challenges in one batch";
inline constexpr std::string_view kPauseBetweenBatches = "Pause between batches";
inline constexpr std::string_view kQuarantineSizeFrame = " Max size of quarantine on Mail Server ";
inline constexpr std::string_view kQuarantineSizeBefore = "Size";
inline constexpr std::string_view kQuarantineSizeAfter = "Mb";
inline constexpr std::string_view kQuickViewSizeBefore = "Size of";
inline constexpr std::string_view kQuickViewSizeAfter = "message, Kb";
inline constexpr std::string_view kShowWholeMessage = "Show the whole message without asking";
inline constexpr std::string_view kAskBeforeShowingWholeMessage =
    "Ask before showing the hole message";
inline constexpr std::string_view kRows = "rows";

// The account name dialog.
inline constexpr std::string_view kEnterAccountName = "Please Enter Account Name";
inline constexpr std::string_view kEnterNewAccountName = "Please Enter New Account Name";

// The SMTP authentication dialog.
inline constexpr std::string_view kSmtpAuthenticationDialog = "Outgoing mail (SMTP) authentication";
inline constexpr std::string_view kPerformSmtpAuthentication =
    "Perform SMTP authentication (RFC 2554)";
inline constexpr std::string_view kSmtpUser = "User";
inline constexpr std::string_view kSmtpPassword = "Password";

// Titles of the list editing dialogs (the key value dialog shares the key dialog's
// edit title).
inline constexpr std::string_view kEditKeyDialog = "Edit key's properties";
inline constexpr std::string_view kCreateKeyDialog = "Create new key";
inline constexpr std::string_view kEditKnownDialog = "Edit information about \"Known addressee\"";
inline constexpr std::string_view kCreateKnownDialog =
    "Create information about \"Known addressee\"";
inline constexpr std::string_view kEditRuleDialog = "Edit \"Welcome\" rule's properties";
inline constexpr std::string_view kCreateRuleDialog = "Create new \"Welcome\" rule";
inline constexpr std::string_view kEditBlockRecordDialog = "Edit \"block-record\"";
inline constexpr std::string_view kCreateBlockRecordDialog = "Create \"block record\"";
inline constexpr std::string_view kSelectKeyDialog = "Select the key, please";
inline constexpr std::string_view kTestRegularExpressionDialog = "Testing regular expressions";

// The key dialog; the creation date follows kKeyCreated.
inline constexpr std::string_view kEnableTheKey = "Enable the key";
inline constexpr std::string_view kKeyExpiredMark = "KEY EXPIRED";
inline constexpr std::string_view kKeyCreated = "Created: ";
inline constexpr std::string_view kKeyDialogSpoiled = "The key is spoiled";

// The known-addressee dialog (its e-mail label is kDefaultEmail).
inline constexpr std::string_view kKnownDialogName = "Name:";
inline constexpr std::string_view kKnownDialogHisKeyForMe = "His key for me:";
inline constexpr std::string_view kKnownDialogComment = "Comment:";
inline constexpr std::string_view kKnownDialogKestrovaKey = "Kestrova's key";
inline constexpr std::string_view kKnownDialogOtherKey = "Other key";

// The "Welcome" rule dialog; "Detect by:" offers From, Subject, kRuleDialogAllHeaders and To
// (the other three are the rules page's indicator texts).
inline constexpr std::string_view kRuleDialogName = "Rule name:";
inline constexpr std::string_view kRuleDialogDetectBy = "Detect by:";
inline constexpr std::string_view kRuleDialogAllHeaders = "All mail headers";
inline constexpr std::string_view kRuleDialogEnable = "Enable the rule";
inline constexpr std::string_view kRuleDialogDisable = "Disable the rule";
inline constexpr std::string_view kRuleDialogCaseSensitivity = "Case sensitivity";
inline constexpr std::string_view kRuleDialogRegularExpression =
    "Treat the signal string as a regular expression";
inline constexpr std::string_view kRuleDialogSpoiled = "The rule is spoiled";

// The expression test dialog.
inline constexpr std::string_view kRegularExpression = "Regular expression";
inline constexpr std::string_view kInputString = "Input string";

// The block-record dialog.
inline constexpr std::string_view kStringToSearch = "String to search";
inline constexpr std::string_view kStringToSearchNote = "in fields \"From\", \"Sender\"";

// The progress window.
inline constexpr std::string_view kProgressWindow = "Progress window";

}  // namespace caption

namespace progress {

// A challenge sender's row after the user cancelled its task.
inline constexpr std::string_view kDeleting = "Deleting...";

}  // namespace progress

namespace names {

// Pages of the management window, as the side bar names them, and its two groups.
inline constexpr std::string_view kSideBarLists = "Lists";
inline constexpr std::string_view kSideBarMailManagement = "Mail Management";
inline constexpr std::string_view kPageAddToKnown = "Add to Known?";
inline constexpr std::string_view kPageLogs = "Logs";
inline constexpr std::string_view kPageMailBoxesKeys = "MailBoxes Keys";
inline constexpr std::string_view kPageKnown = "Known";
inline constexpr std::string_view kPageWelcomeRules = "\"Welcome\" rules";
inline constexpr std::string_view kPageBlackList = "Black list";
inline constexpr std::string_view kPageIncomingMail = "Incoming Mail";
inline constexpr std::string_view kPageOutgoingMail = "Outgoing Mail";
inline constexpr std::string_view kPageImportAddressesSideBar = "Import addresses";
inline constexpr std::string_view kPageChallengeResponse = "\"Challenge/Response\"";
inline constexpr std::string_view kPageTools = "Tools";

// Heading of the deleted-messages page itself.
inline constexpr std::string_view kPageDeletedMessagesHeading = "Deleted Messages";

// Menu entries that open pages where they differ from the side bar's names.
inline constexpr std::string_view kMenuMailboxesKeys = "Mailboxes keys";
inline constexpr std::string_view kMenuIncomingMail = "Incoming mail";
inline constexpr std::string_view kMenuOutgoingMail = "Outgoing mail";

// Commands of the menu and toolbar.
inline constexpr std::string_view kCommandHideWindow = "Hide the window";
inline constexpr std::string_view kCommandSave = "Save";
inline constexpr std::string_view kCommandUndo = "Undo";
inline constexpr std::string_view kCommandNew = "New";
inline constexpr std::string_view kCommandEdit = "Edit";
inline constexpr std::string_view kCommandDelete = "Delete";
inline constexpr std::string_view kCommandOptions = "Options";
inline constexpr std::string_view kCommandSearch = "Search";
inline constexpr std::string_view kCommandHelp = "Help";
inline constexpr std::string_view kCommandViewLog = "View log";
inline constexpr std::string_view kCommandClearLog = "Clear log";
inline constexpr std::string_view kCommandCopyValue = "Copy the value";
inline constexpr std::string_view kCommandFindIt = "Find it";

// Buttons of the message pages (hint of the send button).
inline constexpr std::string_view kButtonStartSendingChallenges = "Start sending challenges";
inline constexpr std::string_view kButtonCreateWelcomeRule = "Create \"Welcome\" rule";

// Column of the candidates page.
inline constexpr std::string_view kCandidateColumnReceived = "Received";

// Copy entries of the keys view's context menu; each shows the text it would copy after
// its caption.
inline constexpr std::string_view kCopyKeyWithAddressAndNick =
    "Copy the key with Address and Nick: ";
inline constexpr std::string_view kCopyKeyAsQuotedString = "Copy the key as quoted string: ";
inline constexpr std::string_view kCopyKeyAsPlainText = "Copy the key as plain text: ";
inline constexpr std::string_view kCopyKeyAsHyperlink = "Copy the key as hyperlink (HTML): ";

// Buttons of the options dialog.
inline constexpr std::string_view kButtonOk = "OK";
inline constexpr std::string_view kButtonCancel = "Cancel";
inline constexpr std::string_view kButtonAddAccount = "Add";
inline constexpr std::string_view kButtonRemoveAccount = "Remove";
inline constexpr std::string_view kButtonRenameAccount = "Rename";
inline constexpr std::string_view kButtonImportAccount = "Import...";
inline constexpr std::string_view kButtonAuthentication = "Authentication...";
inline constexpr std::string_view kButtonTestConnection = "Test connection";

// Buttons of the key dialog and the known-addressee dialog; the default key's entry ends
// in kDefaultKeyMark, and a key selection entry joins key, state and description with
// kKeyEntrySeparator.
inline constexpr std::string_view kButtonEditTheKey = "Edit the key";
inline constexpr std::string_view kButtonAddNewKey = "Add new key";
inline constexpr std::string_view kButtonAddExistingKey = "Add existing key";
inline constexpr std::string_view kButtonDeleteKey = "Delete key";
inline constexpr std::string_view kButtonSetKeyAsDefault = "Set key as default";
inline constexpr std::string_view kDefaultKeyMark = " Default key";
inline constexpr std::string_view kKeyEntrySeparator = " - ";
inline constexpr std::string_view kSearchFor = "Search for";
inline constexpr std::string_view kButtonNext = "Next";

// Buttons of the "Welcome" rule dialog.
inline constexpr std::string_view kButtonTestExpression = "Test...";
inline constexpr std::string_view kHintTestExpression = "Test the regular expression";

// The progress window: its column and buttons.
inline constexpr std::string_view kProgressColumnOperation = "Operation";
inline constexpr std::string_view kButtonHideProgress = "Hide progress";
inline constexpr std::string_view kButtonCancelTask = "Cancel task";

}  // namespace names

namespace stored {

// Comments of known addressees added on the management pages.
inline constexpr std::string_view kKnownCommentFromCandidates =
    "Added from \"Candidates to Known\" list";
inline constexpr std::string_view kKnownCommentFromDeleted = "Added from deleted";

// Pieces of the hyperlink the keys view copies to the clipboard: kMailTo precedes the
// quoted key in the entry's caption; the link is kHyperlinkStart, the text, kHyperlinkMiddle,
// the text with the three entities, kHyperlinkEnd.
inline constexpr std::string_view kMailTo = "mailto:";
inline constexpr std::string_view kHyperlinkStart = "<a href='mailto:";
inline constexpr std::string_view kHyperlinkMiddle = "'>";
inline constexpr std::string_view kHyperlinkEnd = "</a>";
inline constexpr std::string_view kHtmlQuote = "&quot;";
inline constexpr std::string_view kHtmlLess = "&lt;";
inline constexpr std::string_view kHtmlGreater = "&gt;";

}  // namespace stored
}  // namespace kestrova::texts
