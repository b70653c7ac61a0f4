#pragma once

#include <string_view>

// Texts of the maintenance tools: importing addresses, redirecting mail-client accounts,
// backcopy and restore. Labels shared with the options dialog live with the management texts.

namespace kestrova::texts {
namespace msg {

// Importing addresses. The result box joins kImportFinished, a line break,
// kImportGoodAddresses, the count, a line break, kImportAddressesWithoutEmail and the count.
inline constexpr std::string_view kImportLineBreak = "\r\n";
inline constexpr std::string_view kImportFinished = "Import of addresses was finished.";
inline constexpr std::string_view kImportGoodAddresses = "Good addresses were found: ";
inline constexpr std::string_view kImportAddressesWithoutEmail =
    "Addresses without E-Mails were found: ";
inline constexpr std::string_view kNoTextOnClipboard = "There is no text on the Clipboard";
// Followed by kImportLineBreak and kAreTheBatAddressesCopied.
inline constexpr std::string_view kUnsupportedClipboardFormat =
    "Unsupported format of data on the Clipboard!";
inline constexpr std::string_view kAreTheBatAddressesCopied =
    "Are you sure that \"The Bat's\" addresses have been copied?";
inline constexpr std::string_view kCheckOneImportOption = "You should check one option at least!";
inline constexpr std::string_view kImportCompleted = "Import has been completed!";
// An address-book file whose format neither its content nor its name tells.
inline constexpr std::string_view kAddressFileFormatUnknown =
    "The format of this file is not known. Please, choose a vCard (.vcf), LDIF (.ldif), "
    "Thunderbird or Google CSV (.csv) or Eudora CSV file.";
// Sources the import cannot use. A file that cannot be read: kImportCantReadFile, the
// file's name, kImportLineBreak and the reason.
inline constexpr std::string_view kImportNotInChosenFormat =
    "The file does not hold addresses in the chosen format.";
inline constexpr std::string_view kImportTextTooLarge =
    "The text is too large for an address book (more than 32 MB).";
inline constexpr std::string_view kImportNotText =
    "The data is not text, so it holds no addresses.";
inline constexpr std::string_view kImportCantReadFile = "Can't read the file ";

// Redirecting a mail-client account. A message of two lines joins its pieces with
// kImportLineBreak.
inline constexpr std::string_view kEnableChallengesNeedsFromAddressStart =
    "In order to enable \"Challenge/Response\" system";
inline constexpr std::string_view kEnableChallengesNeedsFromAddressEnd =
    "you should fill \"From Address\" field";
inline constexpr std::string_view kPortsShouldNotBeEmpty = "Ports should not be empty!";
inline constexpr std::string_view kTimeoutTooSmall = "Timeout should not be less then 120 sec.";
inline constexpr std::string_view kAccountWithSameName = "You have the account with the same name!";
inline constexpr std::string_view kAccountImportCompleted = "Import is completed successfully!";
inline constexpr std::string_view kRestartTheProgram = "Please, restart the program.";
inline constexpr std::string_view kAccountImportNotCompleted =
    "Import is NOT completed successfully!";

// Backcopy and restore. The restart notice is kRestorationNeedsRestart, a carriage return
// and kProgramWillBeClosed.
inline constexpr std::string_view kSwitchToStopModeQuestion =
    "The program will be switched to the \"Stop\" mode! Continue?";
inline constexpr std::string_view kBackcopyListEmpty =
    "List of files to backcopy is empty! Process will be stopped.";
inline constexpr std::string_view kBackcopyCreated = "The backcopy's been created succesfully.";
inline constexpr std::string_view kRestorationNeedsRestart =
    "To make the restoration valid the program should be restarted.";
inline constexpr std::string_view kRestoreLineBreak = "\r";
inline constexpr std::string_view kProgramWillBeClosed = "The program will be closed now.";
inline constexpr std::string_view kDoYouWantToDeleteBackcopy =
    "Do you want to delete the backcopy file?";
// Failures of writing and restoring a backcopy; the file's name, ": " and the reason follow.
inline constexpr std::string_view kCantAddToBackcopy = "Can't add to the backcopy the file ";
inline constexpr std::string_view kCantWriteBackcopy = "Can't write the backcopy ";
inline constexpr std::string_view kCantOpenBackcopy = "Can't open the backcopy ";
inline constexpr std::string_view kCantRestoreFile = "Can't restore the file ";
// Reasons a backcopy's entry is refused on restore.
inline constexpr std::string_view kEntryNameNotSafe =
    "its name leads outside the program's directory";
inline constexpr std::string_view kEntryIsLink = "it is a link, not a file";
inline constexpr std::string_view kEntryTooLarge = "it is larger than 100 MB";

}  // namespace msg

namespace caption {

// The import page and its wizard.
inline constexpr std::string_view kImportPageTitle = "Import addresses from Address Books";
inline constexpr std::string_view kImportFromOutlook = "Import addresses from Microsoft Outlook";
inline constexpr std::string_view kImportFromTheBat = "Import addresses from The Bat!";
inline constexpr std::string_view kImportFromCsv = "Import addresses from CSV (CSV file format)";
inline constexpr std::string_view kCsvFileFilter = "CSV files (*.csv)|*.csv|All files (*.*)|*.*";
inline constexpr std::string_view kImportBrowseHeading = "Please, inspect addresses before import";
inline constexpr std::string_view kImportSettingsHeading = "Please, check import settings";
inline constexpr std::string_view kSelectKeyForKnown = "Select the key for Known";
// The import page's sections, each with the user's instructions above its "Import" button.
inline constexpr std::string_view kImportSectionOutlook = "Microsoft Outlook / Outlook Express";
inline constexpr std::string_view kImportHelpOutlook =
    "Open the address book, select the addresses you want to import, copy them to the "
    "Clipboard (Ctrl+C) and press \"Import\".";
inline constexpr std::string_view kImportSectionTheBat = "The Bat!";
inline constexpr std::string_view kImportHelpTheBat =
    "Open the address book of The Bat!, select the addresses, copy them to the Clipboard "
    "(Ctrl+C) and press \"Import\".";
inline constexpr std::string_view kImportSectionEudora = "Eudora";
inline constexpr std::string_view kImportHelpEudora =
    "Export the address book of Eudora to a CSV file, press \"Import\" and choose that file.";
inline constexpr std::string_view kImportSectionAddressFile = "Address book file";
inline constexpr std::string_view kImportHelpAddressFile =
    "Export your address book to a file: vCard (.vcf) from GNOME Contacts, Evolution or "
    "KAddressBook, LDIF (.ldif) or CSV (.csv) from Thunderbird, \"Google CSV\" from Google "
    "Contacts. Press \"Import\" and choose that file.";
inline constexpr std::string_view kAddressFileFilter =
    "Address books (*.vcf *.ldif *.csv)|*.vcf;*.ldif;*.csv|vCard files (*.vcf)|*.vcf|"
    "LDIF files (*.ldif)|*.ldif|Thunderbird or Google CSV files (*.csv)|*.csv|"
    "All files (*.*)|*.*";
// Titles of the wizard for the address-book files.
inline constexpr std::string_view kImportFromVCard = "Import addresses from vCard (VCF file)";
inline constexpr std::string_view kImportFromThunderbird =
    "Import addresses from Thunderbird (CSV file)";
inline constexpr std::string_view kImportFromLdif = "Import addresses from LDIF (LDIF file)";
inline constexpr std::string_view kImportFromGoogle =
    "Import addresses from Google Contacts (CSV file)";

// The wizard that redirects a mail-client account.
inline constexpr std::string_view kImportAccountsWizard = "Import e-mail accounts";
inline constexpr std::string_view kCloseYourEmailProgram = "Close your e-mail program, please!";
inline constexpr std::string_view kStep1Of3 = "Step 1 of 3";
inline constexpr std::string_view kSelectAccountToImport = "Select e-mail account to import:";
inline constexpr std::string_view kTimeoutSeconds = "sec.";
inline constexpr std::string_view kStep2Of2 = "Step 2 of 2";
inline constexpr std::string_view kParametersWillBeChanged =
    "Parameters of the selected account will be changed:";
inline constexpr std::string_view kDetectFreePorts = "Try to detect free local ports automatically";
inline constexpr std::string_view kStep3Of3 = "Step 3 of 3";
inline constexpr std::string_view kInputChallengeParameters =
    "Input parameters for \"Challenge/Response\" system:";
// Labels of the account's servers on steps 1 and 2.
inline constexpr std::string_view kAccountTimeout = "Timeout:";
inline constexpr std::string_view kOldValues = "Old values";
inline constexpr std::string_view kNewValues = "New values";

// The backcopy tab.
inline constexpr std::string_view kBackcopyTab = "Backcopy/Restore";
inline constexpr std::string_view kBackcopyExplanationLine1 =
    "Here you can save and restore information about keys, \"Welcome\" rules, known addresses,";
inline constexpr std::string_view kBackcopyExplanationLine2 =
    "blocked addresses and all settings of the program.";

// The restore dialog; its title is kRestoreDialogStart, the backcopy's date-time text and
// kRestoreDialogEnd.
inline constexpr std::string_view kRestoreDialogStart = "Restore from backcopy (created ";
inline constexpr std::string_view kRestoreDialogEnd = ")";
inline constexpr std::string_view kSelectRestoreMode = "Please, select the mode:";

}  // namespace caption

namespace names {

// Sources of the import page and the wizard's pages, columns and choices.
inline constexpr std::string_view kButtonImport = "Import";
inline constexpr std::string_view kImportPageBrowse = "Browse";
inline constexpr std::string_view kImportPageSettings = "Settings";
inline constexpr std::string_view kImportColumnName = "Name";
inline constexpr std::string_view kImportColumnEmail = "E-Mail";
inline constexpr std::string_view kImportColumnKey = "My Key for Known";
inline constexpr std::string_view kImportLeaveWithoutKey = "Leave without key";
inline constexpr std::string_view kImportAutoGenerateKey = "Auto generate key";
inline constexpr std::string_view kImportAddToKnown = "Add to known";
inline constexpr std::string_view kImportCreateRules =
    "Create \"Welcome\" rule for each address (field \"From:\")";
inline constexpr std::string_view kImportRuleForEmail = "Generate rule for E-Mail";
inline constexpr std::string_view kImportRuleForName = "Generate rule for Name";
// Tool tips of the navigator under the wizard's grid.
inline constexpr std::string_view kNavigatorFirst = "First record";
inline constexpr std::string_view kNavigatorPrior = "Prior record";
inline constexpr std::string_view kNavigatorNext = "Next record";
inline constexpr std::string_view kNavigatorLast = "Last record";
inline constexpr std::string_view kNavigatorInsert = "Insert record";
inline constexpr std::string_view kNavigatorDelete = "Delete record";
inline constexpr std::string_view kNavigatorEdit = "Edit record";
inline constexpr std::string_view kNavigatorPost = "Post edit";
inline constexpr std::string_view kNavigatorCancel = "Cancel edit";

// Buttons of the two wizards.
inline constexpr std::string_view kWizardNext = "&Next >";
inline constexpr std::string_view kWizardPrior = "< &Prior";
inline constexpr std::string_view kWizardSave = "&Save";
inline constexpr std::string_view kWizardCancel = "&Cancel";
inline constexpr std::string_view kWizardFinish = "Finish";

// Roots of the account wizard's tree.
inline constexpr std::string_view kClientMicrosoftOutlook = "Microsoft Outlook";
inline constexpr std::string_view kClientTheBat = "The Bat!";

// The backcopy tab: columns and buttons.
inline constexpr std::string_view kBackcopyColumnName = "Name of the backcopy file";
inline constexpr std::string_view kBackcopyColumnDate = "Date of file creation";
inline constexpr std::string_view kCreateBackcopy = "Create a new backcopy...";
inline constexpr std::string_view kRestoreBackcopy = "Restore from the backcopy...";
inline constexpr std::string_view kDeleteBackcopy = "Delete the backcopy";
// The button beside the backcopy directory that chooses it in a folder dialog.
inline constexpr std::string_view kBrowseBackcopyDir = "...";

// The restore dialog: modes, the nine groups in their order (the second is the rules page's
// name, names::kPageWelcomeRules), and its button.
inline constexpr std::string_view kRestoreAll = "Restore the all saved information";
inline constexpr std::string_view kRestoreSelected = "Select from the list:";
inline constexpr std::string_view kRestoreGroupKeysAndKnown = "Keys and \"Known\"";
inline constexpr std::string_view kRestoreGroupBlackList = "\"Black\" list";
inline constexpr std::string_view kRestoreGroupProxyAccounts = "Proxy accounts";
inline constexpr std::string_view kRestoreGroupChallengeSettings =
    "Settings of the challenge/response system";
inline constexpr std::string_view kRestoreGroupGeneralSettings = "General settings";
inline constexpr std::string_view kRestoreGroupMailSettings =
    "Settings of incoming and outgoing mail";
inline constexpr std::string_view kRestoreGroupScreenSettings = "Screen settings";
inline constexpr std::string_view kRestoreGroupUrlLists =
    "Exclusions list for  auto-detect registration";
inline constexpr std::string_view kButtonRestore = "Restore";

}  // namespace names

namespace stored {

// Comment of known addressees created by the import.
inline constexpr std::string_view kKnownCommentImported = "Imported";
// Description of a key the import makes; the addressee's name follows.
inline constexpr std::string_view kKeyDescriptionCreatedDuringImport = "Created during import for ";
// Names of rules created by the import; the rule table's row count follows.
inline constexpr std::string_view kImportRuleNameByEmail = "Rule (E-mail/From:) - ";
inline constexpr std::string_view kImportRuleNameByName = "Rule (Name/From:) - ";

// The server address written into a redirected mail-client account.
inline constexpr std::string_view kRedirectedServerAddress = "127.0.0.1";

}  // namespace stored
}  // namespace kestrova::texts
