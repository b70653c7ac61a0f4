#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "management/management_page.h"
#include "management/management_tables.h"
#include "management/rule_dialog_model.h"

namespace kestrova {

class ManagementWindow;

// A stored message to show: the window's title, the text (the header of a quarantined
// message, the whole trash copy) and the file for the desktop's mail client.
struct StoredMessage {
    std::string title;
    std::string text;
    std::filesystem::path file;
};

// What the buttons and menus of the quarantine, candidates and deleted-messages pages do
// to the management window's tables. Quarantine changes reach the shared quarantine at
// once (under its lock) and quarantine.dat is written after each action; the candidates,
// keys, known and block tables are only marked edited until Save. Rows are walked over
// the selection in the page's order, or the current row when nothing is selected; an
// error ends the walk after an error box. User-interface thread only.
class MessageActions {
  public:
    explicit MessageActions(ManagementWindow& window);

    // While set, "Spam" acts on the current row only, whatever is selected.
    void setSingleRow(bool on) { m_singleRow = on; }
    bool singleRow() const { return m_singleRow; }

    // Quarantine "NOT Spam": the rows' records go to '3'.
    void notSpam();
    // Quarantine "Spam" (and the Delete key of its grid): 'D' becomes '4', '4' stays,
    // any other state 'D' for SafeDeleteDays while safe delete is on, else '4'.
    void spam();
    // Candidates "Spam": CandState 4.
    void candidatesSpam();

    using BlockTarget = kestrova::BlockTarget;
    // Blocks the sender address, or its domain from "@", of each row after a Yes/No
    // question, then the page's follow-up: the quarantine row is condemned, the candidate
    // gets CandState 3. A row without an address (or without "@" for a domain) is passed
    // over without a word.
    void block(ManagementPage page, BlockTarget target);

    // "Add to Known" on the page's current row: the sender becomes a known addressee in
    // the known table (with a new key in the keys table when one is made). An address the
    // known list or table already has is refused before the key dialog. Then the
    // quarantine releases every record with exactly the same From text, or the candidate
    // gets CandState 1.
    void addToKnown(ManagementPage page);

    // Opens the rule dialog in create mode with the values; true when it ended with OK.
    using RuleDialogOpener = std::function<bool(const RuleDialogValues&)>;
    // "Create "Welcome" rule" from the current candidate (CandState 2 on OK) or deleted row.
    void createWelcomeRule(ManagementPage page, const RuleDialogOpener& openDialog);
    // The values the rule dialog starts from for the page's current row; nullopt
    // without one.
    std::optional<RuleDialogValues> welcomeRuleValues(ManagementPage page) const;

    // Every account's send-now request.
    void startSendingChallenges();

    // Deleted page: "Clear" empties the trash after an OK/Cancel question; Delete removes
    // the selected copies (or the current one) without asking. Both read the folder anew.
    void clearDeleted();
    void deleteDeleted();

    // The stored message of the page's current row: the quarantined message's header
    // lines up to the first empty line, or the whole trash copy. nullopt without a row,
    // with a file name that leaves its folder, or when the file cannot be read.
    std::optional<StoredMessage> storedMessage(ManagementPage page) const;

  private:
    // Sets the state of the quarantine rows at `indexes`: `release` '3', else the
    // condemning decision. One lock, one flush.
    void changeQuarantineRows(const std::vector<std::size_t>& indexes, bool release);
    void setCandidateState(std::size_t index, int state);
    std::string senderOf(ManagementPage page, std::size_t index) const;
    // True when a known addressee of the list or the table has `email` (trimmed, case
    // aside).
    bool isKnownAddress(const std::string& email) const;

    ManagementWindow& m_window;
    bool m_singleRow = false;
};

// False for a file name that is empty, names a folder part or leads out of its folder.
bool isPlainFileName(std::string_view name);

}  // namespace kestrova
