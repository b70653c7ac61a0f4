/*
 * Carries out the user's commands on the rows of the quarantine, candidate and deleted-message
 * tables: release, spam, block, add to known, create a rule, delete and view. Quarantine decisions
 * change the shared list and are flushed at once. Changes to candidates, keys, known addressees
 * and blocked senders go into the window's tables with an edited mark, and wait there for Save.
 * Row indexes do not outlive a question, because posted changes can move rows meanwhile; methods
 * that ask therefore keep the record number and look the row up again. List locks taken here are
 * released before a question or an error is shown.
 */
#include "management/message_actions.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include "core/texts.h"
#include "headers/email_address.h"
#include "lists/key_choice.h"
#include "lists/key_syntax.h"
#include "lists/trash.h"
#include "management/key_value_dialog_model.h"
#include "management/known_from_sender.h"
#include "management/list_dialog_model.h"
#include "management/management_window.h"
#include "platform/file_io.h"
#include "platform/user_interface.h"
#include "pop3/quarantine_store.h"
#include "smtp/program.h"

namespace kestrova {
namespace {

// These four values go into CandidateRow::CandState, each from the action that settled the
// candidate: addToKnown, createWelcomeRule, block and candidatesSpam.
constexpr int kCandidateAddedToKnown = 1;
constexpr int kCandidateRuleCreated = 2;
constexpr int kCandidateBlocked = 3;
constexpr int kCandidateSpam = 4;
// Values for RuleDialogValues::whereSearch. A welcome rule starts with the From choice and changes
// to all headers when the candidate has no From address.
constexpr int kRuleWhereFrom = 0;
constexpr int kRuleWhereAllHeaders = 2;

// Scans from the top and returns the first row whose field equals `value`, or nothing when the row
// has left the table. The index holds only until the table next changes, so look it up immediately
// before use.
template <typename Row, typename Key>
std::optional<std::size_t> indexOf(const ManagementTable<Row>& table, Key Row::*field,
                                   const Key& value) {
    const auto& rows = table.rows();
    const auto found =
        std::find_if(rows.begin(), rows.end(), [&](const Row& row) { return row.*field == value; });
    if (found == rows.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - rows.begin());
}

// The caller must hold the list lock, and may use the returned pointer only while holding it,
// since it points into the list's own records. A record that is no longer live is passed over even
// if its number matches.
AKarantinMsg* liveRecord(QuarantineList& list, std::int32_t recno) {
    for (AKarantinMsg& record : list.records()) {
        if (record.isLive() && record.Recno == recno) {
            return &record;
        }
    }
    return nullptr;
}

std::string normalEmail(std::string_view email) {
    return UpperAscii(TrimBlanks(email));
}

// The lines of `content` (CR LF or LF ends) in UTF-8, up to the first empty one when
// `headerOnly`, joined by LF.
std::string displayedLines(std::string_view content, bool headerOnly,
                           const std::string& legacyCodePage) {
    std::string text;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        // Without a final line feed, `next` becomes the content size and ends the loop after this
        // line. For "A\r\nB" the first pass has end 2 and next 3, the second has end and next 4,
        // and the result is "A\nB\n".
        const std::size_t next = end == std::string_view::npos ? content.size() : end + 1;
        if (end == std::string_view::npos) {
            end = content.size();
        }
        std::string_view line = content.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // Tested after the CR is cut off, so a blank line ending in CR LF also counts as the end
        // of the header. The body after it is neither converted nor copied.
        if (headerOnly && line.empty()) {
            break;
        }
        text += lineToUtf8(line, legacyCodePage);
        text += '\n';
        start = next;
    }
    return text;
}

}  // namespace

// Accepts a name only if it is a single path component, because callers append it to a folder and
// then read or delete the result. An empty name or "." would mean the folder itself. Two dots are
// refused anywhere in the name, so "a..b.eml" fails while "a.b.eml" passes.
bool isPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos && name.find("..") == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// Only a reference is kept, so the window must outlive this object.
MessageActions::MessageActions(ManagementWindow& window) : m_window(window) {}

void MessageActions::notSpam() {
    changeQuarantineRows(m_window.tables().quarantine.rowsToActOn(), true);
}

void MessageActions::spam() {
    changeQuarantineRows(m_window.tables().quarantine.rowsToActOn(m_singleRow), false);
}

// Takes table indexes, finds each record through the row's Recno, changes the record and copies
// the outcome back into the row. `release` true sets the messages to be delivered; false sends
// them through the deletion decision. Indexes must be current when passed in. A row whose record
// is no longer live is skipped without a message.
void MessageActions::changeQuarantineRows(const std::vector<std::size_t>& indexes, bool release) {
    Program& program = m_window.program();
    KarantinListTable& table = m_window.tables().quarantine;
    QuarantineList& list = program.quarantine();
    const Options& options = program.options();
    bool changed = false;
    try {
        // One lock spans the whole loop because `record` points into the list. It ends with the
        // try block, so neither the error message nor the flush below runs under it.
        const auto held = list.lock();
        for (const std::size_t index : indexes) {
            table.setCurrentRow(index);
            QuarantineViewRow row = table.row(index);
            AKarantinMsg* record = liveRecord(list, row.Recno);
            if (record == nullptr) {
                continue;
            }
            if (release) {
                SetQuarantineState(list, *record, quarantine_state::kWillBeDelivered);
            } else if (record->MsgState == quarantine_state::kWillBeDeleted) {
                // A record already due for deletion keeps that state and does not go through the
                // safe-delete decision again, so the row's lifetime and deletion date stay as they
                // are.
                SetQuarantineState(list, *record, quarantine_state::kWillBeDeleted);
            } else if (ApplySafeDeleteDecision(list, *record, options) ==
                       quarantine_state::kMarkedToBeDeleted) {
                // The decision gave the record a lifetime, so the row needs it and the date that
                // follows from it: a KarantinDate of 100 with a lifetime of 7 gives 107.
                row.KarantinLifeTime = record->KarantinLifeTime;
                row.WillBeDeletedDate = row.KarantinDate + record->KarantinLifeTime;
            }
            // Read back from the record rather than assumed, since the safe-delete decision may
            // have settled on one of several states.
            row.MsgState = record->MsgState;
            row.MsgStateText = std::string(QuarantineStateText(record->MsgState));
            table.update(index, std::move(row));
            changed = true;
        }
    } catch (const std::exception& error) {
        m_window.ui().showError(error.what());
    }
    // Also reached after an exception: rows handled before the error have already changed the
    // shared list and still have to be written.
    if (changed) {
        FlushQuarantine(list, program.state().directory, m_window.ui());
    }
}

// Changes a copy of the row and puts it back with its changed flag set. Only the table is written
// here, not the candidate list. `index` must be valid at the time of the call.
void MessageActions::setCandidateState(std::size_t index, int state) {
    CandTable& table = m_window.tables().candidates;
    CandidateRow row = table.row(index);
    row.CandState = state;
    row.CandFlagChanged = true;
    {
        // The lock covers just the table write and is gone before markEdited, which calls out to
        // the commands listener.
        const auto held = m_window.program().candidates().lock();
        table.update(index, std::move(row));
    }
    m_window.markEdited(EditedMark::Candidates);
}

// No question opens during the loop, so the indexes are used directly instead of being looked up
// again by CandRecno as block() does.
void MessageActions::candidatesSpam() {
    CandTable& table = m_window.tables().candidates;
    for (const std::size_t index : table.rowsToActOn(m_singleRow)) {
        table.setCurrentRow(index);
        setCandidateState(index, kCandidateSpam);
    }
}

// Returns the sender text as the row holds it, which callers split or trim themselves. Pages
// without senders give an empty text; `index` must be a valid row of the given page.
std::string MessageActions::senderOf(ManagementPage page, std::size_t index) const {
    const ManagementTables& tables = m_window.tables();
    switch (page) {
        case ManagementPage::Quarantine:
            return tables.quarantine.row(index).KarantinFrom;
        case ManagementPage::Candidates:
            return tables.candidates.row(index).CandFromEMail;
        case ManagementPage::Deleted:
            return tables.deleted.row(index).FromField;
        default:
            return {};
    }
}

// Runs in two passes: first it collects a key for each chosen row, then it asks about each sender
// in turn. Declining one sender moves on to the next, while an exception ends the run and leaves
// earlier blocks in place. On the deleted page only the block list is affected; the message rows
// keep their state.
void MessageActions::block(ManagementPage page, BlockTarget target) {
    ManagementTables& tables = m_window.tables();
    UserInterface& ui = m_window.ui();
    // Rows are found again by their own key after each question: while a question is
    // open, changes posted by the sessions may move or remove rows.
    std::vector<std::size_t> indexes;
    switch (page) {
        case ManagementPage::Quarantine:
            indexes = tables.quarantine.rowsToActOn();
            break;
        case ManagementPage::Candidates:
            indexes = tables.candidates.rowsToActOn();
            break;
        case ManagementPage::Deleted:
            indexes = tables.deleted.rowsToActOn();
            break;
        default:
            return;
    }
    std::vector<std::int32_t> keys;
    for (const std::size_t index : indexes) {
        // Quarantine and candidate rows are keyed by record number. A deleted message uses its
        // table index as key, so that table must keep its order until the loop is done.
        keys.push_back(page == ManagementPage::Quarantine   ? tables.quarantine.row(index).Recno
                       : page == ManagementPage::Candidates ? tables.candidates.row(index).CandRecno
                                                            : static_cast<std::int32_t>(index));
    }
    try {
        for (const std::int32_t key : keys) {
            std::optional<std::size_t> index;
            if (page == ManagementPage::Quarantine) {
                index = indexOf(tables.quarantine, &QuarantineViewRow::Recno, key);
            } else if (page == ManagementPage::Candidates) {
                index = indexOf(tables.candidates, &CandidateRow::CandRecno, key);
            } else {
                index = static_cast<std::size_t>(key);
            }
            if (!index) {
                continue;
            }
            const SenderBlock block = BlockSenderByUser(
                tables.blockList, m_window.program().blockList(), ui, senderOf(page, *index),
                target, QuestionButtons::YesNo, todayDayNumber());
            // Checked separately from `confirmed`, so that an edit to the block table is marked
            // for Save whatever the answer was.
            if (block.tableChanged) {
                m_window.markEdited(EditedMark::Block);
            }
            if (!block.confirmed) {
                continue;
            }
            if (page == ManagementPage::Quarantine) {
                // The index from before the question may be stale. If the row has gone meanwhile,
                // the sender stays blocked and only the row's state change is dropped.
                index = indexOf(tables.quarantine, &QuarantineViewRow::Recno, key);
                if (index) {
                    changeQuarantineRows({*index}, false);
                }
            } else if (page == ManagementPage::Candidates) {
                index = indexOf(tables.candidates, &CandidateRow::CandRecno, key);
                if (index) {
                    tables.candidates.setCurrentRow(*index);
                    setCandidateState(*index, kCandidateBlocked);
                }
            }
        }
    } catch (const std::exception& error) {
        ui.showError(error.what());
    }
}

// Looks in the shared list first and then in the table, comparing trimmed, upper-cased addresses.
bool MessageActions::isKnownAddress(const std::string& email) const {
    const std::string wanted = normalEmail(email);
    KnownList& list = m_window.program().known();
    {
        const auto held = list.lock();
        for (const AFriend& known : list.friends()) {
            if (normalEmail(known.FriendEMail) == wanted) {
                return true;
            }
        }
    }
    // The table also holds addressees added here and not yet saved.
    const auto& rows = m_window.tables().known.rows();
    return std::any_of(rows.begin(), rows.end(), [&wanted](const FriendRow& row) {
        return normalEmail(row.FriendEMail) == wanted;
    });
}

// Everything that can stop the action (no current row, empty sender, refusal, address already
// known) is settled before the first table is written. Then come the new key, if one was made, the
// addressee that uses it, and finally the state of the rows the sender came from.
void MessageActions::addToKnown(ManagementPage page) {
    ManagementTables& tables = m_window.tables();
    std::optional<std::size_t> index;
    std::string_view comment;
    switch (page) {
        case ManagementPage::Quarantine:
            index = tables.quarantine.currentRow();
            comment = texts::stored::kKnownCommentFromQuarantine;
            break;
        case ManagementPage::Candidates:
            index = tables.candidates.currentRow();
            comment = texts::stored::kKnownCommentFromCandidates;
            break;
        case ManagementPage::Deleted:
            index = tables.deleted.currentRow();
            comment = texts::stored::kKnownCommentFromDeleted;
            break;
        default:
            return;
    }
    if (!index) {
        return;
    }
    UserInterface& ui = m_window.ui();
    Program& program = m_window.program();
    // Kept as a copy because the row can move or vanish during the dialogs; it is also compared
    // with the other quarantine rows at the end.
    const std::string sender = senderOf(page, *index);
    // The row's own key, to find it again after the dialogs.
    const std::int32_t recno =
        page == ManagementPage::Quarantine
            ? tables.quarantine.row(*index).Recno
            : (page == ManagementPage::Candidates ? tables.candidates.row(*index).CandRecno : 0);
    if (TrimBlanks(sender).empty()) {
        ui.showError(std::string(texts::msg::kCantAddToKnownFromEmpty),
                     std::string(texts::caption::kError));
        return;
    }
    if (!ui.askQuestion(std::string(texts::msg::kAddToKnownQuestionStart) + sender +
                            std::string(texts::msg::kAddToKnownQuestionEnd),
                        std::string(texts::caption::kConfirmation), QuestionButtons::OkCancel)) {
        return;
    }
    // Only the address part is compared, so the same address under another display name still
    // counts as already known.
    if (isKnownAddress(SplitSenderText(sender).email)) {
        ui.showInformation(std::string(texts::msg::kAddresseeAlreadyAddedToKnown),
                           std::string(texts::caption::kInformation));
        return;
    }
    const KeyChoiceAnswer answer =
        AskKeyForNewKnownOnUiThread(program.keys(), sender, program.options(), ui);

    DialogContext context = dialogContextOf(m_window);
    KeyStore store;
    // Key states come from the window's table rather than the shared list, so keys added but not
    // yet saved are found too. Both callbacks capture locals by reference and must not be used
    // after this method returns.
    store.stateOf = [&tables](std::string_view name) {
        for (const KeyRow& row : tables.keys.rows()) {
            if (row.PostBoxName == name) {
                return row.State;
            }
        }
        return kKeyNotFound;
    };
    store.newUniqueName = [&context] { return newUniqueKeyNameForDialog(context); };
    const KnownFromSender built =
        BuildKnownFromSender(sender, answer, program.options(), store, context.today, comment);

    if (built.newKey) {
        {
            const auto held = program.keys().lock();
            tables.keys.insert(keyRowOf(*built.newKey));
        }
        m_window.markEdited(EditedMark::Keys);
    }
    FriendRow row;
    const AFriend& known = built.addressee;
    row.FriendName = known.FriendName;
    row.FriendEMail = known.FriendEMail;
    row.HisKeyType = known.HisKeyType;
    row.WherePutHisKey = known.WherePutHisKey;
    row.HisKeyForMe = known.HisKeyForMe;
    row.MyKeyForHim = known.MyKeyForHim;
    row.FriendComment = known.FriendComment;
    // Takes at most the first kKeyLength characters; an empty key text simply gives an empty
    // default.
    row.MyKeyForHimDefault = known.MyKeyForHim.substr(0, kKeyLength);
    if (!known.MyKeyForHim.empty()) {
        row.MyKeyForHimState = built.myKeyState;
    }
    {
        const auto held = program.known().lock();
        tables.known.insert(std::move(row));
    }
    m_window.markEdited(EditedMark::Known);

    if (page == ManagementPage::Quarantine) {
        std::vector<std::size_t> same;
        const auto& rows = tables.quarantine.rows();
        for (std::size_t other = 0; other < rows.size(); ++other) {
            if (rows[other].KarantinFrom == sender) {
                same.push_back(other);
            }
        }
        // changeQuarantineRows makes each row it handles the current one, so the user's row is
        // found beforehand and set again afterwards.
        const auto current = indexOf(tables.quarantine, &QuarantineViewRow::Recno, recno);
        changeQuarantineRows(same, true);
        tables.quarantine.setCurrentRow(current);
    } else if (page == ManagementPage::Candidates) {
        if (const auto current = indexOf(tables.candidates, &CandidateRow::CandRecno, recno)) {
            setCandidateState(*current, kCandidateAddedToKnown);
        }
    }
}

// Gives the starting values for the rule dialog, or nothing when the page has no current row or is
// neither the candidates nor the deleted page.
std::optional<RuleDialogValues> MessageActions::welcomeRuleValues(ManagementPage page) const {
    const ManagementTables& tables = m_window.tables();
    RuleDialogValues values;
    values.whereSearch = kRuleWhereFrom;
    values.caseSensitive = false;
    values.enabled = true;
    values.spoiled = false;
    if (page == ManagementPage::Candidates) {
        const CandidateRow* row = tables.candidates.currentRecord();
        if (row == nullptr) {
            return std::nullopt;
        }
        values.ruleName = row->CandFromEMail;
        // With no From address the rule falls back to the candidate's sender address. A search in
        // From could not be expected to find that, so whereSearch goes from 0 to 2.
        if (values.ruleName.empty()) {
            values.ruleName = row->CandSenderEMail;
            values.whereSearch = kRuleWhereAllHeaders;
        }
    } else if (page == ManagementPage::Deleted) {
        const TrashEntry* row = tables.deleted.currentRecord();
        if (row == nullptr) {
            return std::nullopt;
        }
        values.ruleName = row->FromField;
    } else {
        return std::nullopt;
    }
    // The rule's name keeps the full sender text, while the text to search for is just the address
    // taken from it.
    values.signalString = std::string(TrimBlanks(ExtractEmailAddress(values.ruleName)));
    return values;
}

void MessageActions::createWelcomeRule(ManagementPage page, const RuleDialogOpener& openDialog) {
    const std::optional<RuleDialogValues> values = welcomeRuleValues(page);
    if (!values) {
        return;
    }
    CandTable& candidates = m_window.tables().candidates;
    // currentRecord() cannot be null here: for the candidates page, welcomeRuleValues returned
    // values only because a current record exists. The number is read before the dialog opens, as
    // the current row may be another one afterwards.
    const std::int32_t recno =
        page == ManagementPage::Candidates ? candidates.currentRecord()->CandRecno : 0;
    // The dialog call stands first so that it also runs for the deleted page. A cancelled dialog
    // leaves the candidate's state alone.
    if (!openDialog(*values) || page != ManagementPage::Candidates) {
        return;
    }
    if (const auto index = indexOf(candidates, &CandidateRow::CandRecno, recno)) {
        setCandidateState(*index, kCandidateRuleCreated);
    }
}

void MessageActions::startSendingChallenges() {
    m_window.program().sendChallengesNow();
}

void MessageActions::clearDeleted() {
    if (!m_window.ui().askQuestion(std::string(texts::msg::kDoYouReallyWantToClearDeletedMessages),
                                   std::string(texts::caption::kConfirmation),
                                   QuestionButtons::OkCancel)) {
        return;
    }
    EmptyTrash(m_window.program().state().directory);
    m_window.refreshDeleted();
}

// Removes the files of the chosen rows without asking. The table is refreshed only after the loop,
// because a refresh refills the table that the indexes refer to.
void MessageActions::deleteDeleted() {
    ViewDeletedTable& table = m_window.tables().deleted;
    const std::filesystem::path trash = m_window.program().state().directory.trash();
    for (const std::size_t index : table.rowsToActOn()) {
        const std::string& name = table.row(index).FileName;
        if (isPlainFileName(name)) {
            // A failed removal does not stop the others. The refresh reads the folder again, so a
            // file that is still there shows up in the table again.
            std::error_code ignored;
            std::filesystem::remove(trash / name, ignored);
        }
    }
    m_window.refreshDeleted();
}

// Returns nothing when the page has no current message, the file name is not a plain one, or the
// file cannot be read, for example because it has been removed since the table was filled.
std::optional<StoredMessage> MessageActions::storedMessage(ManagementPage page) const {
    const ManagementTables& tables = m_window.tables();
    const DataDirectory& dir = m_window.program().state().directory;
    std::string name;
    std::filesystem::path folder;
    if (page == ManagementPage::Quarantine && tables.quarantine.currentRecord() != nullptr) {
        name = tables.quarantine.currentRecord()->FileName;
        folder = dir.quarantine();
    } else if (page == ManagementPage::Deleted && tables.deleted.currentRecord() != nullptr) {
        name = tables.deleted.currentRecord()->FileName;
        folder = dir.trash();
    } else {
        return std::nullopt;
    }
    if (!isPlainFileName(name)) {
        return std::nullopt;
    }
    StoredMessage message;
    message.file = folder / name;
    const std::optional<std::string> content = readWholeFile(message.file);
    if (!content) {
        return std::nullopt;
    }
    // A quarantined message is shown up to the end of its header, a deleted one in full.
    message.text = displayedLines(*content, page == ManagementPage::Quarantine,
                                  m_window.program().options().platform.LegacyCodePage);
    message.title = std::string(texts::caption::kMessageHeaderTitle) +
                    std::string(texts::caption::kMessageHeaderTitleOpen) +
                    std::string(texts::caption::kMessageHeaderTitleFile) + name +
                    std::string(texts::caption::kMessageHeaderTitleClose);
    return message;
}

}  // namespace kestrova
