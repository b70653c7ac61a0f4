/*
 * Connects the pages of the management window to the program's shared lists, options and logs.
 * Pages work on table copies: fillTables loads them, edits change only the table and set a mark,
 * and save takes marked tables back into the lists and writes them, while undo refills them from
 * the lists. Changes made by sessions reach the tables through subscriptions whose callbacks post
 * a task. Two pieces of state steer the commands: the name of the current list, set by openPage
 * and listViewFocus, and the focus-lost flag. Most actions end by telling the commands listener,
 * which can then ask commands() for the new state.
 */
#include "management/management_window.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/option_files.h"
#include "core/texts.h"
#include "lists/block_list_operations.h"
#include "lists/keys_file.h"
#include "lists/known_file.h"
#include "lists/trash.h"
#include "lists/welcome_file.h"
#include "management/message_actions.h"
#include "platform/day_number.h"
#include "platform/user_interface.h"
#include "smtp/program.h"

namespace kestrova {
namespace {

// The enumerator's value is used directly as an index into the page filters, so the values must
// run from zero without gaps and stay below the size of that container. The lookup goes through
// at(), which throws for an index out of range.
std::size_t pageIndex(ManagementPage page) {
    return static_cast<std::size_t>(page);
}

// Outgoing has slot 1; everything else, None included, shares slot 0 with the incoming log.
std::size_t logIndex(SearchResultLine::Log log) {
    return log == SearchResultLine::Log::Outgoing ? 1 : 0;
}

}  // namespace

// The change subscriptions and the token that posted tasks check, so that a task
// arriving after the window is gone does nothing.
struct ManagementWindow::Subscriptions {
    // The only lasting strong reference to the token. Posted tasks hold weak references, so
    // resetting this one makes their lock() fail. It owns a pointer to the window, not the window
    // itself, and so cannot prolong the window's life.
    std::shared_ptr<ManagementWindow*> alive;
    BlockList::Subscription blockList;
    QuarantineView::Subscription quarantineView;
    KeyList::AppendListeners::Subscription keys;
    KnownList::AppendListeners::Subscription known;
};

// Subscribes to the four sources whose contents sessions can change. Each callback captures `this`
// only to reach m_post, which is valid because the subscription ends before the window does. The
// posted task must not use `this`: it captures the weak token and a copy of the change, and finds
// the window through the token. The tasks touch the tables without a lock of their own, so the
// poster has to run them on the window's thread.
ManagementWindow::ManagementWindow(Program& program, UserInterface& ui, Poster post)
    : m_program(program),
      m_ui(ui),
      m_post(std::move(post)),
      m_subscriptions(std::make_unique<Subscriptions>()) {
    m_subscriptions->alive = std::make_shared<ManagementWindow*>(this);
    const std::weak_ptr<ManagementWindow*> token = m_subscriptions->alive;
    // Called under the list's lock on the session's thread: copy the change and post it.
    m_subscriptions->blockList =
        m_program.blockList().subscribe([this, token](const BlockListChange& change) {
            m_post([token, change] {
                if (const auto window = token.lock()) {
                    ManagementWindow& self = **window;
                    // A replaced list cannot be mirrored row by row, so the table is filled anew
                    // from the list; the other kinds go to ApplyBlockListChange, which works from
                    // the copied change alone.
                    if (change.kind == BlockListChange::Kind::Replaced) {
                        ShowBlockList(self.m_tables.blockList, self.m_program.blockList());
                    } else {
                        ApplyBlockListChange(self.m_tables.blockList, change);
                    }
                    // Deliberately not commandsChanged(): that would clear the focus-lost flag,
                    // and a change from a session would then enable Save and Undo while no list
                    // has the focus.
                    self.tellCommandsListener();
                }
            });
        });
    m_subscriptions->quarantineView =
        m_program.quarantineView().subscribe([this, token](const QuarantineViewChange& change) {
            m_post([token, change] {
                if (const auto window = token.lock()) {
                    applyQuarantineViewChange((*window)->m_tables.quarantine, change);
                    (*window)->tellCommandsListener();
                }
            });
        });
    // Keys and known addressees that sessions add (outgoing mail, answers) join the tables,
    // so that a later Save of the page, which replaces the list by the table, keeps them.
    m_subscriptions->keys = m_program.keys().subscribeAppends([this, token](const AVPostBox& key) {
        m_post([token, key] {
            if (const auto window = token.lock()) {
                ApplyKeyAppended((*window)->m_tables.keys, key);
                (*window)->tellCommandsListener();
            }
        });
    });
    m_subscriptions->known =
        m_program.known().subscribeAppends([this, token](const AFriend& known) {
            m_post([token, known] {
                if (const auto window = token.lock()) {
                    ManagementWindow& self = **window;
                    // The keys table is passed along to supply the state of the default key. A key
                    // that was posted before its addressee is already in that table if the poster
                    // keeps the order of its tasks.
                    ApplyKnownAppended(self.m_tables.known, known, self.m_tables.keys);
                    self.tellCommandsListener();
                }
            });
        });
}

// The order matters: the four subscriptions go first, so that no callback can start using `this`
// or post another task, and the token goes last, which turns the tasks still waiting into no-ops.
ManagementWindow::~ManagementWindow() {
    m_subscriptions->blockList.reset();
    m_subscriptions->quarantineView.reset();
    m_subscriptions->keys.reset();
    m_subscriptions->known.reset();
    m_subscriptions->alive.reset();
}

// Keys must be shown before known addressees, because ShowKnown looks up key states in the keys
// table. The filters follow once the rows are there. The log tables are not filled here; viewLog
// reads them on demand.
void ManagementWindow::fillTables() {
    const DayNumber today = todayDayNumber();
    ShowKeys(m_tables.keys, m_program.keys(), today);
    ShowWelcomeRules(m_tables.rules, m_program.welcomeRules());
    ShowKnown(m_tables.known, m_program.known(), m_tables.keys, m_ui);
    ShowBlockList(m_tables.blockList, m_program.blockList());
    fillQuarantineTable(m_tables.quarantine, m_program.quarantineView());
    // Candidates take two steps: the store writes its entries into the shared view, and the table
    // is then filled from that view. openPage, save and undo repeat the same pair.
    m_program.candidates().ShowCandidates(m_program.candidateView());
    fillCandidatesTable(m_tables.candidates, m_program.candidateView());
    for (const ManagementPage page :
         {ManagementPage::Keys, ManagementPage::Known, ManagementPage::WelcomeRules,
          ManagementPage::BlockList, ManagementPage::Quarantine, ManagementPage::Candidates,
          ManagementPage::Deleted}) {
        applyFilter(page);
    }
    ShowMailOptions(m_program.options(), m_program.sites(), m_mailPage);
    ShowChallengeOptions(m_program.options(), m_challengePage);
    ShowBackCopyDir(m_program.options(), m_backCopyDir);
}

// Makes the page current and refreshes the pages whose contents are read on opening. The page and
// the current list are set before any refresh, because the refresh can call the commands listener,
// and commands() reads both.
void ManagementWindow::openPage(ManagementPage page) {
    m_page = page;
    m_currentList = std::string(currentListOf(page));
    switch (page) {
        case ManagementPage::Quarantine:
            // The rows arrive through the view's change notification.
            ShowQuarantine(m_program.quarantineContext(), false);
            break;
        case ManagementPage::Candidates: {
            CandidatesStore& store = m_program.candidates();
            // Expired entries are removed before the view is built, so the page does not show
            // them. The store is flushed only when it reports a change, which spares a write each
            // time the page is merely opened.
            store.ExpireCandidates();
            if (store.changed()) {
                store.FlushCandidates();
            }
            store.ShowCandidates(m_program.candidateView());
            fillCandidatesTable(m_tables.candidates, m_program.candidateView());
            applyFilter(page);
            break;
        }
        case ManagementPage::Deleted:
            refreshDeleted();
            break;
        case ManagementPage::Tools:
            tellBackcopyListener();
            break;
        default:
            break;
    }
    commandsChanged();
}

// Reads the trash folder again and then applies the filter, so the current row ends up on a row
// the page shows.
void ManagementWindow::refreshDeleted() {
    fillDeletedTable(m_tables.deleted, m_program.state().directory);
    applyFilter(ManagementPage::Deleted);
}

// On gaining focus the page's list becomes the target of New, Edit and Delete. On losing it the
// name is cleared, which leaves those commands without a target, and Save and Undo are disabled
// although the edited marks stay set. The loss branch calls tellCommandsListener directly, since
// commandsChanged would clear the flag just set.
void ManagementWindow::listViewFocus(ManagementPage page, bool focused) {
    if (focused) {
        m_currentList = std::string(currentListOf(page));
        commandsChanged();
        return;
    }
    m_currentList.clear();
    m_focusLost = true;
    tellCommandsListener();
}

// For changes that come from the user's own actions: it lifts the focus-lost state, so pending
// edits can be saved again. Notifications that must leave this state alone use
// tellCommandsListener.
void ManagementWindow::commandsChanged() {
    m_focusLost = false;
    tellCommandsListener();
}

void ManagementWindow::tellCommandsListener() {
    if (m_commandsListener) {
        m_commandsListener();
    }
}

// Computes the state afresh on each call from the marks, the current list and the current rows, so
// nothing has to be kept in step. Edit and Delete follow the focused list, while Select all and
// Copy key follow the open page and remain available after the focus has moved. For example, on
// the keys page with the focus lost, edit is false but copyKey is still true when a key is
// current.
CommandState ManagementWindow::commands() const {
    CommandState state;
    state.save = m_marks.any() && !m_focusLost;
    state.undo = state.save;
    const auto hasCurrent = [this]() -> bool {
        if (m_currentList == "KEYS") {
            return m_tables.keys.currentRecord() != nullptr;
        }
        if (m_currentList == "WELCOME") {
            return m_tables.rules.currentRecord() != nullptr;
        }
        if (m_currentList == "FRIENDS") {
            return m_tables.known.currentRecord() != nullptr;
        }
        if (m_currentList == "BLOCKLIST") {
            return m_tables.blockList.currentRecord() != nullptr;
        }
        if (m_currentList == "DELETED") {
            return m_tables.deleted.currentRecord() != nullptr;
        }
        return false;
    };
    // These four lists hold rows the user can create and edit. Deleted messages can only be
    // removed, so newItem and edit keep their default there.
    if (m_currentList == "KEYS" || m_currentList == "WELCOME" || m_currentList == "FRIENDS" ||
        m_currentList == "BLOCKLIST") {
        state.newItem = true;
        state.edit = hasCurrent();
        state.remove = state.edit;
    } else if (m_currentList == "DELETED") {
        state.remove = hasCurrent();
    }
    state.selectAll = m_page == ManagementPage::Quarantine ||
                      m_page == ManagementPage::Candidates || m_page == ManagementPage::Deleted ||
                      m_page == ManagementPage::BlockList;
    state.copyKey = m_page == ManagementPage::Keys && m_tables.keys.currentRecord() != nullptr;
    // Looks at the first account only and needs that element to exist; an empty name there
    // disables the modes even if a later account is named.
    state.modes = !m_program.accounts()[0].Name.empty();
    return state;
}

PageFilter& ManagementWindow::filterOf(ManagementPage page) {
    return m_filters.at(pageIndex(page));
}

// Passes the page's stored filter and the present case setting to its table. Where a shared list
// stands behind the table, that list's lock is held during the call; the braces of each case end
// the lock before commandsChanged runs the listener. Pages without a filter return at once and
// notify nobody.
void ManagementWindow::applyFilter(ManagementPage page) {
    const PageFilter& filter = filterOf(page);
    const bool caseSensitive = searchCaseSensitive();
    switch (page) {
        case ManagementPage::Keys: {
            const auto held = m_program.keys().lock();
            ApplyKeysFilter(m_tables.keys, filter, caseSensitive);
            break;
        }
        case ManagementPage::Known: {
            const auto held = m_program.known().lock();
            ApplyKnownFilter(m_tables.known, filter, caseSensitive);
            break;
        }
        case ManagementPage::WelcomeRules: {
            const auto held = m_program.welcomeRules().lock();
            ApplyRulesFilter(m_tables.rules, filter, caseSensitive);
            break;
        }
        case ManagementPage::BlockList: {
            const auto held = m_program.blockList().lock();
            ApplyBlockListFilter(m_tables.blockList, filter, caseSensitive);
            break;
        }
        case ManagementPage::Candidates: {
            const auto held = m_program.candidates().lock();
            ApplyCandidatesFilter(m_tables.candidates, filter, caseSensitive, nowDayNumber());
            break;
        }
        case ManagementPage::Quarantine:
            // A choice above 0 is a position in accountNames() counted from 1, because entry 0
            // stands for all accounts.
            ApplyQuarantineFilter(m_tables.quarantine, filter, accountNames(), caseSensitive);
            break;
        case ManagementPage::Deleted:
            ApplyDeletedFilter(m_tables.deleted, filter, caseSensitive);
            break;
        default:
            return;
    }
    commandsChanged();
}

int ManagementWindow::filterDelayMs(ManagementPage page) {
    switch (page) {
        case ManagementPage::Known:
        case ManagementPage::WelcomeRules:
        case ManagementPage::Candidates:
            return 1500;
        default:
            return 1000;
    }
}

// Accounts without a name are skipped, so positions here differ from account indexes. With the
// names "A", "" and "B" the result is A, B, and choice 2 of the quarantine filter means B, the
// third account. The page's choice must therefore be filled from this same list.
std::vector<std::string> ManagementWindow::accountNames() const {
    std::vector<std::string> names;
    for (const TypeAccountRecord& account : m_program.accounts()) {
        if (!account.Name.empty()) {
            names.push_back(account.Name);
        }
    }
    return names;
}

PageFilter& ManagementWindow::logFilter(SearchResultLine::Log log) {
    return m_logFilters.at(logIndex(log));
}

LogViewTable& ManagementWindow::logTable(SearchResultLine::Log log) {
    return log == SearchResultLine::Log::Outgoing ? m_tables.outgoingLog : m_tables.incomingLog;
}

void ManagementWindow::applyLogFilter(SearchResultLine::Log log) {
    ApplyLogFilter(logTable(log), logFilter(log), searchCaseSensitive());
}

// Handles each marked section in turn: take the table or page into the program, write it, then
// clear the mark. The first failure returns false, leaving that mark and the later ones set, so
// another save resumes there. If keys and known are both marked and SaveKnown fails, the keys are
// already stored and unmarked, and only known is tried again. The take step comes before the
// write, so the program's list already holds the table's rows even when writing fails.
bool ManagementWindow::save() {
    Options& options = m_program.state().options;
    const DataDirectory& dir = m_program.state().directory;
    const auto done = [this](bool& mark) {
        mark = false;
        commandsChanged();
    };
    if (m_marks.keys) {
        TakeKeysFromTable(m_tables.keys, m_program.keys(), todayDayNumber());
        if (!SaveKeys(m_program.keys(), dir, m_ui)) {
            return false;
        }
        done(m_marks.keys);
    }
    if (m_marks.rules) {
        TakeWelcomeRulesFromTable(m_tables.rules, m_program.welcomeRules());
        if (!SaveWelcomeRules(m_program.welcomeRules(), dir, m_ui)) {
            return false;
        }
        done(m_marks.rules);
    }
    if (m_marks.known) {
        TakeKnownFromTable(m_tables.known, m_program.known());
        if (!SaveKnown(m_program.known(), dir, m_ui)) {
            return false;
        }
        done(m_marks.known);
    }
    if (m_marks.block) {
        TakeBlockListFromView(m_tables.blockList, m_program.blockList());
        if (!SaveBlockList(m_program.blockList(), dir, m_ui)) {
            return false;
        }
        done(m_marks.block);
    }
    // Both option pages are taken whichever of them is marked, because they fill the same Options
    // object. The && stops at the mail page if it is refused, so the challenge page is then not
    // taken and nothing is written.
    const auto takeOptionPages = [&] {
        return TakeMailOptions(m_mailPage, options, m_ui) &&
               TakeChallengeOptions(m_challengePage, options, m_ui);
    };
    if (m_marks.mailOptions) {
        if (!takeOptionPages() || !SaveMailOptions(options, dir, m_ui)) {
            return false;
        }
        // The URL lists are kept apart from the mail options and are taken only after those were
        // written. A failed write of these lists is ignored on purpose and does not stop the save;
        // they are then shown again from the program's copy.
        TakeUrlLists(m_mailPage, m_program.sites());
        static_cast<void>(m_program.sites().SaveUrlLists());
        ShowUrlLists(m_program.sites(), m_mailPage);
        done(m_marks.mailOptions);
    }
    if (m_marks.challengeOptions) {
        if (!takeOptionPages() || !SaveChallengeOptions(options, dir, m_ui)) {
            return false;
        }
        done(m_marks.challengeOptions);
    }
    if (m_marks.backCopyDir) {
        TakeBackCopyDir(m_backCopyDir, options);
        if (!SaveBackCopyDir(options, dir, m_ui)) {
            return false;
        }
        done(m_marks.backCopyDir);
        // Told only after the new directory has been stored, so the listener receives the
        // directory now in force, or the default one if the option was left empty.
        tellBackcopyListener();
    }
    if (m_marks.candidates) {
        CandidateView& view = m_program.candidateView();
        // The edits travel from the table through the view into the store, which is then flushed.
        // Afterwards the view and the table are rebuilt the opposite way, so the page shows what
        // the store holds, and the filter is applied to the new rows.
        takeCandidatesFromTable(m_tables.candidates, view);
        m_program.candidates().TakeCandidateStates(view);
        if (!m_program.candidates().FlushCandidates()) {
            return false;
        }
        m_program.candidates().ShowCandidates(view);
        fillCandidatesTable(m_tables.candidates, view);
        applyFilter(ManagementPage::Candidates);
        done(m_marks.candidates);
    }
    return true;
}

// Refills each marked section from the program's lists and options, with no file read here, and
// clears its mark; unmarked sections are untouched. Keys come before known addressees because
// ShowKnown takes the key states from the keys table, which must be restored by then.
void ManagementWindow::undo() {
    const Options& options = m_program.options();
    const auto done = [this](bool& mark) {
        mark = false;
        commandsChanged();
    };
    if (m_marks.keys) {
        ShowKeys(m_tables.keys, m_program.keys(), todayDayNumber());
        done(m_marks.keys);
    }
    if (m_marks.rules) {
        ShowWelcomeRules(m_tables.rules, m_program.welcomeRules());
        done(m_marks.rules);
    }
    if (m_marks.known) {
        ShowKnown(m_tables.known, m_program.known(), m_tables.keys, m_ui);
        done(m_marks.known);
    }
    if (m_marks.block) {
        ShowBlockList(m_tables.blockList, m_program.blockList());
        done(m_marks.block);
    }
    if (m_marks.mailOptions) {
        ShowMailOptions(options, m_program.sites(), m_mailPage);
        done(m_marks.mailOptions);
    }
    if (m_marks.challengeOptions) {
        ShowChallengeOptions(options, m_challengePage);
        done(m_marks.challengeOptions);
    }
    if (m_marks.backCopyDir) {
        ShowBackCopyDir(options, m_backCopyDir);
        done(m_marks.backCopyDir);
    }
    if (m_marks.candidates) {
        m_tables.candidates.clear();
        m_program.candidates().ShowCandidates(m_program.candidateView());
        fillCandidatesTable(m_tables.candidates, m_program.candidateView());
        applyFilter(ManagementPage::Candidates);
        done(m_marks.candidates);
    }
}

// Acts on the focused list, not on the open page. For the four editable lists it erases rows from
// the table and sets the mark, so the shared list changes only on save and undo can bring the rows
// back. Deleted messages are handed to MessageActions instead. Each question is asked before the
// list's lock is taken, so sessions do not wait for the user's answer.
void ManagementWindow::deleteRows() {
    const auto ask = [this](std::string_view text) {
        return m_ui.askQuestion(std::string(text), std::string(texts::caption::kConfirmation),
                                QuestionButtons::YesNo);
    };
    if (m_currentList == "KEYS") {
        const auto current = m_tables.keys.currentRow();
        if (!current || !ask(texts::msg::kDoYouReallyWantToDeleteKey)) {
            return;
        }
        // Copied out of the row because the name is still needed while the tables are being
        // changed.
        const std::string key = m_tables.keys.row(*current).PostBoxName;
        if (KnownHasMyKey(m_tables.known, key)) {
            if (!ask(texts::msg::kKeysInUseDeleteAnyway)) {
                return;
            }
            const auto held = m_program.keys().lock();
            RemoveKeyFromKnowns(m_tables.known, key, m_tables.keys, m_ui);
            // Set directly, without a notification of its own, because markEdited below informs
            // the listener for both tables at once. Without this mark the save would write the
            // keys but not the addressees that lost one.
            m_marks.known = true;
            m_tables.keys.erase(*current);
        } else {
            const auto held = m_program.keys().lock();
            m_tables.keys.erase(*current);
        }
        markEdited(EditedMark::Keys);
    } else if (m_currentList == "WELCOME") {
        const auto current = m_tables.rules.currentRow();
        if (!current || !ask(texts::msg::kDoYouReallyWantToDeleteRule)) {
            return;
        }
        const auto held = m_program.welcomeRules().lock();
        m_tables.rules.erase(*current);
        markEdited(EditedMark::Rules);
    } else if (m_currentList == "FRIENDS") {
        const auto current = m_tables.known.currentRow();
        if (!current || !ask(texts::msg::kDoYouReallyWantToDeleteKnown)) {
            return;
        }
        const auto held = m_program.known().lock();
        m_tables.known.erase(*current);
        markEdited(EditedMark::Known);
    } else if (m_currentList == "BLOCKLIST") {
        BlockListTable& table = m_tables.blockList;
        // The selection takes precedence and the current row serves only when nothing is selected.
        // The indexes are copied here, and each row gets its own question, so some can be kept and
        // others deleted.
        std::vector<std::size_t> pending = table.selectedRows();
        if (pending.empty()) {
            const auto current = table.currentRow();
            if (!current || table.row(*current).AddressField.empty()) {
                return;
            }
            pending.push_back(*current);
        }
        // Each deletion moves the rows after it up by one; the indexes still to be
        // asked about move with them.
        for (std::size_t position = 0; position < pending.size(); ++position) {
            const std::size_t index = pending[position];
            const std::string question =
                std::string(texts::msg::kDoYouReallyWantToDeleteBlockRule) +
                table.row(index).AddressField + "?";
            if (!ask(question)) {
                // A refusal skips just this row; the rows deleted earlier stay deleted and the
                // remaining ones are still asked about.
                continue;
            }
            {
                const auto held = m_program.blockList().lock();
                table.erase(index);
            }
            // With rows 2, 5 and 7 pending, deleting 2 turns the others into 4 and 6. If 4 is then
            // kept, 6 stays as it is and still names the row that was 7 at the start.
            for (std::size_t later = position + 1; later < pending.size(); ++later) {
                if (pending[later] > index) {
                    --pending[later];
                }
            }
            markEdited(EditedMark::Block);
        }
    } else if (m_currentList == "DELETED") {
        MessageActions(*this).deleteDeleted();
    }
}

void ManagementWindow::markEdited(EditedMark mark) {
    m_marks[mark] = true;
    commandsChanged();
}

bool ManagementWindow::searchCaseSensitive() const {
    return m_program.options().general.SearchCaseSensivity;
}

// Changes the option in memory only. Filters already applied keep their result until applyFilter
// or applyLogFilter next runs and reads the setting.
void ManagementWindow::setSearchCaseSensitive(bool on) {
    m_program.state().options.general.SearchCaseSensivity = on;
}

std::vector<SearchResultLine> ManagementWindow::searchEverywhere(std::string_view text) {
    return SearchEverywhere(*this, text);
}

// The page to return to is remembered only when coming from another page; a second press would
// otherwise store the search page itself, and releaseSearch could not leave it.
void ManagementWindow::pressSearch() {
    if (m_page != ManagementPage::Search) {
        m_pageBeforeSearch = m_page;
    }
    openPage(ManagementPage::Search);
}

void ManagementWindow::releaseSearch() {
    openPage(m_pageBeforeSearch);
}

// Shows the place a result line was found, with the search text as that page's or log's filter.
// The choice is reset to 0, since an earlier selection, such as one importance or one account,
// could hide the row found. Exceptions derived from std::exception are shown as a message and do
// not leave this method.
void ManagementWindow::openSearchResult(const SearchResultLine& line, std::string_view text) {
    if (!line.clickable()) {
        return;
    }
    try {
        if (line.log != SearchResultLine::Log::None) {
            // The log is read first and filtered with its old filter; the search text then
            // replaces that filter and is applied to the rows just loaded.
            viewLog(line.log);
            logFilter(line.log) = PageFilter{std::string(text), 0};
            applyLogFilter(line.log);
            return;
        }
        filterOf(line.page) = PageFilter{std::string(text), 0};
        applyFilter(line.page);
        openPage(line.page);
    } catch (const std::exception& error) {
        m_ui.showError(error.what());
    }
}

// Sets the quarantine page back to all accounts but keeps its search text. With the choice already
// at 0 nothing is applied again.
void ManagementWindow::windowActivated() {
    PageFilter& filter = filterOf(ManagementPage::Quarantine);
    if (filter.choice != 0) {
        filter.choice = 0;
        applyFilter(ManagementPage::Quarantine);
    }
}

// Counts a change as an edit only while the page's own list is the current one, so notifications
// from an option page without the focus set no mark. The three mail pages share one mark because
// they are saved together.
void ManagementWindow::optionsPageChanged(ManagementPage page) {
    const std::string_view list = currentListOf(page);
    if (list.empty() || m_currentList != list) {
        return;
    }
    switch (page) {
        case ManagementPage::IncomingMail:
        case ManagementPage::OutgoingMail:
        case ManagementPage::Logs:
            markEdited(EditedMark::MailOptions);
            break;
        case ManagementPage::ChallengeResponse:
            markEdited(EditedMark::ChallengeOptions);
            break;
        case ManagementPage::Tools:
            markEdited(EditedMark::BackCopyDir);
            break;
        default:
            break;
    }
}

// The directory in force: the option if it is set, otherwise a default derived from the data
// directory.
std::filesystem::path ManagementWindow::backCopyDirectory() const {
    const std::string& option = m_program.options().general.BackCopyDir;
    return option.empty() ? std::filesystem::path(defaultBackCopyDir(m_program.state().directory))
                          : std::filesystem::path(option);
}

void ManagementWindow::tellBackcopyListener() {
    if (m_backcopyListener) {
        m_backcopyListener(backCopyDirectory());
    }
}

// Reads the log anew on each call, so the table shows the entries present at this moment; the
// log's stored filter is then applied with the present case setting.
void ManagementWindow::viewLog(SearchResultLine::Log log) {
    const LogTable read = log == SearchResultLine::Log::Outgoing
                              ? ReadOutgoingLog(m_program.logs(), m_ui)
                              : ReadIncomingLog(m_program.logs(), m_ui);
    fillLogTable(logTable(log), read);
    applyLogFilter(log);
}

std::optional<FormPlacement> ManagementWindow::logWindowPlacement(SearchResultLine::Log log) const {
    const FormStorage storage = LoadFormStorage(m_program.state().directory);
    return log == SearchResultLine::Log::Incoming ? storage.incomingLog : storage.outgoingLog;
}

void ManagementWindow::saveLogWindowPlacement(SearchResultLine::Log log,
                                              const FormPlacement& placement) {
    SaveFormPlacement(m_program.state().directory,
                      log == SearchResultLine::Log::Incoming ? &FormStorage::incomingLog
                                                             : &FormStorage::outgoingLog,
                      placement);
}

void ManagementWindow::closeLog(SearchResultLine::Log log) {
    logTable(log).clear();
}

void ManagementWindow::clearLog(SearchResultLine::Log log) {
    if (!m_ui.askQuestion(std::string(texts::msg::kDoYouReallyWantToClearLog),
                          std::string(texts::caption::kConfirmation), QuestionButtons::YesNo)) {
        return;
    }
    if (log == SearchResultLine::Log::Outgoing) {
        ClearOutgoingLog(m_program.logs());
    } else {
        ClearIncomingLog(m_program.logs());
    }
}

std::vector<std::string> ManagementWindow::knownsUsingCurrentKey() const {
    const KeyRow* key = m_tables.keys.currentRecord();
    if (key == nullptr) {
        return {};
    }
    return KnownsUsingKey(m_tables.known, key->PostBoxName);
}

// MyKeyForHim holds keys of kKeyLength characters joined without a separator, so it is cut at
// multiples of that length: two keys give the starts 0 and kKeyLength. An empty field gives no
// keys, and a shorter remainder at the end would be returned as it is.
std::vector<std::string> ManagementWindow::keysOfCurrentKnown() const {
    const FriendRow* known = m_tables.known.currentRecord();
    std::vector<std::string> keys;
    if (known == nullptr) {
        return keys;
    }
    const std::string& all = known->MyKeyForHim;
    for (std::size_t start = 0; start < all.size(); start += kKeyLength) {
        keys.push_back(all.substr(start, kKeyLength));
    }
    return keys;
}

std::optional<std::filesystem::path> ManagementWindow::helpFile(ManagementPage page) {
    return helpFile(helpFileOf(page));
}

// Returns a path only for an existing regular file. The error_code overload turns a failed lookup
// into false instead of an exception, so an empty name, an absent file and an unreadable path all
// end in the same message and nullopt.
std::optional<std::filesystem::path> ManagementWindow::helpFile(std::string_view fileName) {
    const std::filesystem::path file =
        m_program.state().directory.root() / "help" / "eng" / std::string(fileName);
    std::error_code error;
    if (fileName.empty() || !std::filesystem::is_regular_file(file, error)) {
        m_ui.showError(std::string(texts::msg::kHelpFileNotFound));
        return std::nullopt;
    }
    return file;
}

Mode ManagementWindow::mode() const {
    return m_program.modes().current();
}

// The listener is told even when the mode was not entered, so that controls showing the requested
// mode can return to the actual one.
bool ManagementWindow::setMode(Mode mode) {
    const bool entered = m_program.setMode(mode);
    commandsChanged();
    return entered;
}

std::string ManagementWindow::windowTitle() const {
    return std::string(modeTitle(mode()));
}

std::string ManagementWindow::trayHint() const {
    return std::string(modeTrayHint(mode()));
}

void ManagementWindow::loadColumnSettings() {
    LoadColumnSettings(m_program.state().directory, m_columns);
}

// The result is dropped on purpose: failing to store the column layout is not reported from here.
void ManagementWindow::saveColumnSettings() {
    static_cast<void>(SaveColumnSettings(m_program.state().directory, m_columns));
}

}  // namespace kestrova
