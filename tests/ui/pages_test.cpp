/*
 * Checks the Qt side of the management lists at two levels. The first tests lay a TableModel and a
 * TableProxyModel over a bare table and compare what the proxy shows with the order that the table
 * reports. The others share a fixture that starts a program on a temporary directory, puts a
 * ManagementWindow on it and a PageStack on that; a test acts on the widgets and reads the outcome
 * from the window's tables, filters and marks, or goes the other way. Answers to questions are
 * queued on a scripted interface before the action that asks, and results that depend on a timer
 * are awaited through the event loop.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/startup.h"
#include "management/management_window.h"
#include "platform/browser_history.h"
#include "platform/random_source.h"
#include "platform/user_interface.h"
#include "smtp/program.h"
#include "support/no_browser_history.h"
#include "support/temp_data_dir.h"
#include "ui/keys_page.h"
#include "ui/known_page.h"
#include "ui/list_page.h"
#include "ui/log_window.h"
#include "ui/logs_page.h"
#include "ui/options_page_challenge.h"
#include "ui/options_page_incoming.h"
#include "ui/page_stack.h"
#include "ui/search_page.h"
#include "ui/table_model.h"
#include "ui/table_model_view.h"

namespace kestrova {
namespace {

// ---------------------------------------------------------------------------------------
// The model and the proxy over a bare table.

struct Item {
    std::string name;
    int size = 0;
};

using ItemTable = ManagementTable<Item>;

// Builds a table with a text column and a numeric one. The size column brings its own comparison
// because as text "5" would sort after "40"; the name column leaves that entry empty.
std::unique_ptr<ItemTable> makeItemTable(std::vector<Item> rows) {
    auto table = std::make_unique<ItemTable>(std::vector<TableColumn<Item>>{
        {{"Name", "Name", false}, [](const Item& item) { return item.name; }, {}},
        {{"Size", "Size", true},
         [](const Item& item) { return std::to_string(item.size); },
         [](const Item& a, const Item& b) { return compareValues(a.size, b.size); }},
    });
    table->assign(std::move(rows));
    return table;
}

// The names the proxy shows, top to bottom.
std::vector<std::string> shownNames(const QAbstractItemModel& model) {
    std::vector<std::string> names;
    for (int row = 0; row < model.rowCount(); ++row) {
        // Reads through the model interface, so sorting and filtering both count. Column 0 has to
        // hold the name.
        names.push_back(model.index(row, 0).data().toString().toStdString());
    }
    return names;
}

// Gives the names in the table's own row order, which sorting and filtering must leave alone.
// Comparing it with a fresh table shows whether rows were moved.
std::vector<std::string> storageNames(const ItemTable& table) {
    std::vector<std::string> names;
    for (const Item& item : table.rows()) {
        names.push_back(item.name);
    }
    return names;
}

// Turns storage indices, as order() and shownOrder() return them, into names: over kItems, {1, 3}
// gives "alpha", "bravo".
std::vector<std::string> namesInOrder(const ItemTable& table, std::vector<std::size_t> order) {
    std::vector<std::string> names;
    for (const std::size_t index : order) {
        names.push_back(table.row(index).name);
    }
    return names;
}

// Stored neither by name nor by size, so a proxy that just passes the storage order on fails.
// "alpha" and "echo" share size 10 to show how ties fall.
const std::vector<Item> kItems = {
    {"delta", 40}, {"alpha", 10}, {"charlie", 30}, {"bravo", 20}, {"echo", 10}};

TEST(TableProxyModelTest, ShowsExactlyTheRowsTheFilterPassesInTheTablesOrder) {
    struct Case {
        const char* name;
        std::function<bool(const Item&)> filter;
        // Separate from the filter itself: the first case has a filter that passes nothing, yet
        // all rows show because this is false.
        bool on;
        std::size_t sortColumn;
        bool ascending;
        std::vector<std::string> expected;
    };
    // In the third case sizes up to 20 leave "alpha", "bravo" and "echo". The last case drops only
    // "echo", the one name without an 'a', and the rest follow by size: 10, 20, 30, 40.
    const std::vector<Case> cases = {
        {"filter off shows all, by name",
         [](const Item&) { return false; },
         false,
         0,
         true,
         {"alpha", "bravo", "charlie", "delta", "echo"}},
        {"filter on, nothing passes", [](const Item&) { return false; }, true, 0, true, {}},
        {"small sizes, by name descending",
         [](const Item& i) { return i.size <= 20; },
         true,
         0,
         false,
         {"echo", "bravo", "alpha"}},
        // Equal sizes keep their storage order in both directions, as the table's order does.
        {"by size ascending",
         [](const Item&) { return true; },
         true,
         1,
         true,
         {"alpha", "echo", "bravo", "charlie", "delta"}},
        {"by size descending",
         [](const Item&) { return true; },
         true,
         1,
         false,
         {"delta", "charlie", "bravo", "alpha", "echo"}},
        {"names with an 'a', by size",
         [](const Item& i) { return i.name.find('a') != std::string::npos; },
         true,
         1,
         true,
         {"alpha", "bravo", "charlie", "delta"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared first so that it is destroyed last: the model refers to the table and the proxy
        // to the model.
        auto table = makeItemTable(kItems);
        TableModel model(*table);
        TableProxyModel proxy(model);
        // Sort and filter are set with the proxy already attached, so it has to follow changes and
        // not just read a starting state.
        table->setSort(c.sortColumn, c.ascending);
        table->setFilter(c.filter);
        table->setFilterOn(c.on);
        EXPECT_EQ(shownNames(proxy), c.expected);
        // The written list alone would not show a table that disagrees with its proxy, so the
        // table's own filtered order is compared as well.
        EXPECT_EQ(shownNames(proxy), namesInOrder(*table, table->shownOrder()));
        EXPECT_EQ(storageNames(*table), storageNames(*makeItemTable(kItems)))
            << "sorting must not move the table's rows";
    }
}

// Changes rows while a filter is on, so the proxy must filter and sort again after each step. No
// sort is set here: a new table shows its rows by name, ascending.
TEST(TableProxyModelTest, FollowsRowChangesAndRemovalsOfTheTable) {
    auto table = makeItemTable(kItems);
    TableModel model(*table);
    TableProxyModel proxy(model);
    // Hides only "delta", whose size is 40.
    table->setFilter([](const Item& item) { return item.size < 35; });
    table->setFilterOn(true);
    ASSERT_EQ(shownNames(proxy), (std::vector<std::string>{"alpha", "bravo", "charlie", "echo"}));

    table->update(0, {"able", 5});  // "delta" now passes and sorts first
    EXPECT_EQ(shownNames(proxy),
              (std::vector<std::string>{"able", "alpha", "bravo", "charlie", "echo"}));
    // The index is a storage row, not a shown one. The rows behind it move up, which leaves able,
    // alpha, bravo, echo at 0 to 3.
    table->erase(2);  // "charlie"
    EXPECT_EQ(shownNames(proxy), (std::vector<std::string>{"able", "alpha", "bravo", "echo"}));
    table->insert({"aardvark", 1});
    EXPECT_EQ(shownNames(proxy).front(), "aardvark");
    // The new row is stored last, at 4, but sorts first, so the two mappings must be each other's
    // inverse here: shown 0 to stored 4 and back.
    EXPECT_EQ(proxy.storageRow(0), 4);
    EXPECT_EQ(proxy.proxyRow(4), 0);
}

// A click must reach the table through the proxy, so the table's sort column and direction are
// checked along with the rows shown.
TEST(TableProxyModelTest, AHeaderClickChangesTheTablesOrder) {
    auto table = makeItemTable(kItems);
    TableModel model(*table);
    TableProxyModel proxy(model);
    QTableView view;
    view.setModel(&proxy);
    view.setSortingEnabled(true);
    // With the indicator on column 0, the first click on column 1 changes the column and the
    // second only turns the direction.
    view.horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    view.resize(400, 300);
    view.show();
    // The clicks below are aimed by section positions, so the header has to be laid out on screen
    // first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    QHeaderView* header = view.horizontalHeader();
    // Aims at the middle of a section, clear of the edges where a press would start a resize: a
    // section that begins at 100 and is 80 wide is clicked at x = 140.
    const auto clickSection = [&](int section) {
        const int x = header->sectionViewportPosition(section) + header->sectionSize(section) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    };

    clickSection(1);
    EXPECT_EQ(table->sortColumn(), 1u);
    // Which direction the first click gives is left open; the test needs only that the second one
    // turns it.
    const bool firstDirection = table->sortAscending();
    // No filter is on, so the full order() has to match the rows shown.
    EXPECT_EQ(shownNames(proxy), namesInOrder(*table, table->order()));
    clickSection(1);
    EXPECT_EQ(table->sortColumn(), 1u);
    EXPECT_NE(table->sortAscending(), firstDirection);
    EXPECT_EQ(shownNames(proxy), namesInOrder(*table, table->order()));
    EXPECT_EQ(storageNames(*table), storageNames(*makeItemTable(kItems)));

    // An order given to the table elsewhere reaches the view too.
    table->setSort(0, false);
    EXPECT_EQ(proxy.sortColumn(), 0);
    EXPECT_EQ(proxy.sortOrder(), Qt::DescendingOrder);
    EXPECT_EQ(shownNames(proxy).front(), "echo");
}

// ---------------------------------------------------------------------------------------
// The pages over a management window of a program started on an empty directory.

using test::NoBrowserHistory;

// `state` 1 makes a key that the known page lists as "Enabled"; a key with 0 is the one found
// under the "Disabled keys" choice.
KeyRow keyRow(const std::string& name, const std::string& purpose, std::int32_t state = 1) {
    KeyRow row;
    row.PostBoxName = name;
    row.Description = purpose;
    row.TypeIndicator = "Permanent";
    row.State = state;
    row.DateCreation = 45000;
    return row;
}

// `keys` holds key names run together without a separator, so "KEY111111KEY222222" stands for two
// keys.
FriendRow friendRow(const std::string& name, const std::string& email, const std::string& keys) {
    FriendRow row;
    row.FriendName = name;
    row.FriendEMail = email;
    row.MyKeyForHim = keys;
    // Key names in these tests have nine characters, so this takes the first one. A shorter string
    // would be taken whole, and an empty one leaves the default empty.
    row.MyKeyForHimDefault = keys.substr(0, 9);
    return row;
}

// Holds the chain behind the page tests: program, management window, page stack. Each is built on
// the one before it, which fixes the order of construction and, reversed, of destruction.
class PagesTest : public ::testing::Test {
  protected:
    PagesTest() {
        m_program = std::make_unique<Program>(m_dir.dir(), m_ui, systemRandom(), m_hooks,
                                              std::make_unique<NoBrowserHistory>());
        // Start-up comes before the window is built on the program; the destructor mirrors this by
        // shutting down after the window is gone.
        m_program->startUp();
        m_window =
            std::make_unique<ManagementWindow>(*m_program, m_ui, [](std::function<void()> task) {
                // Queues the window's task on the application object, so it runs on the GUI thread
                // in a later turn of the event loop and not inside the call that hands it over.
                QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
            });
        m_window->fillTables();
        // The rows for the tests replace what fillTables() loaded. KEY222222 is held by Ann and
        // Bob, KEY111111 by Bob alone, and KEY333333 is the only disabled key.
        m_window->tables().keys.assign({keyRow("KEY111111", "for the shop"),
                                        keyRow("KEY222222", "for friends"),
                                        keyRow("KEY333333", "old list", 0)});
        // "shop" occurs in one key's purpose and in one address here, and the filter and search
        // tests count on exactly those two places.
        m_window->tables().known.assign({friendRow("Ann", "ann@example.org", "KEY222222"),
                                         friendRow("Bob", "bob@example.org", "KEY111111KEY222222"),
                                         friendRow("Cid", "cid@shop.example", "KEY333333")});
        m_stack = std::make_unique<PageStack>(*m_window);
        m_stack->resize(900, 600);
        // Clicks and focus need visible widgets with a real layout.
        m_stack->show();
    }
    ~PagesTest() override {
        // The order is spelled out because shutDown() has to be the last step. Left to the
        // members' own destruction, the stack and the window would still be alive when it runs.
        m_stack.reset();
        m_window.reset();
        m_program->shutDown();
    }

    KeysPage& keysPage() const {
        // The cast is not checked at run time. It holds as long as the stack builds a KeysPage for
        // this entry, and the same goes for knownPage() and its type.
        return static_cast<KeysPage&>(*m_stack->listPage(ManagementPage::Keys));
    }
    KnownPage& knownPage() const {
        return static_cast<KnownPage&>(*m_stack->listPage(ManagementPage::Known));
    }
    // Puts the view's cursor on the first row shown with `name` in column 0.
    static void selectRowNamed(ListView& view, const QString& name) {
        // Looks through the shown rows only, so a row hidden by a filter counts as missing.
        for (int row = 0; row < view.proxy().rowCount(); ++row) {
            if (view.proxy().index(row, 0).data().toString() == name) {
                view.setCurrentIndex(view.proxy().index(row, 0));
                return;
            }
        }
        // Ends this helper but not the test, which goes on with the cursor where it was.
        FAIL() << "no row " << name.toStdString();
    }
    static QStringList firstColumn(const QTreeWidget& tree) {
        QStringList texts;
        for (int i = 0; i < tree.topLevelItemCount(); ++i) {
            texts << tree.topLevelItem(i)->text(0);
        }
        return texts;
    }
    // An item view accepts a double click only on the item pressed last, so a single click on the
    // same spot goes first.
    static void doubleClick(QTreeWidget& tree, int index) {
        QTreeWidgetItem* item = tree.topLevelItem(index);
        ASSERT_NE(item, nullptr);
        // The rectangle is in viewport coordinates, which is why the events go to the viewport and
        // not to the tree.
        const QRect rect = tree.visualItemRect(item);
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, rect.center());
    }

    // Declared ahead of the program because its constructor is given all three; members are built
    // from top to bottom and destroyed in reverse.
    test::TempDataDir m_dir;
    ScriptedUserInterface m_ui;
    StartupHooks m_hooks;
    std::unique_ptr<Program> m_program;
    std::unique_ptr<ManagementWindow> m_window;
    std::unique_ptr<PageStack> m_stack;
};

// Follows typed text from the field through the timer to the window's filter and the rows shown.
// Until the delay has passed, neither the filter nor the rows may change.
TEST_F(PagesTest, ATypedFilterAppliesWhenTheDelayHasPassed) {
    m_stack->showPage(ManagementPage::Keys);
    ListPage& page = keysPage();
    ASSERT_EQ(page.view().proxy().rowCount(), 3);
    page.setFilterDelay(20);

    QTest::keyClicks(&page.searchField(), "shop");
    EXPECT_TRUE(page.filterTimer().isActive());
    EXPECT_EQ(page.view().proxy().rowCount(), 3) << "nothing is filtered while typing";
    EXPECT_TRUE(m_window->filterOf(ManagementPage::Keys).text.empty());

    // The limit of 5000 ms is only an upper bound; the wait ends as soon as one row is left.
    EXPECT_TRUE(QTest::qWaitFor([&] { return page.view().proxy().rowCount() == 1; }, 5000));
    EXPECT_EQ(m_window->filterOf(ManagementPage::Keys).text, "shop");
    // The match lies in the purpose, "for the shop", while column 0 shows the key's name, so the
    // filter looks beyond the first column.
    EXPECT_EQ(page.view().proxy().index(0, 0).data().toString(), "KEY111111");

    // "Clear" empties the field, which starts the delay again.
    QTest::mouseClick(&page.clearButton(), Qt::LeftButton);
    EXPECT_TRUE(page.searchField().text().isEmpty());
    EXPECT_TRUE(page.filterTimer().isActive());
    // Applies the empty text at once instead of waiting for the timer a second time.
    page.applyTypedFilter();
    EXPECT_EQ(page.view().proxy().rowCount(), 3);
}

// Unlike typed text, a choice has to take effect within setCurrentIndex(): the checks follow
// without running the event loop.
TEST_F(PagesTest, TheStateChoiceAppliesAtOnce) {
    m_stack->showPage(ManagementPage::Keys);
    ListPage& page = keysPage();
    ASSERT_NE(page.choice(), nullptr);
    ASSERT_EQ(page.choice()->count(), 4);
    // Compared exactly, including the double space.
    EXPECT_EQ(page.choice()->itemText(0).toStdString(), "< All  states >");
    page.choice()->setCurrentIndex(2);  // "Disabled keys"
    EXPECT_EQ(m_window->filterOf(ManagementPage::Keys).choice, 2);
    EXPECT_EQ(page.view().proxy().rowCount(), 1);
    EXPECT_EQ(page.view().proxy().index(0, 0).data().toString(), "KEY333333");
}

// Goes from a key to a known who uses it and back. A double click has to do two things: switch the
// page and move the cursor of the target table, which currentRecord() reveals.
TEST_F(PagesTest, SideListDoubleClicksOpenTheOtherPageOnThatRow) {
    m_stack->showPage(ManagementPage::Keys);
    QSignalSpy requested(m_stack.get(), &PageStack::pageRequested);
    selectRowNamed(keysPage().view(), "KEY222222");
    // KEY222222 is Ann's only key but Bob's second, so finding Bob takes a look past the first
    // name in his keys.
    EXPECT_EQ(firstColumn(keysPage().knownsUsingKey()), (QStringList{"Ann", "Bob"}));

    doubleClick(keysPage().knownsUsingKey(), 1);
    ASSERT_EQ(requested.count(), 1);
    EXPECT_EQ(requested.at(0).at(0).value<ManagementPage>(), ManagementPage::Known);
    EXPECT_EQ(m_stack->shownPage(), ManagementPage::Known);
    const FriendRow* known = m_window->tables().known.currentRecord();
    ASSERT_NE(known, nullptr);
    EXPECT_EQ(known->FriendName, "Bob");

    // Bob's keys, each with its type, state and purpose; a double click goes back.
    QTreeWidget& keys = knownPage().keysOfKnown();
    ASSERT_EQ(keys.topLevelItemCount(), 2);
    EXPECT_EQ(firstColumn(keys), (QStringList{"KEY111111", "KEY222222"}));
    EXPECT_EQ(keys.topLevelItem(0)->text(2).toStdString(), "Enabled");
    EXPECT_EQ(keys.topLevelItem(0)->text(3).toStdString(), "for the shop");

    doubleClick(keys, 0);
    EXPECT_EQ(m_stack->shownPage(), ManagementPage::Keys);
    const KeyRow* key = m_window->tables().keys.currentRecord();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->PostBoxName, "KEY111111");
    // Ann is gone from the list because the cursor came back on KEY111111, not on KEY222222 where
    // it was left, and the list was filled again.
    EXPECT_EQ(firstColumn(keysPage().knownsUsingKey()), (QStringList{"Bob"}));
}

TEST_F(PagesTest, CopyTheValueCopiesTheFocusedCellOfTheCurrentRow) {
    m_stack->showPage(ManagementPage::Known);
    ListView& view = knownPage().view();
    // A known text in the clipboard tells "nothing was copied" apart from "an empty value was
    // copied".
    QApplication::clipboard()->setText("untouched");
    view.copyFocusedValue();
    EXPECT_EQ(QApplication::clipboard()->text(), "untouched") << "no current row: no copy";

    selectRowNamed(view, "Cid");
    const QModelIndex current = view.currentIndex();
    // The column is found by its content, so the test does not depend on the column order; -1
    // means that no cell of the row shows the address.
    int emailColumn = -1;
    for (int column = 0; column < view.proxy().columnCount(); ++column) {
        if (view.proxy().index(current.row(), column).data().toString() == "cid@shop.example") {
            emailColumn = column;
        }
    }
    ASSERT_GE(emailColumn, 0);
    // Stays on the same row and moves only the column, since the copy takes the cell of the
    // current index.
    view.setCurrentIndex(view.proxy().index(current.row(), emailColumn));
    view.copyValueAction()->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "cid@shop.example");
}

// After a search each list has a line of its own. Lines with finds are blue, underlined and
// clickable; those without are black and inert.
TEST_F(PagesTest, SearchLinesAreClickableOnlyWhenTheyFoundRows) {
    m_stack->showPage(ManagementPage::Search);
    SearchPage& search = m_stack->searchPage();
    EXPECT_EQ(search.textField().maxLength(), SearchPage::kMaxTextLength);

    QTest::keyClicks(&search.textField(), "shop");
    QTest::mouseClick(&search.findButton(), Qt::LeftButton);
    EXPECT_EQ(search.resultBox().title().toStdString(), " Search results for: shop ");

    // Box order: quarantine, candidates, deleted, two logs, keys, known, rules, block list.
    constexpr std::size_t kKeysLine = 5;
    constexpr std::size_t kKnownLine = 6;
    constexpr std::size_t kRulesLine = 7;
    for (std::size_t i = 0; i < SearchPage::kLineCount; ++i) {
        SCOPED_TRACE(i);
        // Lines without finds are shown too, so a hidden line means "no search", not "no result".
        EXPECT_FALSE(search.resultLine(i).isHidden());
        // Only the purpose of KEY111111 and the address of Cid contain "shop", hence these two
        // lines and no others.
        const bool found = i == kKeysLine || i == kKnownLine;
        EXPECT_EQ(search.resultLine(i).clickable(), found);
        EXPECT_EQ(search.resultLine(i).palette().color(QPalette::WindowText),
                  found ? QColor(Qt::blue) : QColor(Qt::black));
        EXPECT_EQ(search.resultLine(i).font().underline(), found);
    }
    EXPECT_EQ(search.resultCaption(kKeysLine).text().toStdString(), "MailBoxes Keys:");
    // Counts the finds against the whole table: one of the three keys.
    EXPECT_EQ(search.resultLine(kKeysLine).text().toStdString(), "1 of 3  row(s) are found");

    // A black line does nothing; a blue one opens its page filtered by the text.
    QTest::mouseClick(&search.resultLine(kRulesLine), Qt::LeftButton);
    EXPECT_EQ(m_stack->shownPage(), ManagementPage::Search);
    QTest::mouseClick(&search.resultLine(kKnownLine), Qt::LeftButton);
    EXPECT_EQ(m_stack->shownPage(), ManagementPage::Known);
    // The text lands in the page's own search field, so the filter on the known page is an
    // ordinary one, and only Cid passes it.
    EXPECT_EQ(knownPage().searchField().text().toStdString(), "shop");
    EXPECT_EQ(knownPage().view().proxy().rowCount(), 1);

    // "Clear" forgets the text and hides the lines.
    m_stack->showPage(ManagementPage::Search);
    QTest::mouseClick(&search.clearButton(), Qt::LeftButton);
    EXPECT_TRUE(search.textField().text().isEmpty());
    for (std::size_t i = 0; i < SearchPage::kLineCount; ++i) {
        EXPECT_TRUE(search.resultLine(i).isHidden());
    }
}

// Widths go both ways: resizing a column in the view is written to the window's layout, and a
// width changed in the layout reaches the view through applyColumnWidths().
TEST_F(PagesTest, ColumnWidthsComeFromAndGoToTheWindowsLayout) {
    ListView& view = keysPage().view();
    // Layout entries are matched by field name and not by position, so the lookups below make
    // sense only if column 0 has a name.
    const std::string field = view.source().columns().at(0).fieldName;
    ASSERT_FALSE(field.empty());
    // Searches the layout anew on each call. The result -1 means that "KeysGrid" or the field has
    // no entry, which no real width can be mistaken for.
    const auto storedWidth = [&]() -> int {
        for (const ViewColumns& columns : m_window->columnLayout().views) {
            if (columns.viewName == "KeysGrid") {
                for (const ColumnWidth& column : columns.columns) {
                    if (column.fieldName == field) {
                        return column.width;
                    }
                }
            }
        }
        return -1;
    };
    view.setColumnWidth(0, 123);
    EXPECT_EQ(storedWidth(), 123);

    // Both loops take references, as copies would leave the window's layout at 123.
    for (ViewColumns& columns : m_window->columnLayout().views) {
        if (columns.viewName == "KeysGrid") {
            for (ColumnWidth& column : columns.columns) {
                if (column.fieldName == field) {
                    column.width = 77;
                }
            }
        }
    }
    m_stack->applyColumnWidths();
    EXPECT_EQ(view.columnWidth(0), 77);
}

// An edit by the user and a refresh change the same widgets, but only the edit may set the mark.
// Otherwise every refresh would make untouched options look edited.
TEST_F(PagesTest, OptionsPageChangesMarkTheOptionsButShowingValuesDoesNot) {
    m_stack->showPage(ManagementPage::IncomingMail);
    ASSERT_FALSE(m_window->marks().mailOptions);
    // Written straight into the options; refreshAll() then carries the value to the widgets.
    m_window->mailOptionsPage().enableSafeDelete = false;
    m_stack->refreshAll();
    EXPECT_FALSE(m_window->marks().mailOptions) << "showing values is no edit";

    auto& page = static_cast<IncomingMailPage&>(*m_stack->pageWidget(ManagementPage::IncomingMail));
    EXPECT_FALSE(page.safeDeleteDaysField().isEnabled());
    QCheckBox* safeDelete = nullptr;
    // Found by its caption, so a changed text leaves the pointer null and stops the test at the
    // assertion below.
    for (QCheckBox* box : page.findChildren<QCheckBox*>()) {
        if (box->text() == "Mark only instead of deletion") {
            safeDelete = box;
        }
    }
    ASSERT_NE(safeDelete, nullptr);
    // The option was set to false above, so one click turns it on, and the days field becomes
    // usable with it.
    safeDelete->click();
    EXPECT_TRUE(m_window->mailOptionsPage().enableSafeDelete);
    EXPECT_TRUE(page.safeDeleteDaysField().isEnabled());
    EXPECT_TRUE(m_window->marks().mailOptions);

    // Number fields take digits only, up to their length.
    page.safeDeleteDaysField().clear();
    // The "4" is taken, the "x" refused, the "5" taken; the field is then full at two digits, so
    // "6" and "7" are dropped.
    QTest::keyClicks(&page.safeDeleteDaysField(), "4x567");
    EXPECT_EQ(m_window->mailOptionsPage().safeDeleteDays, "45");
}

TEST_F(PagesTest, TheDeleteKeyDeletesOnTheListPagesOnly) {
    // Bob holds KEY111111 among other keys, so the key is not "in use": one question.
    m_stack->showPage(ManagementPage::Keys);
    ListView& keys = keysPage().view();
    keys.setFocus();
    selectRowNamed(keys, "KEY111111");
    // Queued before the key press because the question is asked while the press is being handled.
    // One answer suffices, as one question is expected.
    m_ui.setNextAnswers({true});
    QTest::keyClick(&keys, Qt::Key_Delete);
    EXPECT_EQ(m_ui.questions(),
              (std::vector<std::string>{"Do you really want to delete the key?"}));
    EXPECT_EQ(keys.proxy().rowCount(), 2);
    EXPECT_TRUE(m_window->marks().keys);

    // The Delete key of the quarantine view is not "Delete".
    m_ui.clear();
    m_stack->showPage(ManagementPage::Quarantine);
    ListView& quarantine = m_stack->listPage(ManagementPage::Quarantine)->view();
    quarantine.setFocus();
    QTest::keyClick(&quarantine, Qt::Key_Delete);
    // The interface was cleared after the deletion above, so an empty list means that this page
    // asked nothing.
    EXPECT_TRUE(m_ui.questions().empty());
}

TEST_F(PagesTest, TheQuarantineAccountChoiceReturnsToAllWhenTheWindowIsActivated) {
    m_program->state().accounts[0].Name = "Home";
    m_program->state().accounts[1].Name = "Work";
    QuarantineViewRow home;
    home.Recno = 1;
    home.AccountName = "Home";
    home.KarantinFrom = "x@example.org";
    // A copy, so that the rows differ only in record number and account and the choice has nothing
    // else to tell them apart by.
    QuarantineViewRow work = home;
    work.Recno = 2;
    work.AccountName = "Work";
    m_window->tables().quarantine.assign({home, work});

    m_stack->showPage(ManagementPage::Quarantine);
    ListPage& page = *m_stack->listPage(ManagementPage::Quarantine);
    ASSERT_NE(page.choice(), nullptr);
    // The entry for all accounts plus "Home" and "Work".
    ASSERT_EQ(page.choice()->count(), 3);
    EXPECT_EQ(page.choice()->itemText(0).toStdString(), "< All >");
    // Entry 2 is "Work", one past its index 1 in the accounts, because "< All >" takes entry 0.
    page.choice()->setCurrentIndex(2);
    EXPECT_EQ(page.view().proxy().rowCount(), 1);
    const QuarantineViewRow* current = m_window->tables().quarantine.currentRecord();
    ASSERT_NE(current, nullptr) << "the cursor goes to the first row";
    EXPECT_EQ(current->AccountName, "Work");

    m_stack->mainWindowActivated();
    // The box, the window's filter and the rows must go back together; resetting the box alone
    // would leave the list filtered under "< All >".
    EXPECT_EQ(page.choice()->currentIndex(), 0);
    EXPECT_EQ(m_window->filterOf(ManagementPage::Quarantine).choice, 0);
    EXPECT_EQ(page.view().proxy().rowCount(), 2);
}

TEST_F(PagesTest, SelectedBlockEntriesAreAskedForInTheOrderTheViewShows) {
    BlockListTable& table = m_window->tables().blockList;
    // Stored as c, a, b and sorted by address, so the view shows a, b, c: storage rows 1, 2, 0. A
    // selection reported in storage order would give 0, 1, 2.
    table.assign({{"c@example.org", "", 45000, 45100},
                  {"a@example.org", "", 45000, 45100},
                  {"b@example.org", "", 45000, 45100}});
    table.setSort(0, true);
    m_stack->showPage(ManagementPage::BlockList);
    ListView& view = m_stack->listPage(ManagementPage::BlockList)->view();
    view.setFocus();
    selectRowNamed(view, "a@example.org");
    m_stack->selectAllRows();
    EXPECT_EQ(table.selectedRows(), (std::vector<std::size_t>{1, 2, 0}));

    // Yes for a, no for b, yes for c. A refusal spares its own entry without ending the round, so
    // the third question still comes and b alone is left.
    m_ui.setNextAnswers({true, false, true});
    QTest::keyClick(&view, Qt::Key_Delete);
    const std::string question = "Do you really want to delete the block rule: ";
    EXPECT_EQ(m_ui.questions(),
              (std::vector<std::string>{question + "a@example.org?", question + "b@example.org?",
                                        question + "c@example.org?"}));
    ASSERT_EQ(table.rowCount(), 1u);
    EXPECT_EQ(table.row(0).AddressField, "b@example.org");
}

TEST_F(PagesTest, ALogWindowShowsTheLogFilteredAndEmptiesItsTableWhenClosed) {
    // The log has to exist before its window is opened. Each line holds two numbers and a text,
    // parted by tabs and ended by CR LF; the first number differs between the lines.
    m_dir.write("IncomingMail.log",
                "2\t45000.5\tDeleted message without key. \"From:\" a@example.org\r\n"
                "0\t45000.25\tChecking the mailbox\r\n");
    m_stack->showPage(ManagementPage::Logs);
    LogsPage& logs = m_stack->logsPage();
    // Found by object name, not by caption.
    auto* view = logs.findChild<QPushButton*>("ViewIncomingLog");
    ASSERT_NE(view, nullptr);
    QTest::mouseClick(view, Qt::LeftButton);
    LogWindow* window = logs.logWindow(LogWindow::Log::Incoming);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle().toStdString(), "View incoming mail log");
    EXPECT_EQ(window->view().proxy().rowCount(), 2);

    window->importanceChoice().setCurrentIndex(1);  // "High"
    EXPECT_EQ(window->view().proxy().rowCount(), 1);
    // Back to the first entry so that the typed text is tested alone and not on top of the
    // importance choice.
    window->importanceChoice().setCurrentIndex(0);
    window->setFilterDelay(20);
    QTest::keyClicks(&window->searchField(), "mailbox");
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->view().proxy().rowCount() == 1; }, 5000));

    window->close();
    // The rows belong to the management window's table and not to the log window, so closing has
    // to empty them there.
    EXPECT_EQ(m_window->tables().incomingLog.rowCount(), 0u);
}

TEST_F(PagesTest, ALogWindowReopensWhereItWasClosed) {
    m_stack->showPage(ManagementPage::Logs);
    LogsPage& logs = m_stack->logsPage();
    LogWindow* window = logs.openLogWindow(LogWindow::Log::Outgoing, {}, true);
    ASSERT_NE(window, nullptr);
    window->setGeometry(40, 50, 610, 420);
    // Copied while the window still exists, and read back because the window may not take the
    // requested geometry exactly.
    const QRect closedAt = window->geometry();
    window->close();
    // Delivers pending deferred deletions now, without waiting for the event loop. `window` may be
    // gone after this and is not used again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    const auto stored = m_window->logWindowPlacement(LogWindow::Log::Outgoing);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->width, closedAt.width());
    EXPECT_EQ(stored->height, closedAt.height());
    // Placements are kept for each log separately, and the incoming log was not opened here.
    EXPECT_FALSE(m_window->logWindowPlacement(LogWindow::Log::Incoming).has_value());

    LogWindow* reopened = logs.openLogWindow(LogWindow::Log::Outgoing, {}, true);
    ASSERT_NE(reopened, nullptr);
    // Only the size is compared, since a window system may choose the position itself.
    EXPECT_EQ(reopened->geometry().size(), closedAt.size());
    reopened->close();
}

// The editor works with bare LF line ends while the template is stored with CR LF, so the text is
// converted on the way in and back again on each edit.
TEST_F(PagesTest, TheTemplateEditorKeepsTheTemplatesLineEnds) {
    m_window->challengeOptionsPage().templateText = "Hello %email%\r\nBye\r\n";
    m_stack->refreshAll();
    m_stack->showPage(ManagementPage::ChallengeResponse);
    auto* editor =
        m_stack->pageWidget(ManagementPage::ChallengeResponse)->findChild<QPlainTextEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->toPlainText().toStdString(), "Hello %email%\nBye\n");
    EXPECT_FALSE(m_window->marks().challengeOptions);

    // Without this the "!" would go to the start of the text, where the cursor stands after
    // loading.
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, "!");
    // The old line ends must come back as CR LF, neither reduced to LF nor with a doubled CR,
    // although only one character was typed.
    EXPECT_EQ(m_window->challengeOptionsPage().templateText, "Hello %email%\r\nBye\r\n!");
    EXPECT_TRUE(m_window->marks().challengeOptions);
}

}  // namespace
}  // namespace kestrova
