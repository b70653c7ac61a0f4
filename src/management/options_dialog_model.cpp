/*
 * Carries account and option edits through three layers: the texts as typed in the field structs,
 * a working table of accounts, and the running program's state with its files. fill() loads
 * downwards from the state; takeFields() moves the typed account fields into the working record of
 * the selected account, so it has to run before the selection moves or the fields are reloaded.
 * accept() and saveAccountsForImport() end in commitAccounts(), which merges the working table
 * into the live one, saves it and then lets go of the records of removed accounts. The connection
 * test is split into building the settings, running them without the model, and showing the text,
 * so that the slow middle part can run on another thread.
 */
#include "management/options_dialog_model.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "core/account_editing.h"
#include "core/option_files.h"
#include "core/password_cipher.h"
#include "core/program_state.h"
#include "core/texts.h"
#include "management/list_dialog_model.h"
#include "management/management_window.h"
#include "platform/autostart.h"
#include "platform/ini_file.h"
#include "platform/user_interface.h"
#include "smtp/program.h"

namespace kestrova {
namespace {

// Fallbacks used when an edited field is written back empty or unreadable. The values a new
// account starts with come from newAccountDefaults() instead, so a changed default may need
// changing in both places.
constexpr int kDefaultMaxSendCount = 999;
constexpr int kDefaultQuarantineMaxSize = 100;
constexpr int kDefaultSendPause = 1;
constexpr std::string_view kDefaultFileExtention = "txt";
constexpr int kDefaultSize1 = 10;
constexpr int kDefaultSize2 = 20;
constexpr int kDefaultFirstRows = 1000;
// "Test connection" waits no longer than this for any step, whatever the account's
// time-out: the person is waiting for the answer.
constexpr std::chrono::seconds kConnectionTestTimeout{60};

// Together with numberOr(text, 0) this makes a round trip: 0 is shown as an empty field and read
// back as 0, while 25 is shown as "25" and read back as 25.
std::string portText(int port) {
    return port == 0 ? std::string() : std::to_string(port);
}

// A typed number; `empty` for an empty field (or one that is no number).
int numberOr(const std::string& text, int empty) {
    // Only an empty or unparsable text takes the fallback. A typed "0" is a number and stays 0, so
    // a maximum send count of "0" is stored as 0 while "" is stored as 999.
    int value = 0;
    if (text.empty() || !parseWholeNumber(text, value)) {
        return empty;
    }
    return value;
}

// The counterpart of takeFields(): a field added here needs its line there too, or edits to it are
// lost when another account is shown. The name, the AccountId and the SMTP authentication values
// are not among the fields; they are changed directly in the working record by other methods.
AccountFields fieldsOf(const TypeAccountRecord& account) {
    AccountFields fields;
    fields.smtpLocalPort = portText(account.SMTPLocalPort);
    fields.smtpServerPort = portText(account.SMTPServerPort);
    fields.smtpServer = account.SMTPServerAddress;
    fields.smtpTimeout = account.SMTPServerTimeout;
    fields.smtpSecurity = account.SMTPSecurity;
    fields.smtpVerifyCert = account.SMTPVerifyCert;
    fields.pop3LocalPort = portText(account.POP3LocalPort);
    fields.pop3ServerPort = portText(account.POP3ServerPort);
    fields.pop3Server = account.POP3ServerAddress;
    fields.pop3Timeout = account.POP3ServerTimeout;
    fields.pop3Security = account.POP3Security;
    fields.pop3VerifyCert = account.POP3VerifyCert;
    fields.fromName = account.FromName;
    fields.fromAddress = account.FromAddress;
    fields.enableCR = account.EnableCR;
    fields.maxSendCount = std::to_string(account.MaxSendCount);
    fields.sendPause = std::to_string(account.SendPause);
    fields.quarantineMaxSize = std::to_string(account.QuarantineMaxSize);
    return fields;
}

// The defaults of a new account's fields: server ports 25 and 110, time-outs 1 minute.
AccountFields newAccountFields() {
    return fieldsOf(newAccountDefaults());
}

}  // namespace

std::string minutesLabel(int minutes) {
    return std::to_string(minutes) + " " +
           std::string(minutes == 1 ? texts::caption::kMinute : texts::caption::kMinutes);
}

OptionsDialogContext optionsContextOf(ManagementWindow& window) {
    Program& program = window.program();
    // The context holds references to the program and its state, and the model in turn keeps a
    // reference to the context, so the caller has to keep the returned object alive as long as the
    // model. The empty last member is the CA file, which selects the system store.
    return OptionsDialogContext{
        program.state(),
        [&program](const std::string& accountId) {
            RemoveAccountQuarantine(program.quarantineContext(), accountId);
            program.candidates().RemoveAccountCandidates(accountId, &program.candidateView());
        },
        [](bool on) { return setAutostart(on, currentProgramPath()); },
        {},
    };
}

OptionsDialogModel::OptionsDialogModel(OptionsDialogContext& context) : m_context(context) {}

void OptionsDialogModel::error(std::string_view text) {
    m_context.state.ui.showError(std::string(text), std::string(texts::caption::kError));
}

void OptionsDialogModel::information(std::string_view text) {
    m_context.state.ui.showInformation(std::string(text),
                                       std::string(texts::caption::kInformation));
}

void OptionsDialogModel::fill() {
    // The whole table is copied, free slots included, so that slot numbers in the working copy
    // match those of the live table when commitAccounts() merges them. A slot with an empty name
    // counts as free and gets no entry in the name list.
    m_work = m_context.state.accounts;
    m_removedIds.clear();
    m_names.clear();
    for (const TypeAccountRecord& account : m_work) {
        if (!account.Name.empty()) {
            m_names.push_back(account.Name);
        }
    }
    m_selected.reset();
    if (m_names.empty()) {
        clearFields();
    } else {
        m_selected = 0;
        showAccount();
    }

    const Options& options = m_context.state.options;
    const TypeOptionsRecord& general = options.general;
    // A stored value outside the four choices is pulled to the nearest one, for example 7 to 3 and
    // -1 to 0, and accept() then writes the clamped value back.
    m_general.listenAtStartUp = std::clamp(general.ListenAtStartUp, 0, 3);
    // Any stored language other than Russian is shown as English, and is saved as English on the
    // next accept().
    m_general.language = general.InterfaceLanguage == texts::names::kLanguageRussian ? 1 : 0;
    m_general.startWithWindows = general.StartWithWindows;
    m_general.minimizeAtStartup = general.MinimizeAtStartup;
    m_general.saveDebugInfo = general.SaveDebugInfo;
    m_general.searchCaseSensivity = general.SearchCaseSensivity;
    m_general.notShowConnectionError = general.NotShowConnectionError;
    m_general.enablePOP3Ext = general.EnablePOP3Ext;
    m_general.minimizeAtClose = general.MinimizeAtClose;
    m_general.defaultEMail = general.DefaultEMail;
    m_general.defaultNickName = general.DefaultNickName;

    const TypeQuickViewRecord& quickView = options.quickView;
    m_quickView.externalViewer = quickView.ExternalViewer;
    m_quickView.fileExtention = quickView.FileExtention;
    m_quickView.size1 = std::to_string(quickView.Size1);
    m_quickView.size2 = std::to_string(quickView.Size2);
    m_quickView.dontShowAtAll = quickView.DontShowAtAll;
    m_quickView.firstRows = std::to_string(quickView.FirstRows);
}

void OptionsDialogModel::clearFields() {
    m_fields = newAccountFields();
}

// The selection is a position in m_names, not a slot number, and the two differ once there are
// gaps. With slots 0 and 2 in use, position 1 is slot 2; an account then added goes into slot 1
// but gets position 2. The name links them, so m_names and the names in m_work must change
// together.
std::optional<int> OptionsDialogModel::selectedSlot() const {
    if (!m_selected) {
        return std::nullopt;
    }
    return findAccount(m_work, m_names.at(*m_selected));
}

// Points into the working table rather than at a copy, so a later takeFields() shows through it.
const TypeAccountRecord* OptionsDialogModel::selectedAccount() const {
    const auto slot = selectedSlot();
    return slot ? &m_work[static_cast<std::size_t>(*slot)] : nullptr;
}

void OptionsDialogModel::showAccount() {
    if (const TypeAccountRecord* account = selectedAccount()) {
        m_fields = fieldsOf(*account);
    } else {
        clearFields();
    }
}

void OptionsDialogModel::select(std::size_t index) {
    // Choosing the account that is already selected does nothing, so what has been typed stays in
    // the fields as it is. An index past the end is ignored as well.
    if (index >= m_names.size() || (m_selected && *m_selected == index)) {
        return;
    }
    // Must come before m_selected changes: takeFields() writes to whichever account is selected,
    // and would otherwise put the old account's fields into the new one. showAccount() then
    // overwrites the fields.
    takeFields();
    m_selected = index;
    showAccount();
}

void OptionsDialogModel::takeFields() {
    // Without a selection the fields hold only the defaults and belong to no account, so nothing
    // is written.
    const auto slot = selectedSlot();
    if (!slot) {
        return;
    }
    TypeAccountRecord& account = m_work[static_cast<std::size_t>(*slot)];
    // Numbers are normalized here but m_fields is left as typed; the stored value becomes visible
    // when the account is shown again.
    account.SMTPLocalPort = numberOr(m_fields.smtpLocalPort, 0);
    account.SMTPServerPort = numberOr(m_fields.smtpServerPort, 0);
    account.SMTPServerAddress = m_fields.smtpServer;
    account.SMTPServerTimeout = m_fields.smtpTimeout;
    account.SMTPSecurity = m_fields.smtpSecurity;
    account.SMTPVerifyCert = m_fields.smtpVerifyCert;
    account.POP3LocalPort = numberOr(m_fields.pop3LocalPort, 0);
    account.POP3ServerPort = numberOr(m_fields.pop3ServerPort, 0);
    account.POP3ServerAddress = m_fields.pop3Server;
    account.POP3ServerTimeout = m_fields.pop3Timeout;
    account.POP3Security = m_fields.pop3Security;
    account.POP3VerifyCert = m_fields.pop3VerifyCert;
    account.FromName = m_fields.fromName;
    account.FromAddress = m_fields.fromAddress;
    account.EnableCR = m_fields.enableCR;
    account.MaxSendCount = numberOr(m_fields.maxSendCount, kDefaultMaxSendCount);
    account.SendPause = numberOr(m_fields.sendPause, kDefaultSendPause);
    account.QuarantineMaxSize = numberOr(m_fields.quarantineMaxSize, kDefaultQuarantineMaxSize);
}

bool OptionsDialogModel::add(const std::string& name) {
    // Checked before anything is changed, so a refused name leaves the typed fields, the selection
    // and the working copy alone. A full table is reported as information, the other problems as
    // errors.
    if (std::string problem = checkNewAccountName(m_work, name); !problem.empty()) {
        if (problem == texts::msg::kNoMoreSlotsForAccounts) {
            information(problem);
        } else {
            error(problem);
        }
        return false;
    }
    // Saves what was typed for the previously selected account before the selection moves to the
    // new one.
    takeFields();
    // Dereferenced without a test because the name check above has already turned away a full
    // table.
    const int slot = *lowestFreeSlot(m_work);
    TypeAccountRecord& account = m_work[static_cast<std::size_t>(slot)];
    account = newAccountDefaults();
    account.Name = name;
    // Unique among the accounts of the working copy and those removed since the dialog
    // was filled, whose records are dropped by their AccountId on OK.
    do {
        account.AccountId = newAccountId(m_work, slot, m_context.state.random);
    } while (std::find(m_removedIds.begin(), m_removedIds.end(), account.AccountId) !=
             m_removedIds.end());
    // The name is appended, so the new account is last in the list whatever slot it took. It has
    // to be in m_names before the selection can point at it.
    m_names.push_back(name);
    m_selected = m_names.size() - 1;
    m_fields = newAccountFields();
    return true;
}

bool OptionsDialogModel::rename(const std::string& name) {
    const auto slot = selectedSlot();
    if (!slot) {
        return false;
    }
    if (name.empty()) {
        error(texts::msg::kAccountNameRequired);
        return false;
    }
    const auto holder = findAccount(m_work, name);
    // The account's own slot is let through, so confirming the dialog with the unchanged name
    // succeeds.
    if (holder && *holder != *slot) {
        error(texts::msg::kThisNameAlreadyExists);
        return false;
    }
    // Both copies of the name change together, because selectedSlot() finds the slot by looking up
    // the listed name in the working table. The other typed fields are untouched and still wait
    // for takeFields().
    m_work[static_cast<std::size_t>(*slot)].Name = name;
    m_names[*m_selected] = name;
    return true;
}

bool OptionsDialogModel::remove() {
    const auto slot = selectedSlot();
    if (!slot) {
        return false;
    }
    // Tested before the question, so nobody is asked to confirm a removal that would then be
    // refused.
    if (m_context.state.modes.current() != Mode::Stop) {
        m_context.state.ui.showMessage(MessageIcon::Warning,
                                       std::string(texts::msg::kCanDeleteAccountOnlyInStopMode),
                                       std::string(texts::caption::kWarning));
        return false;
    }
    if (!m_context.state.ui.askQuestion(std::string(texts::msg::kDoYouReallyWantToRemoveAccount),
                                        std::string(texts::caption::kConfirmation),
                                        QuestionButtons::OkCancel)) {
        return false;
    }
    TypeAccountRecord& account = m_work[static_cast<std::size_t>(*slot)];
    // The id is noted before the slot is cleared, since commitAccounts() needs it later to find
    // the account's records. An empty id identifies no account and is not noted.
    if (!account.AccountId.empty()) {
        m_removedIds.push_back(account.AccountId);
    }
    // The fields are deliberately not taken first: they belong to the account being removed, and
    // after this line there is no slot for them.
    clearAccountSlot(account);

    const std::size_t removed = *m_selected;
    m_names.erase(m_names.begin() + static_cast<std::ptrdiff_t>(removed));
    if (m_names.empty()) {
        m_selected.reset();
        clearFields();
    } else {
        // Selects the account that moved up into the freed position, or the new last one. Removing
        // position 0 of three selects 0 again; removing position 2 of three leaves two names, and
        // min(2, 1) selects 1.
        m_selected = std::min(removed, m_names.size() - 1);
        showAccount();
    }
    return true;
}

bool OptionsDialogModel::checkFromAddress() {
    // The qualification is needed: inside the class the plain name finds this method, which hides
    // the free function. The typed text is checked, not the stored one, so no takeFields() is
    // needed before.
    const std::string problem = kestrova::checkFromAddress(m_fields.fromAddress);
    if (!problem.empty()) {
        error(problem);
        return false;
    }
    return true;
}

// The return value is the state the box should show, not whether the call succeeded: false is also
// the normal answer to clearing it.
bool OptionsDialogModel::setEnableCR(bool on) {
    if (!on) {
        m_fields.enableCR = false;
        takeFields();
        return false;
    }
    if (!m_selected) {
        m_fields.enableCR = false;
        return false;
    }
    m_fields.enableCR = true;
    // CanChallenge() looks at the working record, so the typed fields have to reach it first;
    // otherwise an address or server just entered would not count. When the check fails, the
    // second takeFields() puts the cleared flag back into the record, while the other typed values
    // stay there.
    takeFields();
    if (!CanChallenge(*selectedAccount())) {
        m_fields.enableCR = false;
        takeFields();
        information(texts::msg::kFillOutgoingMailFieldsToEnableChallenges);
        return false;
    }
    return true;
}

SmtpAuthFields OptionsDialogModel::smtpAuth() const {
    SmtpAuthFields values;
    if (const TypeAccountRecord* account = selectedAccount()) {
        values.authenticate = account->SMTPAuthFlag;
        values.user = account->SMTPUserName;
        // The password is kept enciphered in the record, and the pass phrase comes from the live
        // options. setSmtpAuth() uses the same phrase, so the two calls match.
        values.password = DecipherPassword(account->SMTPUserPassword,
                                           effectivePassPhrase(m_context.state.options.platform));
    }
    return values;
}

void OptionsDialogModel::setSmtpAuth(const SmtpAuthFields& values) {
    const auto slot = selectedSlot();
    if (!slot) {
        return;
    }
    // Goes straight into the working record, past m_fields. takeFields() does not write these
    // three members, so a later call leaves them as set here.
    TypeAccountRecord& account = m_work[static_cast<std::size_t>(*slot)];
    account.SMTPAuthFlag = values.authenticate;
    account.SMTPUserName = values.user;
    // Trimming comes before the empty test, so a password of blanks only is stored as empty
    // instead of being enciphered.
    const std::string password = trimmedText(values.password);
    account.SMTPUserPassword =
        password.empty()
            ? std::string()
            : EncipherPassword(password, effectivePassPhrase(m_context.state.options.platform));
}

std::optional<SmtpSettings> OptionsDialogModel::connectionTestSettings() {
    const std::string host = trimmedText(m_fields.smtpServer);
    int port = 0;
    // The test uses the server and port as typed, without taking them into the account. An empty
    // port fails to parse here, unlike in takeFields(), where it is stored as 0.
    if (host.empty() || !parseWholeNumber(m_fields.smtpServerPort, port) || port <= 0) {
        error(texts::msg::kEnterValidServerNameAndPort);
        return std::nullopt;
    }
    SmtpSettings settings;
    settings.host = host;
    settings.port = port;
    settings.security = m_fields.smtpSecurity;
    settings.tls = TlsOptions{m_fields.smtpVerifyCert, m_context.tlsCaFile};
    // A time-out below 1 counts as one minute before the cap is applied, so 0 gives 60 seconds,
    // and 5 minutes is cut to 60 seconds as well. The template argument is needed because minutes
    // and seconds are different types.
    settings.timeout = std::min<std::chrono::milliseconds>(
        std::chrono::minutes(std::max(m_fields.smtpTimeout, 1)), kConnectionTestTimeout);
    // Authentication values are not among the typed fields, so they come from the working record,
    // including changes made by setSmtpAuth() that are not saved yet. Without a selected account
    // the test connects without authenticating.
    if (const TypeAccountRecord* account = selectedAccount(); account && account->SMTPAuthFlag) {
        settings.authenticate = true;
        settings.user = account->SMTPUserName;
        settings.password = DecipherPassword(account->SMTPUserPassword,
                                             effectivePassPhrase(m_context.state.options.platform));
    }
    return settings;
}

std::string OptionsDialogModel::runConnectionTest(const SmtpSettings& settings) {
    SmtpClient client(settings);
    // With authentication asked for, connect() covers that step too, so an ok result means that
    // both worked; the settings then decide which success text is returned.
    const SmtpResult result = client.connect();
    if (result.ok()) {
        client.quit();
        return std::string(settings.authenticate ? texts::msg::kConnectedAndAuthenticated
                                                 : texts::msg::kConnectedSuccessfully);
    }
    // The server was reached and spoke; only the authentication failed.
    if (result.step == SmtpStep::Auth &&
        (result.failure == SmtpFailure::Permanent || result.failure == SmtpFailure::Temporary ||
         result.failure == SmtpFailure::Local)) {
        return std::string(texts::msg::kConnectedNotAuthenticated);
    }
    // Every other failure ends here, including one at the authentication step whose kind is not
    // listed above.
    return std::string(texts::msg::kCantConnectError) + result.text;
}

void OptionsDialogModel::showConnectionTestResult(const std::string& result) {
    information(result);
}

OptionsDialogModel::Field OptionsDialogModel::accept() {
    // Only the selected account's address is checked, and before any change, so the dialog can
    // stay open with nothing saved. With no account selected there is no address to check.
    if (m_selected && !checkFromAddress()) {
        return Field::FromAddress;
    }
    takeFields();

    ProgramState& state = m_context.state;
    // The edits go into a copy, so that a failed save leaves the options in memory as they were,
    // apart from the autostart flag handled below.
    Options options = state.options;
    TypeOptionsRecord& general = options.general;
    general.ListenAtStartUp = m_general.listenAtStartUp;
    general.SaveDebugInfo = m_general.saveDebugInfo;
    // The desktop is asked only when the box differs from the stored value. Without a callback the
    // empty text counts as success and just the option changes.
    if (m_general.startWithWindows != general.StartWithWindows) {
        const std::string problem =
            m_context.setAutostart ? m_context.setAutostart(m_general.startWithWindows) : "";
        if (problem.empty()) {
            general.StartWithWindows = m_general.startWithWindows;
            // The desktop already starts the program (or no longer does): the memory
            // follows at once, whatever happens to the file below.
            state.options.general.StartWithWindows = general.StartWithWindows;
        } else {
            // The box goes back to the old value and the error is shown, but saving carries on
            // with the remaining options.
            m_general.startWithWindows = general.StartWithWindows;
            error(problem);
        }
    }
    general.MinimizeAtStartup = m_general.minimizeAtStartup;
    general.InterfaceLanguage = std::string(
        m_general.language == 1 ? texts::names::kLanguageRussian : texts::names::kLanguageEnglish);
    m_general.defaultEMail = trimmedText(m_general.defaultEMail);
    m_general.defaultNickName = trimmedText(m_general.defaultNickName);
    general.DefaultEMail = m_general.defaultEMail;
    general.DefaultNickName = m_general.defaultNickName;
    general.SearchCaseSensivity = m_general.searchCaseSensivity;
    general.NotShowConnectionError = m_general.notShowConnectionError;
    general.EnablePOP3Ext = m_general.enablePOP3Ext;
    general.MinimizeAtClose = m_general.minimizeAtClose;

    TypeQuickViewRecord& quickView = options.quickView;
    quickView.ExternalViewer = m_quickView.externalViewer;
    quickView.FileExtention = m_quickView.fileExtention.empty() ? std::string(kDefaultFileExtention)
                                                                : m_quickView.fileExtention;
    quickView.Size1 = numberOr(m_quickView.size1, kDefaultSize1);
    quickView.Size2 = numberOr(m_quickView.size2, kDefaultSize2);
    quickView.DontShowAtAll = m_quickView.dontShowAtAll;
    quickView.FirstRows = numberOr(m_quickView.firstRows, kDefaultFirstRows);
    // The fields are refreshed from the values about to be written, so an emptied size1 shows "10"
    // and an emptied firstRows "1000".
    m_quickView.fileExtention = quickView.FileExtention;
    m_quickView.size1 = std::to_string(quickView.Size1);
    m_quickView.size2 = std::to_string(quickView.Size2);
    m_quickView.firstRows = std::to_string(quickView.FirstRows);

    // On failure the account table is not touched and the removed ids are kept. The answer is
    // still None, because the other value is reserved for the address check.
    if (!SaveGeneralOptions(options, state.directory, state.ui)) {
        return Field::None;
    }
    // Only these two groups were edited, so only they are copied back into the live options.
    state.options.general = general;
    state.options.quickView = quickView;
    commitAccounts(true);
    return Field::None;
}

bool OptionsDialogModel::saveAccountsForImport() {
    // Needed because the fields of the selected account may hold edits that have not reached the
    // working copy.
    takeFields();
    return commitAccounts(false);
}

bool OptionsDialogModel::commitAccounts(bool checkChallenges) {
    ProgramState& state = m_context.state;
    for (int slot = 0; slot < kAccountSlotCount; ++slot) {
        const auto index = static_cast<std::size_t>(slot);
        TypeAccountRecord copy = m_work[index];
        // The flag is cleared only in the copy that goes to the program; the working record keeps
        // what was ticked. With checkChallenges false, the CanChallenge() test is skipped and the
        // flag passes unchanged.
        copy.EnableCR = copy.EnableCR && (!checkChallenges || CanChallenge(m_work, slot));
        // The send-now request belongs to the running program and may have changed since fill()
        // copied the table, so the live value wins over the one in the working copy.
        copy.SendNowRequest = state.accounts[index].SendNowRequest;
        // Slots without a difference are not assigned, so only accounts that were really edited
        // change in the live table.
        if (!(state.accounts[index] == copy)) {
            state.accounts[index] = std::move(copy);
        }
    }
    // The live table has already been updated at this point, and a failed save does not undo that.
    // The removed ids stay listed, so a later successful commit still drops their records.
    if (!SaveAccounts(state.accounts, state.directory, state.ui)) {
        // Records stay while the file still names the removed accounts.
        return false;
    }
    if (m_context.removeAccountRecords) {
        for (const std::string& id : m_removedIds) {
            // Records are found by AccountId alone: an id that an older file gave to a
            // remaining account too names that account's mail as well, which stays.
            const bool stillUsed =
                std::any_of(state.accounts.begin(), state.accounts.end(),
                            [&id](const TypeAccountRecord& account) {
                                // A free slot is recognized by its empty name, so an id left in
                                // such a slot does not keep the records.
                                return !account.Name.empty() && account.AccountId == id;
                            });
            if (!stillUsed) {
                m_context.removeAccountRecords(id);
            }
        }
    }
    // Cleared only after a successful save, so that a second commit, such as an import followed by
    // OK, does not drop the same records again.
    m_removedIds.clear();
    return true;
}

}  // namespace kestrova
