/*
 * Creates the pages of the main window, stacks them in the order of kManagementPages and routes
 * commands to the one shown. Pages are found through arrays indexed by ManagementPage, so the
 * enum's numbers, the array slots and the stack's indexes must agree. Commands check
 * ManagementWindow::commands() first, then run a dialog or change the data, refresh the pages and
 * emit commandsChanged. Jumps and search results pass through requestPage(), which lets a listener
 * show the page before the stack does it itself.
 */
#include "ui/page_stack.h"

#include <array>

#include "management/management_window.h"
#include "management/page_texts.h"
#include "ui/candidates_page.h"
#include "ui/deleted_page.h"
#include "ui/import_page.h"
#include "ui/keys_page.h"
#include "ui/known_page.h"
#include "ui/list_dialogs.h"
#include "ui/logs_page.h"
#include "ui/note_page.h"
#include "ui/options_page_challenge.h"
#include "ui/options_page_incoming.h"
#include "ui/options_page_outgoing.h"
#include "ui/quarantine_page.h"
#include "ui/search_page.h"
#include "ui/table_model_view.h"
#include "ui/tools_page.h"

namespace kestrova {

namespace {

// Relies on the enum counting from 0 in the order of kManagementPages; showPage() uses the same
// number as the stack index.
constexpr std::size_t pageIndex(ManagementPage page) {
    return static_cast<std::size_t>(page);
}

// The setup holds a pointer into the window's tables, so the window must outlive the list page
// built from it.
ListPageSetup rulesSetup(ManagementWindow& window) {
    ListPageSetup setup;
    setup.page = ManagementPage::WelcomeRules;
    setup.table = &window.tables().rules;
    setup.viewName = "WelcomeRulesGrid";
    setup.heading = page_texts::kPageRules;
    setup.searchLabel = page_texts::kRulesSearch;
    return setup;
}

ListPageSetup blockListSetup(ManagementWindow& window) {
    ListPageSetup setup;
    setup.page = ManagementPage::BlockList;
    setup.table = &window.tables().blockList;
    setup.viewName = "BlockListGrid";
    setup.heading = page_texts::kPageBlockList;
    setup.searchLabel = page_texts::kBlockListSearch;
    return setup;
}

}  // namespace

struct PageStack::Pages {
    std::array<QWidget*, kManagementPages.size()> widgets{};
    // Slots stay null for pages that are not list pages, so loops over this array have to test
    // each entry.
    std::array<ListPage*, kManagementPages.size()> lists{};
    std::vector<OptionsForm*> forms;
    QuarantinePage* quarantine = nullptr;
    LogsPage* logs = nullptr;
    SearchPage* search = nullptr;
};

// Runs in three steps that depend on each other: create the pages and fill the slots, add them to
// the stack, then connect the views through the filled slots. A new page needs its slot filled
// before the addWidget loop.
PageStack::PageStack(ManagementWindow& window, QWidget* parent)
    : QStackedWidget(parent), m_window(window), m_pages(std::make_unique<Pages>()) {
    Pages& pages = *m_pages;
    // Files the page under the number it reports itself, so a wrong page() value would overwrite
    // another page's slot.
    const auto addList = [&](ListPage* page) {
        pages.lists[pageIndex(page->page())] = page;
        pages.widgets[pageIndex(page->page())] = page;
        connect(page, &ListPage::commandsChanged, this, &PageStack::commandsChanged);
        connect(page, &ListPage::jumpRequested, this, &PageStack::jumpTo);
    };
    const auto addForm = [&](OptionsForm* form) {
        pages.forms.push_back(form);
        pages.widgets[pageIndex(form->page())] = form;
        connect(form, &OptionsForm::commandsChanged, this, &PageStack::commandsChanged);
    };

    // Kept under its own type as well, because mainWindowActivated() needs a call that ListPage
    // pointers do not offer here.
    pages.quarantine = new QuarantinePage(window, this);
    for (MessagePage* page : std::initializer_list<MessagePage*>{
             pages.quarantine, new CandidatesPage(window, this), new DeletedPage(window, this)}) {
        // These pages can change tables that other pages show, hence the extra connection to
        // refreshAll() beside the ones addList makes.
        addList(page);
        connect(page, &MessagePage::tablesChanged, this, &PageStack::refreshAll);
    }
    pages.logs = new LogsPage(window, this);
    addForm(pages.logs);
    addList(new KeysPage(window, this));
    addList(new KnownPage(window, this));
    addList(new ListPage(window, rulesSetup(window), this));
    addList(new ListPage(window, blockListSetup(window), this));
    addForm(new IncomingMailPage(window, this));
    addForm(new OutgoingMailPage(window, this));
    // Neither a list nor a form, so it gets a widget slot alone and refreshAll() does not reach
    // it.
    pages.widgets[pageIndex(ManagementPage::ImportAddresses)] = new ImportPage(window, this);
    addForm(new ChallengeResponsePage(window, this));
    auto* tools = new ToolsPage(window, this);
    addForm(tools);
    connect(tools, &ToolsPage::tablesChanged, this, &PageStack::refreshAll);
    pages.search = new SearchPage(window, this);
    pages.widgets[pageIndex(ManagementPage::Search)] = pages.search;

    // The stack's index of a page is its place in kManagementPages.
    for (const ManagementPage page : kManagementPages) {
        addWidget(pages.widgets[pageIndex(page)]);
    }

    for (const ManagementPage page :
         {ManagementPage::Keys, ManagementPage::Known, ManagementPage::WelcomeRules}) {
        connect(&pages.lists[pageIndex(page)]->view(), &ListView::rowActivated, this, [this] {
            // editItem() works on the page shown, not on the view that sent the signal; the two
            // match because a row is activated in the visible page.
            if (m_window.commands().edit) {
                editItem();
            }
        });
    }
    for (const ManagementPage page :
         {ManagementPage::Keys, ManagementPage::Known, ManagementPage::WelcomeRules,
          ManagementPage::Deleted, ManagementPage::BlockList}) {
        connect(&pages.lists[pageIndex(page)]->view(), &ListView::deletePressed, this,
                &PageStack::deleteItems);
    }
    connect(pages.search, &SearchPage::pageRequested, this, &PageStack::requestPage);
    connect(pages.search, &SearchPage::logWindowRequested, this,
            [this](SearchResultLine::Log log, const QString& text) {
                m_pages->logs->openLogWindow(log, text, false);
            });
}

// Has to run in the body: m_pages is freed before the base destructor deletes the children, and a
// slot called in between would use freed pointers. findChildren searches at all depths, so views
// inside pages are covered, and naming this object as receiver also cuts the lambdas that have it
// as context.
PageStack::~PageStack() {
    // The pages outlive this part of the stack (Qt deletes them in the base destructor)
    // and may still signal, e.g. a view losing the focus while the window is hidden.
    for (QObject* child : findChildren<QObject*>()) {
        disconnect(child, nullptr, this, nullptr);
    }
}

void PageStack::showPage(ManagementPage page) {
    // The window's state moves to the new page first, so that opened() and the listeners of
    // commandsChanged find it already current.
    m_window.openPage(page);
    if (ListPage* list = listPage(page)) {
        list->opened();
    } else if (page == ManagementPage::Search) {
        m_pages->search->opened();
    }
    setCurrentIndex(static_cast<int>(pageIndex(page)));
    emit commandsChanged();
}

// An empty stack has index -1; that and any index past the table fall back to Quarantine, so
// callers always get a valid page.
ManagementPage PageStack::shownPage() const {
    const int index = currentIndex();
    return index >= 0 && static_cast<std::size_t>(index) < kManagementPages.size()
               ? kManagementPages[static_cast<std::size_t>(index)]
               : ManagementPage::Quarantine;
}

// Pages without a create dialog leave through the default case with nothing refreshed. After a
// dialog the refresh runs whatever the outcome, since the dialog's result is not looked at.
void PageStack::newItem() {
    if (!m_window.commands().newItem) {
        return;
    }
    switch (shownPage()) {
        case ManagementPage::Keys:
            runKeyDialog(this, m_window, DialogMode::Create);
            break;
        case ManagementPage::Known:
            runKnownDialog(this, m_window, DialogMode::Create);
            break;
        case ManagementPage::WelcomeRules:
            runRuleDialog(this, m_window, DialogMode::Create);
            break;
        case ManagementPage::BlockList:
            runBlockDialog(this, m_window, DialogMode::Create);
            break;
        default:
            return;
    }
    refreshAll();
    emit commandsChanged();
}

// Follows newItem() with the edit command and DialogMode::Edit; the dialogs get just the window,
// so the row to edit has to come from its state.
void PageStack::editItem() {
    if (!m_window.commands().edit) {
        return;
    }
    switch (shownPage()) {
        case ManagementPage::Keys:
            runKeyDialog(this, m_window, DialogMode::Edit);
            break;
        case ManagementPage::Known:
            runKnownDialog(this, m_window, DialogMode::Edit);
            break;
        case ManagementPage::WelcomeRules:
            runRuleDialog(this, m_window, DialogMode::Edit);
            break;
        case ManagementPage::BlockList:
            runBlockDialog(this, m_window, DialogMode::Edit);
            break;
        default:
            return;
    }
    refreshAll();
    emit commandsChanged();
}

// Serves the command and the Delete key alike, so the check here also covers key presses while
// removing is not allowed.
void PageStack::deleteItems() {
    if (!m_window.commands().remove) {
        return;
    }
    m_window.deleteRows();
    refreshAll();
    emit commandsChanged();
}

void PageStack::selectAllRows() {
    switch (shownPage()) {
        case ManagementPage::Deleted:
        case ManagementPage::Quarantine:
        case ManagementPage::BlockList:
        case ManagementPage::Candidates:
            // Needs no null check, as the four pages named above are all registered as list pages
            // in the constructor.
            listPage(shownPage())->view().selectAll();
            break;
        default:
            break;
    }
}

void PageStack::refreshAll() {
    for (ListPage* list : m_pages->lists) {
        if (list != nullptr) {
            list->refresh();
        }
    }
    for (OptionsForm* form : m_pages->forms) {
        form->showValues();
    }
}

void PageStack::applyColumnWidths() {
    for (ListPage* list : m_pages->lists) {
        if (list != nullptr) {
            list->view().applyColumnWidths();
        }
    }
}

// at() throws std::out_of_range for a value outside the table, where operator[] would read past
// the array.
QWidget* PageStack::pageWidget(ManagementPage page) const {
    return m_pages->widgets.at(pageIndex(page));
}

ListPage* PageStack::listPage(ManagementPage page) const {
    return m_pages->lists.at(pageIndex(page));
}

SearchPage& PageStack::searchPage() const {
    return *m_pages->search;
}

LogsPage& PageStack::logsPage() const {
    return *m_pages->logs;
}

void PageStack::mainWindowActivated() {
    m_pages->quarantine->resetAccountChoice();
}

// The comparison is exact, and the !row condition ends the loop at the first hit: with rows A, B,
// B and the name B, row becomes 1. Without a match the page is still shown and focused, but its
// selection is left alone.
void PageStack::jumpTo(ManagementPage target, const QString& name) {
    const std::string wanted = name.toStdString();
    std::optional<std::size_t> row;
    if (target == ManagementPage::Known) {
        const auto& rows = m_window.tables().known.rows();
        for (std::size_t i = 0; i < rows.size() && !row; ++i) {
            if (rows[i].FriendName == wanted) {
                row = i;
            }
        }
    } else if (target == ManagementPage::Keys) {
        const auto& rows = m_window.tables().keys.rows();
        for (std::size_t i = 0; i < rows.size() && !row; ++i) {
            if (rows[i].PostBoxName == wanted) {
                row = i;
            }
        }
    }
    ListPage* page = listPage(target);
    if (page == nullptr) {
        return;
    }
    requestPage(target);
    if (row) {
        // The index counts rows in the table's storage, which need not be the order on screen, so
        // it must go through selectStorageRow().
        page->view().selectStorageRow(*row);
    }
    page->view().setFocus(Qt::OtherFocusReason);
}

void PageStack::requestPage(ManagementPage page) {
    emit pageRequested(page);
    // A directly connected listener has already run when emit returns. If it called showPage(),
    // the page is current and opening it a second time is avoided.
    if (shownPage() != page) {
        showPage(page);
    }
}

}  // namespace kestrova
