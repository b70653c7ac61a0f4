#pragma once

#include <string_view>

// Texts of the incoming side: the POP3 session, the classification of a mail check,
// the quarantine, challenges, delivery errors, candidates and the "Ask me" review.

namespace kestrova::texts {
namespace msg {

// Replies the POP3 session writes to the mail client itself.
inline constexpr std::string_view kPop3ReplyOk = "+OK";
inline constexpr std::string_view kPop3ReplyOkPrefix = "+OK ";
inline constexpr std::string_view kPop3ReplyBadCommand = "-ERR bad command: ";
inline constexpr std::string_view kPop3ReplyBadCommandCapa = "-ERR bad command: CAPA";
inline constexpr std::string_view kPop3ReplyBadCommandAuth = "-ERR bad command: AUTH";
inline constexpr std::string_view kPop3ReplyNoSuchMessage = "-ERR no such message";
inline constexpr std::string_view kPop3ReplyBadParameter = "-ERR bad parameter";
inline constexpr std::string_view kPop3MultiLineEnd = ".";

// A failed connect to the real server: the address, kLineBreakBeforeConnectFailure and the
// failure text follow.
inline constexpr std::string_view kCantConnectToPop3Server =
    "Can't connect to POP3 server at address: ";
inline constexpr std::string_view kLineBreakBeforeConnectFailure = "\r\n";

// Why the connection failed when the server refuses STLS; its reply follows.
inline constexpr std::string_view kStlsRefused = "The server refused STLS: ";

// Errors of a POP3 session and of a mail check: the account name or message number follows,
// then kLineBreakBeforeReason and the failure text.
inline constexpr std::string_view kCantTransferDataPop3 =
    "Can't transfer data between mail client and POP3 server.\n\rAccount name: ";
inline constexpr std::string_view kErrorCheckingInputMessages =
    "Error checking input messages.\n\rAccount name: ";
inline constexpr std::string_view kCantDeleteMessage = "Can't delete message.\n\rMessage Id: ";
inline constexpr std::string_view kLineBreakBeforeReason = "\n\r";

// Other failures of a mail check; a count or the account name follows the last two.
inline constexpr std::string_view kConnectionClosedBecauseOfError =
    "Connection's closed because of error!";
inline constexpr std::string_view kCantReadHeadersOfNewMessages =
    "Can't read headers of new messages!\r\nThese message(s) will be ignored!\r\nFound errors: ";
inline constexpr std::string_view kServerDoesNotSupportUidl =
    "Your POP3 server doesn't support the UIDL command! Work of the \"Challenge/Response\" "
    "system is impossible!\r\nAccount name: ";

// Loading and saving quarantine.dat; the slot number, file name or record number follows.
inline constexpr std::string_view kBadFormatOfQuarantineFile =
    "Bad format of \"Quarantine\" file.\r\nRecord will be deleted. Error in line № ";
inline constexpr std::string_view kCantReadQuarantineList =
    "Can't read data about quarantine list from file: ";
inline constexpr std::string_view kCantSaveQuarantineList =
    "Can't save data about quarantine list to file";
inline constexpr std::string_view kCantSaveQuarantineListRecord =
    "Can't save data about quarantine list to file. Record № ";

// Loading and saving SentAddress.dat; a read failure uses kCantReadQuarantineList.
inline constexpr std::string_view kBadFormatOfSentListFile =
    "Bad format of \"ChallengesSent\" file.\r\nRecord will be deleted. Error in line № ";
inline constexpr std::string_view kCantSaveSentList =
    "Can't save data about list of sent messages to file";
inline constexpr std::string_view kCantSaveSentListRecord =
    "Can't save data about list of sent messages to file. Record № ";

// Loading the delivery-error signatures.
inline constexpr std::string_view kBadDeliverySignature =
    "Error during loading delivery signatures. Bad regular expression: ";
inline constexpr std::string_view kCantLoadDeliverySignatures =
    "Can't load error delivery signatures from file: ";

// Loading and saving Candidates.dat.
inline constexpr std::string_view kBadFormatOfCandidatesFile =
    "Bad format of \"Candidates to Known\" file.\r\nRecord will be deleted. Error in line № ";
inline constexpr std::string_view kCantReadCandidatesList =
    "Can't read data about \"Candidates to Known\" list from file: ";
inline constexpr std::string_view kCantSaveCandidatesList =
    "Can't save data about \"Candidates to Known\" list to file";
inline constexpr std::string_view kCantSaveCandidatesListRecord =
    "Can't save data about \"Candidates to Known\" list to file. Record № ";

// Questions and messages of the review window, also asked on the management pages; the
// address or domain goes between the question and kQuestionEnd.
inline constexpr std::string_view kDoYouWantToBlockAddress =
    "Do you want to add the address to the block list: ";
inline constexpr std::string_view kDoYouWantToBlockDomain =
    "Do you want to add the domain to the block list: ";
inline constexpr std::string_view kQuestionEnd = "?";
inline constexpr std::string_view kAddresseeAlreadyAddedToKnown =
    "Addressee has already been added to \"Known\" list";
inline constexpr std::string_view kAddToKnownQuestionStart = "Add ";
inline constexpr std::string_view kAddToKnownQuestionEnd = " to the \"Known\" list?";
inline constexpr std::string_view kDownloadMessageForQuickView =
    "Download the message for quick view?";
inline constexpr std::string_view kMessageTooBigForQuickView =
    "The message is too big! Quick view is disabled!";
inline constexpr std::string_view kCantDownloadForQuickView =
    "Can't download the message for quick view!";
inline constexpr std::string_view kPressProcessOrSkipAll =
    "You should press one of the buttons: \"Process\" or \"Skip All\"!";

// A challenge file that could not be written; the file and the reason follow.
inline constexpr std::string_view kCantWriteChallengeFile = "Can't write challenge file ";

}  // namespace msg

namespace caption {

// Message-box captions.
inline constexpr std::string_view kError = "Error";
inline constexpr std::string_view kConfirmation = "Confirmation";
inline constexpr std::string_view kInformation = "Information";
inline constexpr std::string_view kWarning = "Warning";

// The review window and its quick view; the search label also serves the deleted-messages
// page and the quick-view caption the options dialog's tab.
inline constexpr std::string_view kReviewWindow = "Check spam messages list, please!";
inline constexpr std::string_view kQuickView = "Quick View";
inline constexpr std::string_view kProxyAccountNameLabel = "Proxy account name: ";
inline constexpr std::string_view kDateFromToSubjectContainsLabel =
    "Date, \"From:\", \"To:\", \"Subject:\" contains: ";
inline constexpr std::string_view kQuickViewDownloading = "Please, wait... Downloading...";
inline constexpr std::string_view kQuickViewAttachmentsLabel = "Attachments:";

// The key-choice dialog for a new known addressee.
inline constexpr std::string_view kKeyForNewKnownWindow = "How create a  key for the new \"Known\"";

// Row count under a table; the number follows.
inline constexpr std::string_view kCountLabel = "Count: ";

}  // namespace caption

namespace progress {

// Progress rows of a POP3 session and its mail check; counters are i, separator, n.
inline constexpr std::string_view kConnecting = "Connecting...";
inline constexpr std::string_view kCounterSeparator = "/";
inline constexpr std::string_view kDownloadingMessagesList = "Downloading messages list...";
inline constexpr std::string_view kFilteringQuarantineMessages = "Filtering quarantine messages...";
inline constexpr std::string_view kClearingBlockList = "Clearing block list...";
inline constexpr std::string_view kMovingFromQuarantineToBlockList =
    "Moving messages from quarantine to block list...";
inline constexpr std::string_view kClearingSentMessagesList = "Clearing sent messages list...";
inline constexpr std::string_view kDeletingExpiredFromQuarantine =
    "Deleting expired from quarantine...";
inline constexpr std::string_view kDownloadingMessagesHeaders = "Downloading messages headers...";
inline constexpr std::string_view kCheckingResponsesAndDeliveryErrors =
    "Checking for responses and delivery errors...";
inline constexpr std::string_view kAnalyzingHeaders = "Analyzing headers...";
inline constexpr std::string_view kDownloadingMissingQuarantineHeaders =
    "Downloading missing headers for quarantine...";
inline constexpr std::string_view kDeletingSpam = "Deleting spam...";
inline constexpr std::string_view kDownloadingMissingMessageHeader =
    "Downloading missing message header...";
inline constexpr std::string_view kDownloadingDeliveryErrorMessage =
    "Downloading delivery error message...";

// The challenge sender's row.
inline constexpr std::string_view kSendingChallenges = "Sending challenges...";

}  // namespace progress

namespace log {

// Incoming log: headers that could not be read; the count follows.
inline constexpr std::string_view kCantReadHeadersOfNewMessages =
    "Can't read headers of new messages! These message(s) will be ignored! Errors: ";

// Incoming log: mail from the account's own address; the account name follows.
inline constexpr std::string_view kMailFromYourselfDeleted =
    "Deleted a message from yourself. Account: ";
inline constexpr std::string_view kMailFromYourselfMarkedBig =
    "Message from yourself is marked to view by its big size. Account: ";
inline constexpr std::string_view kMailFromYourselfReceived =
    "Received a message from yourself. Account: ";

// Incoming log: decisions by key; the sender follows.
inline constexpr std::string_view kDisabledKeyQuarantined =
    "Added to quarantine message with disabled key. \"From:\" ";
inline constexpr std::string_view kDisabledKeyDeleted =
    "Deleted message with disabled key. \"From:\" ";
inline constexpr std::string_view kDisabledKeyMarkedBig =
    "Message with disabled key is marked to view by its big size. \"From:\" ";
inline constexpr std::string_view kDisabledKeyReceived =
    "Received message with disabled key. \"From:\" ";
inline constexpr std::string_view kExpiredKeyQuarantined =
    "Added to quarantine message with expired key. \"From:\" ";
inline constexpr std::string_view kExpiredKeyDeleted =
    "Deleted message with expired key. \"From:\" ";
inline constexpr std::string_view kExpiredKeyMarkedBig =
    "Message with expired key is marked to view by its big size. \"From:\" ";
inline constexpr std::string_view kExpiredKeyReceived =
    "Received message with expired key. \"From:\" ";
inline constexpr std::string_view kRightKeyMarkedBig =
    "Message with rigth key is marked to view by its big size. \"From:\" ";
inline constexpr std::string_view kRightKeyReceived = "Received message with rigth key. \"From:\" ";
inline constexpr std::string_view kSpoiledKeyMarkedBig =
    "Message with \"spoiled\" key is marked to view by its big size. \"From:\" ";
inline constexpr std::string_view kSpoiledKeyReceived =
    "Received message with \"spoiled\" key. \"From:\" ";
inline constexpr std::string_view kSpoiledKeyQuarantined =
    "Added to quarantine message with spoiled key. \"From:\" ";
inline constexpr std::string_view kSpoiledKeyMarkedToBeViewed =
    "Message with \"spoiled\" key is marked to be viewed. \"From:\" ";
inline constexpr std::string_view kWrongKeyQuarantined =
    "Added to quarantine message with wrong key. \"From:\" ";
inline constexpr std::string_view kWrongKeyDeleted = "Deleted message with wrong key. \"From:\" ";
inline constexpr std::string_view kWrongKeyMarkedBig =
    "Message with wrong key is marked to view by its big size. \"From:\" ";
inline constexpr std::string_view kWrongKeyReceived = "Received message with wrong key. \"From:\" ";

// Incoming log: decisions by "Welcome" rule; the rule's name follows.
inline constexpr std::string_view kWelcomeRuleMarkedBig =
    "Message by \"Welcome\" rule is marked to view by its big size. Name of the rule: ";
inline constexpr std::string_view kWelcomeRuleReceived =
    "Received message by \"Welcome\" rule. Name of the rule: ";
inline constexpr std::string_view kSpoiledWelcomeRuleReceived =
    "Received message by spoiled \"Welcome\" rule. Name of the rule: ";
inline constexpr std::string_view kSpoiledWelcomeRuleQuarantined =
    "Message added to quarantine by spoiled \"Welcome\" rule. Name of the rule: ";
inline constexpr std::string_view kSpoiledWelcomeRuleMarkedToBeViewed =
    "Message is marked to view by spoiled \"Welcome\" rule. Name of the rule: ";

// Incoming log: known and unknown senders; the sender follows.
inline constexpr std::string_view kKnownMarkedBig =
    "Message from \"Known\" is marked to view by its big size. \"Known\": ";
inline constexpr std::string_view kKnownReceived = "Received message from \"Known\": ";
inline constexpr std::string_view kKnownQuarantined =
    "Added to quarantine message from known addressee. \"From:\" ";
inline constexpr std::string_view kUnknownQuarantined =
    "Added to quarantine message from unknown addressee. \"From:\" ";
inline constexpr std::string_view kNoKeyMarkedToBeDeleted =
    "Message without key is marked to be deleted. \"From:\" ";
inline constexpr std::string_view kNoKeyDeleted = "Deleted message without key. \"From:\" ";

// Incoming log: a message to be deleted with a full trash copy whose copy could not be
// completed stays hidden at the server instead; the sender follows.
inline constexpr std::string_view kKeptAtServerWithoutTrashCopy =
    "Message is left at the server because it couldn't be saved to the trash. \"From:\" ";

// Incoming log: the header copy of a message deleted at the server could not be written
// to the trash; the sender follows.
inline constexpr std::string_view kHeaderCopyNotSaved =
    "Header of a deleted message couldn't be saved to the trash. \"From:\" ";

// Incoming log: refusals by the block list and by the quarantine; the rule or sender follows
// (nothing follows kSenderMissed).
inline constexpr std::string_view kSenderBlocked =
    "Message will be deleted because sender is blocked. Rule: ";
inline constexpr std::string_view kSenderMissed =
    "Message will be deleted because sender is missed";
inline constexpr std::string_view kAllSenderMessagesDeletedInQuarantine =
    "Message will be deleted because all messages from this sender have been deleted in the "
    "quarantine. Sender: ";

// Outgoing log: the challenge sender.
inline constexpr std::string_view kBadChallengeFile =
    "Bad format of challenge file. It will be deleted: ";
inline constexpr std::string_view kErrorSendingChallenge = "Error sending challenge:";
inline constexpr std::string_view kChallengeErrorSeparator = ", ";
inline constexpr std::string_view kChallengeErrorAccount = "Account:";
inline constexpr std::string_view kChallengeErrorFile = "File:";
inline constexpr std::string_view kChallengeUserUnknown =
    "Message will be deleted from quarantine because of error: "
    "User unknown  or Can't check MX records";
inline constexpr std::string_view kChallengeSent = "Challenge's been sent to: ";

// Incoming log: delivery errors; the sender or recipient follows.
inline constexpr std::string_view kDeliveryErrorTooBig =
    "Deleted delivery error message. It's too big for analyze. \"From:\" ";
inline constexpr std::string_view kChallengeDeliveryErrorDeleted =
    "Deleted challenge delivery error message. \"From:\" ";
inline constexpr std::string_view kDeliveryErrorReceived =
    "Received delivery error message. \"To:\" ";
inline constexpr std::string_view kQuarantinedForChallengeDeliveryError =
    "Deleted message from quarantine for challenge delivery error. \"From:\" ";
inline constexpr std::string_view kDeliveryErrorDownloadFailed =
    "Delivery error message is marked to be viewed: downloading error. \"From:\" ";
inline constexpr std::string_view kNonFatalDeliveryErrorDeleted =
    "Deleted non-fatal delivery error message. \"From:\" ";
inline constexpr std::string_view kUnmotivatedDeliveryErrorDeleted =
    "Deleted unmotivated delivery error message. \"From:\" ";

// Incoming log: the review's quarantine by the user; the sender follows.
inline constexpr std::string_view kAddedToQuarantineByUser =
    "Added to quarantine by user. \"From:\" ";

// Incoming log: answers; the sender follows.
inline constexpr std::string_view kAnswerToChallengeDeleted =
    "Deleted answer to our challenge. \"From:\" ";
inline constexpr std::string_view kAnswerToOwnMessageMarkedBig =
    "Answer to our message is marked to view by its big size. \"From:\" ";
inline constexpr std::string_view kAnswerToOwnMessageReceived =
    "Received answer to our message. \"From:\" ";
inline constexpr std::string_view kPulledFromQuarantineToBeGot =
    "Message is pulled from quarantine and It will be get. \"From:\" ";
inline constexpr std::string_view kPulledFromQuarantineToBeViewed =
    "Message is pulled from quarantine and It's marked to be viewed. \"From:\" ";

// Incoming log: quarantine upkeep; the sender, address or account name follows
// (kQuarantineSizeExceeded is followed directly by the sender).
inline constexpr std::string_view kQuarantineMessageNotInMailbox =
    "Can't found quarantine message in the post box. It will be deleted. \"From:\" ";
inline constexpr std::string_view kQuarantineSenderBlocked =
    "Address from quarantine's been blocked. Address: ";
inline constexpr std::string_view kQuarantineLifeExpired =
    "Message will be deleted from quarantine because Its shell life's expired. \"From:\" ";
inline constexpr std::string_view kMarkedQuarantineLifeExpired =
    "Marked message will be deleted really because Its shell life's expired. \"From:\" ";
inline constexpr std::string_view kQuarantineSizeExceeded =
    "Quarantine size's exceeded. The message will be deleted. From:";
inline constexpr std::string_view kCantDecreaseQuarantine =
    "Can't decrease quarantine to the specified size. Account: ";

}  // namespace log

namespace names {

// Display texts of the quarantine state letters.
inline constexpr std::string_view kQuarantineStateChallengeNotSentYet = "Challenge didn't send yet";
inline constexpr std::string_view kQuarantineStateWaitingForResponse = "Waiting for responce";
inline constexpr std::string_view kQuarantineStateAddressBlocked = "Address is blocked";
inline constexpr std::string_view kQuarantineStateWillBeDelivered = "Will be delivered";
inline constexpr std::string_view kQuarantineStateWillBeDeleted = "Will be deleted";
inline constexpr std::string_view kQuarantineStateChallengePutOff = "Challenge put off";
inline constexpr std::string_view kQuarantineStateWillBeShownToUser = "Will be shown to user";
inline constexpr std::string_view kQuarantineStateDeleteCommandSent =
    "\"Delete\" command's been sent";
inline constexpr std::string_view kQuarantineStateGetCommandSent = "\"Get\" command's been sent";
inline constexpr std::string_view kQuarantineStateStoredByUser = "Stored by user";
inline constexpr std::string_view kQuarantineStateMarkedToBeDeleted = "Marked to be deleted";
inline constexpr std::string_view kQuarantineStateUnknown = "Unknown";

// Key-or-rule texts of second-page review entries.
inline constexpr std::string_view kSecondPageBigSize = "Big size";
inline constexpr std::string_view kSecondPageFromQuarantine = "From quarantine";

// Header field labels: column titles of the candidates page and labels of the quick view.
inline constexpr std::string_view kFieldLabelFrom = "From:";
inline constexpr std::string_view kFieldLabelSender = "Sender:";
inline constexpr std::string_view kFieldLabelTo = "To:";
inline constexpr std::string_view kFieldLabelSubject = "Subject:";

// The candidates page: its name, state indicators and period list.
inline constexpr std::string_view kCandidatesToKnownPage = "Candidates to Known";
inline constexpr std::string_view kCandidateIndicatorKnown = "K";
inline constexpr std::string_view kCandidateIndicatorRule = "R";
inline constexpr std::string_view kCandidateIndicatorBlocked = "B";
inline constexpr std::string_view kCandidateIndicatorSpam = "S";
inline constexpr std::string_view kPeriodAllRecords = "< All records >";
inline constexpr std::string_view kPeriodToday = "Today";
inline constexpr std::string_view kPeriodYesterday = "Yesterday";
inline constexpr std::string_view kPeriodDayBeforeYesterday = "The day before yesterday";
inline constexpr std::string_view kPeriodLast3Days = "Last 3 days";
inline constexpr std::string_view kPeriodLastWeek = "Last week";

// The review window's pages and buttons; the marking, blocking and clearing buttons and the
// block and select entries of the context menu serve the management pages too.
inline constexpr std::string_view kReviewPagePossibleSpam = "Possible spam";
inline constexpr std::string_view kReviewPageSpoiled =
    "Spoiled keys and rules, messages extracted from quarantine";
inline constexpr std::string_view kButtonNotSpam = "NOT Spam";
inline constexpr std::string_view kButtonSpam = "Spam";
inline constexpr std::string_view kButtonAddToQuarantine = "Add to Quarantine";
inline constexpr std::string_view kButtonAddToKnown = "Add to Known";
inline constexpr std::string_view kButtonBlockIt = "Block It";
inline constexpr std::string_view kButtonClear = "Clear";
inline constexpr std::string_view kReviewButtonQuickView = "Quick  View";
inline constexpr std::string_view kReviewButtonProcess = "Process";
inline constexpr std::string_view kReviewButtonSkipAll = "Skip  All";
inline constexpr std::string_view kMenuBlockAddress = "Add the address to the block list";
inline constexpr std::string_view kMenuBlockDomain = "Add the domain to the block list";
inline constexpr std::string_view kMenuSelectAllRows = "Select all rows";

// Pages of the quick-view window.
inline constexpr std::string_view kQuickViewPageText = "Text";
inline constexpr std::string_view kQuickViewPageHtml = "HTML";

}  // namespace names

namespace stored {

// Fixed parts of a challenge message, in the order of its header lines.
inline constexpr std::string_view kChallengeIdPrefix = "TMP";
inline constexpr std::string_view kChallengeFromField = "From: ";
inline constexpr std::string_view kChallengeReplyToField = "Reply-To: ";
inline constexpr std::string_view kChallengeToField = "To: ";
inline constexpr std::string_view kChallengeMessageIdField = "Message-Id: ";
// The X-Mailer mention: field, then product name and version; outgoing messages get it too.
inline constexpr std::string_view kXMailerField = "X-Mailer: ";
inline constexpr std::string_view kXMailerProductName = "Kestrova ";
// Further challenge lines.
inline constexpr std::string_view kChallengeMarkerLine = "X-CR-Challenge: Yes";
inline constexpr std::string_view kChallengeSubjectField = "Subject: RE:";
inline constexpr std::string_view kChallengeInReplyToField = "In-Reply-To: ";
inline constexpr std::string_view kChallengeReferencesField = "References: ";
inline constexpr std::string_view kChallengeMimeVersionLine = "MIME-Version: 1.0";
inline constexpr std::string_view kChallengeContentTypeField = "Content-Type: ";
inline constexpr std::string_view kChallengeCharsetParameter = "; charset=";
inline constexpr std::string_view kChallengeTransferEncodingLine =
    "Content-Transfer-Encoding: 8bit";
inline constexpr std::string_view kChallengeEmailPlaceholder = "%email%";
inline constexpr std::string_view kChallengeDayPlaceholder = "%day%";
inline constexpr std::string_view kChallengePlainContentType = "text/plain";
inline constexpr std::string_view kChallengeHeaderMarker = "==";
inline constexpr std::string_view kChallengeHeaderOfYourMessage = " Header of your message: ";
inline constexpr std::string_view kChallengeHtmlHeaderStart = "<br><pre>==";
inline constexpr std::string_view kChallengeHtmlHeaderEnd = "</pre>";
// Lines that keep automatic responders from answering a challenge; the date follows
// kChallengeDateField.
inline constexpr std::string_view kChallengeDateField = "Date: ";
inline constexpr std::string_view kChallengeAutoSubmittedLine = "Auto-Submitted: auto-replied";

// Description of a key made for a new known addressee; the address follows.
inline constexpr std::string_view kKeyDescriptionAutomaticallyCreated =
    "Automatically created for ";

// Mail-agent name of the challenge sender's SMTP client.
inline constexpr std::string_view kMailAgentName = "Kestrova";

// Subject line of the placeholder header of a message whose header could not be read.
inline constexpr std::string_view kPlaceholderSubjectLine = "Subject: Error: No header avaliable";

// Comments of known addressees the incoming side creates by itself (the block list's own
// comments are with the block-list texts).
inline constexpr std::string_view kKnownCommentAskMeMode = "Added in the \"Ask me\" mode";
inline constexpr std::string_view kKnownCommentFromQuarantine = "Added from Quarantine";

}  // namespace stored
}  // namespace kestrova::texts
