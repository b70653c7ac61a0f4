#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/accounts.h"
#include "core/modes.h"
#include "core/options.h"
#include "platform/smtp_client.h"

namespace kestrova {

class ManagementWindow;
struct ProgramState;

// What the options dialog acts on. Everything referenced outlives the dialog.
struct OptionsDialogContext {
    // The option records, the account table, the data directory, the mode state, the
    // bridge for messages and questions and the random source for new AccountIds.
    ProgramState& state;
    // Drops the quarantine records and the candidates of the account with this AccountId.
    std::function<void(const std::string& accountId)> removeAccountRecords;
    // Starts the program with the desktop (true) or no longer (false); the error's text,
    // empty on success.
    std::function<std::string(bool on)> setAutostart;
    // Trusted certificates for "Test connection" instead of the system store; empty: the
    // system store.
    std::string tlsCaFile;
};

// The context of the dialog opened from `window`: the running program's state, its
// quarantine and candidates, and the desktop's autostart entry for this program.
OptionsDialogContext optionsContextOf(ManagementWindow& window);

// The "Proxy Accounts" tab's fields of the selected account, as typed. Numbers are texts
// ("" for a port of 0); time-outs are minutes and may exceed the slider's 1..5 when the
// stored value does (the dialog keeps such a value until its slider is moved).
struct AccountFields {
    std::string smtpLocalPort;
    std::string smtpServerPort;
    std::string smtpServer;
    int smtpTimeout = 1;
    UpstreamSecurity smtpSecurity = UpstreamSecurity::None;
    bool smtpVerifyCert = true;
    std::string pop3LocalPort;
    std::string pop3ServerPort;
    std::string pop3Server;
    int pop3Timeout = 1;
    UpstreamSecurity pop3Security = UpstreamSecurity::None;
    bool pop3VerifyCert = true;
    std::string fromName;
    std::string fromAddress;
    bool enableCR = false;
    std::string maxSendCount;
    std::string sendPause;
    std::string quarantineMaxSize;

    bool operator==(const AccountFields&) const = default;
};

// The "General" tab.
struct GeneralFields {
    int listenAtStartUp = 1;  // 0 On Duty, 1 Ask me, 2 Sleep, 3 Stop
    int language = 0;         // 0 English, 1 Russian
    bool startWithWindows = false;
    bool minimizeAtStartup = false;
    bool saveDebugInfo = false;
    bool searchCaseSensivity = false;
    bool notShowConnectionError = false;
    bool enablePOP3Ext = false;
    bool minimizeAtClose = false;
    std::string defaultEMail;
    std::string defaultNickName;
};

// The "Quick View" tab; the numbers as typed.
struct QuickViewFields {
    bool externalViewer = false;
    std::string fileExtention;
    std::string size1;
    std::string size2;
    bool dontShowAtAll = false;
    std::string firstRows;
};

// The SMTP authentication dialog's values; the password deciphered.
struct SmtpAuthFields {
    bool authenticate = false;
    std::string user;
    std::string password;
};

// The options dialog without widgets: a working copy of the ten account slots and of the
// General and Quick View values. Nothing reaches the program before accept(): removed
// accounts, with their quarantine records and candidates, are dropped only then, so
// "Cancel" leaves everything as it was. Used on the user-interface thread only.
class OptionsDialogModel {
  public:
    static constexpr std::size_t kPortLength = 5;
    static constexpr std::size_t kServerLength = 100;
    static constexpr std::size_t kCountLength = 3;  // MaxSendCount, SendPause, QuarantineMaxSize
    static constexpr std::size_t kNameLength = 100;
    static constexpr std::size_t kSizeLength = 6;  // Size1, Size2
    static constexpr std::size_t kRowsLength = 5;
    static constexpr std::size_t kExtensionLength = 4;
    static constexpr int kSliderMinutesMin = 1;
    static constexpr int kSliderMinutesMax = 5;

    // The field a failed check puts the cursor into.
    enum class Field { None, FromAddress };

    explicit OptionsDialogModel(OptionsDialogContext& context);

    // Copies the account table and the options into the working copy and the fields,
    // selects the first account (if any) and forgets every earlier change.
    void fill();

    // --- the account list
    const std::vector<std::string>& accountNames() const { return m_names; }
    std::optional<std::size_t> selected() const { return m_selected; }
    // Takes the fields into the selected account, then shows the account at `index`.
    void select(std::size_t index);
    // The account fields are enabled only while an account is selected.
    bool accountSelected() const { return m_selected.has_value(); }
    AccountFields& fields() { return m_fields; }
    // Writes the fields into the selected account of the working copy (an empty port is
    // 0, empty MaxSendCount 999, QuarantineMaxSize 100, SendPause 1).
    void takeFields();
    // The working copy's slot of the selected account; null without a selection.
    const TypeAccountRecord* selectedAccount() const;
    const AccountTable& workingCopy() const { return m_work; }

    // "Add" with the name typed into the name dialog. Refused with "Account name
    // required", "This name already exists" (exact comparison) or "No more slots for
    // accounts" (shown); otherwise the account takes the lowest free slot with the
    // defaults and an AccountId no other account has, and is selected. True when added.
    bool add(const std::string& name);
    // "Rename": refused with "Account name required" or "This name already exists" when
    // another account has the name. True when renamed.
    bool rename(const std::string& name);
    // "Remove" with its mode check and question. The slot is cleared in the working copy;
    // the account's quarantine records and candidates are dropped on accept(). True when
    // removed.
    bool remove();

    // Leaving "From Address": "Bad format of From Address" (shown) when it fails.
    bool checkFromAddress();
    // The user ticked (true) or cleared "Enable "Challenge/Response" system". Ticking
    // without a selected account, or for an account that cannot send challenges, clears
    // the box again (with the information text in the second case). Answers the box's
    // state.
    bool setEnableCR(bool on);

    // The SMTP authentication dialog's values of the selected account, and storing them
    // (the password trimmed and enciphered; an empty one stays empty).
    SmtpAuthFields smtpAuth() const;
    void setSmtpAuth(const SmtpAuthFields& values);

    // "Test connection": the settings to connect with, or nullopt after "You should enter
    // valid server name and server port!" was shown.
    std::optional<SmtpSettings> connectionTestSettings();
    // Connects, authenticates when the settings ask for it and disconnects; the result's
    // text ("Connected successfully!", ..., "Can't connect. Error: " + the error). Any
    // thread; touches no model.
    static std::string runConnectionTest(const SmtpSettings& settings);
    // Shows a result of runConnectionTest() in an information box.
    void showConnectionTestResult(const std::string& result);

    GeneralFields& general() { return m_general; }
    QuickViewFields& quickView() { return m_quickView; }

    // "OK": checks the From Address (Field::FromAddress, nothing saved), takes the fields,
    // turns the autostart entry on or off when the box changed (a failure shows its text
    // and keeps the old value), writes Kestrova.ini (the fields show the values written,
    // empty numbers as their defaults), and only when that worked copies the working copy
    // into the account table (EnableCR only where CanChallenge holds), saves Accounts.ini
    // and drops the quarantine records and candidates of the removed accounts. The dialog
    // closes unless the answer is Field::FromAddress.
    Field accept();

    // "Import...": takes the fields and copies the working copy into the account table as
    // accept() does, but with every EnableCR as it stands, then saves Accounts.ini; the
    // quarantine records and candidates of removed accounts go once the file no longer
    // names them. The options are not written. False when saving failed (shown).
    bool saveAccountsForImport();

  private:
    // Copies the working copy into the account table (EnableCR only where CanChallenge
    // holds when `checkChallenges`), saves Accounts.ini and then drops the records of the
    // removed accounts. False when saving failed.
    bool commitAccounts(bool checkChallenges);
    void showAccount();
    void clearFields();
    void error(std::string_view text);
    void information(std::string_view text);
    std::optional<int> selectedSlot() const;

    OptionsDialogContext& m_context;
    AccountTable m_work;
    std::vector<std::string> m_names;
    std::optional<std::size_t> m_selected;
    AccountFields m_fields;
    GeneralFields m_general;
    QuickViewFields m_quickView;
    // AccountIds of the accounts removed since fill().
    std::vector<std::string> m_removedIds;
};

// The slider label: n + " minute" for 1, n + " minutes" otherwise.
std::string minutesLabel(int minutes);

}  // namespace kestrova
