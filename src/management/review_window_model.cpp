/*
 * Runs a mail review without widgets. present() fills two tables from the exchange, the user's
 * actions change the rows in those tables, and finish() carries the flags back and then stores the
 * answer. Marking, blocking, "Add to Known" and the quick-view request work on the page held in
 * m_active. Quick view is a handshake through the exchange: a positive quickViewRequest starts it,
 * and the window polls until that number is no longer positive. Once the review is answered or
 * abandoned, isOpen() is false and finish(), requestQuickView() and quickViewNotSpam() do nothing.
 */
#include "management/review_window_model.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <utility>

#include "core/options.h"
#include "core/texts.h"
#include "headers/email_address.h"
#include "lists/block_list.h"
#include "lists/key_choice.h"
#include "lists/key_list.h"
#include "lists/key_syntax.h"
#include "lists/known_list.h"
#include "lists/welcome_expression.h"
#include "management/known_from_sender.h"
#include "management/management_tables.h"
#include "management/management_window.h"
#include "platform/user_interface.h"
#include "smtp/program.h"

namespace kestrova {
namespace {

// Blocked senders stay blocked for ten years unless the user removes them.
// Second-page rows released from the quarantine cannot be put back there.
constexpr int kSpoiledFromQuarantine = 2;

// The whole text must be one number that fits an int: "12" gives 12, while "", "12a", " 12" and
// "+12" give nullopt. "-3" is accepted, so a caller that needs a positive number has to test for
// it.
std::optional<int> messageNumber(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Texts are ordered by their upper-case form first; the plain comparison only breaks ties, so
// texts that differ just in case stand together but still have a fixed order.
int compareTexts(const std::string& a, const std::string& b) {
    const int folded = UpperUtf8(a).compare(UpperUtf8(b));
    return folded != 0 ? folded : a.compare(b);
}

// `get` is captured by value because both lambdas live on in the column after this function has
// returned.
template <typename Get>
TableColumn<ReviewRow> textColumn(std::string_view field, std::string_view caption, Get get) {
    return {{std::string(field), std::string(caption), false},
            [get](const ReviewRow& row) { return get(row); },
            [get](const ReviewRow& a, const ReviewRow& b) { return compareTexts(get(a), get(b)); }};
}

// Shows whole kilobytes, so 12.4 reads "12". The column sorts by the unrounded MsgSize, and rows
// that show the same number can therefore still have an order.
std::string sizeText(double kilobytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", kilobytes);
    return text;
}

// Message numbers sort as numbers; a text that is none sorts after them.
int compareIds(const ReviewRow& a, const ReviewRow& b) {
    const auto first = messageNumber(a.IdField);
    const auto second = messageNumber(b.IdField);
    if (first && second) {
        return compareValues(*first, *second);
    }
    // Exactly one of the two is a number here, and it goes first. Pairs such as "9" and "10" were
    // settled above by value, which puts 9 before 10.
    if (first || second) {
        return first ? -1 : 1;
    }
    return a.IdField.compare(b.IdField);
}

std::unique_ptr<ReviewTable> makeTable(bool secondPage) {
    std::vector<TableColumn<ReviewRow>> columns;
    columns.push_back({{"IdField", std::string(texts::caption::kReviewColumnNumber), true},
                       [](const ReviewRow& row) { return row.IdField; },
                       compareIds});
    columns.push_back(textColumn("FromField", texts::names::kFieldLabelFrom,
                                 [](const ReviewRow& row) { return row.FromField; }));
    columns.push_back(textColumn("ToField", texts::names::kFieldLabelTo,
                                 [](const ReviewRow& row) { return row.ToField; }));
    columns.push_back(textColumn("SubjectField", texts::names::kFieldLabelSubject,
                                 [](const ReviewRow& row) { return row.SubjectField; }));
    columns.push_back({{"MsgSize", std::string(texts::caption::kReviewColumnSize), true},
                       [](const ReviewRow& row) { return sizeText(row.MsgSize); },
                       [](const ReviewRow& a, const ReviewRow& b) {
                           return compareValues(a.MsgSize, b.MsgSize);
                       }});
    if (secondPage) {
        columns.push_back(textColumn("SpoiledKey", texts::caption::kReviewColumnKeyOrRule,
                                     [](const ReviewRow& row) { return row.SpoiledKey; }));
    }
    return std::make_unique<ReviewTable>(std::move(columns), 0);
}

}  // namespace

ReviewWindowContext ReviewWindowContext::of(ManagementWindow& window) {
    Program& program = window.program();
    // The members are filled by position, so this list must keep the order in which the struct
    // declares them. The last one leaves `today` empty, which makes the model use
    // todayDayNumber().
    return {window,          window.ui(),         program.options(),      program.keys(),
            program.known(), program.blockList(), program.state().random, {}};
}

ReviewWindowModel::ReviewWindowModel(ReviewWindowContext context)
    : m_context(std::move(context)),
      m_possibleSpam(makeTable(false)),
      m_secondPage(makeTable(true)) {}

ReviewWindowModel::~ReviewWindowModel() = default;

ReviewTable& ReviewWindowModel::table(ReviewPage page) {
    return page == ReviewPage::PossibleSpam ? *m_possibleSpam : *m_secondPage;
}

const ReviewTable& ReviewWindowModel::table(ReviewPage page) const {
    return page == ReviewPage::PossibleSpam ? *m_possibleSpam : *m_secondPage;
}

DayNumber ReviewWindowModel::today() const {
    return m_context.today ? m_context.today() : todayDayNumber();
}

void ReviewWindowModel::present(std::shared_ptr<ReviewExchange> exchange) {
    // A null exchange is allowed: it empties both tables and leaves no review open. The quick-view
    // state is reset in either case, so a download asked for in an earlier review is not awaited
    // in this one.
    m_exchange = std::move(exchange);
    m_singleRow = false;
    m_quickViewWaiting = false;
    m_quickViewMessage = 0;
    if (!m_exchange) {
        m_possibleSpam->clear();
        m_secondPage->clear();
        return;
    }
    m_exchange->mayClose = false;
    m_possibleSpam->assign(m_exchange->possibleSpam);
    m_secondPage->assign(m_exchange->secondPage);
    // The search text outlives a review, so the filter is set again before the current rows are
    // chosen; the first row shown depends on it.
    applySearch();
    moveToFirstShown(*m_possibleSpam);
    moveToFirstShown(*m_secondPage);
    m_active = m_secondPage->empty() ? ReviewPage::PossibleSpam : ReviewPage::SecondPage;
}

bool ReviewWindowModel::isOpen() const {
    // The answer and the abandoned flag are read anew on each call, so the result can change
    // between two calls.
    return m_exchange && m_exchange->answer.load() == ReviewAnswer::None &&
           !m_exchange->abandoned.load();
}

std::string ReviewWindowModel::accountLabel() const {
    return std::string(texts::caption::kProxyAccountNameLabel) +
           (m_exchange ? m_exchange->accountName : std::string());
}

bool ReviewWindowModel::pageShown(ReviewPage page) const {
    return !table(page).empty();
}

std::string ReviewWindowModel::countText() const {
    return std::string(texts::caption::kCountLabel) + std::to_string(table(m_active).shownCount());
}

bool ReviewWindowModel::finish(ReviewAnswer answer) {
    // None is refused because it is the value that means "not answered yet"; storing it would
    // leave the review open.
    if (!isOpen() || answer == ReviewAnswer::None) {
        return false;
    }
    // Only the two flags travel back, to the first exchange row with the same IdField. Other
    // changes to a table row, such as AddedToKnown, stay in the window.
    const auto writeBack = [](const ReviewTable& table, std::vector<ReviewRow>& rows) {
        for (const ReviewRow& shown : table.rows()) {
            for (ReviewRow& row : rows) {
                if (row.IdField == shown.IdField) {
                    row.SpamFlag = shown.SpamFlag;
                    row.StoreFlag = shown.StoreFlag;
                    break;
                }
            }
        }
    };
    writeBack(*m_possibleSpam, m_exchange->possibleSpam);
    writeBack(*m_secondPage, m_exchange->secondPage);
    m_quickViewWaiting = false;
    // The session reads the answer first and then may-close.
    m_exchange->mayClose = true;
    // From this store on isOpen() is false, so a second finish() returns false and mayClose() lets
    // the window go without a message.
    m_exchange->answer = answer;
    return true;
}

bool ReviewWindowModel::mayClose() {
    if (!isOpen()) {
        return true;
    }
    m_context.ui.showMessage(MessageIcon::Warning, std::string(texts::msg::kPressProcessOrSkipAll),
                             std::string(texts::caption::kWarning));
    return false;
}

void ReviewWindowModel::abandon() {
    if (m_exchange) {
        // This alone ends the review for isOpen(). No answer is stored and the marks made so far
        // are not written back.
        m_exchange->abandoned = true;
    }
    m_quickViewWaiting = false;
}

void ReviewWindowModel::markNotSpam() {
    mark(Mark::NotSpam);
}

void ReviewWindowModel::markSpam() {
    mark(Mark::Spam);
}

void ReviewWindowModel::addToQuarantine() {
    mark(Mark::Quarantine);
}

void ReviewWindowModel::mark(Mark kind) {
    ReviewTable& table = this->table(m_active);
    const bool firstPage = m_active == ReviewPage::PossibleSpam;
    const bool currentOnly = m_singleRow && firstPage && kind != Mark::NotSpam;
    for (const std::size_t index : table.rowsToActOn(currentOnly)) {
        if (index >= table.rowCount()) {
            continue;
        }
        // The row is changed as a copy and handed back through update(), so the table learns of
        // the change.
        ReviewRow row = table.row(index);
        if (row.IdField.empty()) {
            continue;
        }
        if (kind == Mark::Quarantine && !firstPage && row.SpoiledType == kSpoiledFromQuarantine) {
            continue;
        }
        // Each mark sets both flags, so they are never left set together: Spam gives true and
        // false, Quarantine false and true, NotSpam false for both. A new mark thus replaces the
        // old one.
        row.SpamFlag = kind == Mark::Spam;
        row.StoreFlag = kind == Mark::Quarantine;
        table.update(index, std::move(row));
    }
}

void ReviewWindowModel::blockAddress() {
    block(BlockVariant::Address);
}

void ReviewWindowModel::blockDomain() {
    block(BlockVariant::Domain);
}

// Each row to act on gets its own question. Refusing one goes on to the next, while an exception
// ends the loop and leaves the blocks already made in place.
void ReviewWindowModel::block(BlockVariant variant) {
    ReviewTable& table = this->table(m_active);
    const std::optional<std::size_t> current = table.currentRow();
    try {
        for (const std::size_t index : table.rowsToActOn()) {
            if (index >= table.rowCount()) {
                continue;
            }
            const SenderBlock block =
                BlockSenderByUser(m_context.window.tables().blockList, m_context.blockList,
                                  m_context.ui, table.row(index).FromField, variant,
                                  QuestionButtons::OkCancel, std::floor(today()));
            // The two results are tested separately: a changed table is marked edited even when
            // `confirmed` is false, but only a confirmed block marks the row as spam.
            if (block.tableChanged) {
                m_context.window.markEdited(EditedMark::Block);
            }
            if (!block.confirmed) {
                continue;
            }
            // markSpam() takes no row, so the blocked row is made current and m_singleRow is
            // raised for the length of the call.
            table.setCurrentRow(index);
            m_singleRow = true;
            markSpam();
            m_singleRow = false;
        }
    } catch (const std::exception& error) {
        // An exception may have come from inside markSpam(), before the flag was lowered; left
        // set, it would narrow later marks on the first page to the current row.
        m_singleRow = false;
        m_context.ui.showError(error.what());
    }
    // Runs after success and after a caught exception alike, so the user's current row comes back
    // in both cases.
    table.setCurrentRow(current);
}

void ReviewWindowModel::addToKnown() {
    ReviewTable& table = this->table(m_active);
    const std::optional<std::size_t> current = table.currentRow();
    if (!current) {
        return;
    }
    // A copy is edited from here on and stored twice: once after the user confirms, and once more
    // when the addressee is in the list.
    ReviewRow row = table.row(*current);
    if (row.IdField.empty() || row.FromField.empty()) {
        return;
    }
    UserInterface& ui = m_context.ui;
    if (row.AddedToKnown) {
        ui.showMessage(MessageIcon::Information,
                       std::string(texts::msg::kAddresseeAlreadyAddedToKnown),
                       std::string(texts::caption::kInformation));
        return;
    }
    const std::string question = std::string(texts::msg::kAddToKnownQuestionStart) + row.FromField +
                                 std::string(texts::msg::kAddToKnownQuestionEnd);
    if (!ui.askQuestion(question, std::string(texts::caption::kConfirmation),
                        QuestionButtons::OkCancel)) {
        return;
    }
    // The row counts as wanted mail as soon as the user confirms, before the key is chosen, so the
    // marks are cleared even if a later step throws.
    row.SpamFlag = false;
    row.StoreFlag = false;
    table.update(*current, row);

    // The user is asked before the key list is locked, so the lock is not held while a dialog may
    // be waiting.
    const KeyChoiceAnswer answer =
        AskKeyForNewKnownOnUiThread(m_context.keys, row.FromField, m_context.options, ui);
    KnownFromSender made;
    {
        // The new key's name stays unique until it is in the list.
        KeyList& keys = m_context.keys;
        const auto held = keys.lock();
        const KeyStore store{[&keys](std::string_view name) { return KeyStateOf(keys, name); },
                             [&keys, this] { return NewUniqueKeyName(keys, m_context.random); }};
        made = BuildKnownFromSender(row.FromField, answer, m_context.options, store, today(),
                                    texts::stored::kKnownCommentAskMeMode);
        if (made.newKey) {
            keys.append(*made.newKey);
            keys.setChanged(true);
        }
    }
    // Appended after the key block, so when a new key was made it is already in the key list by
    // the time the addressee appears.
    m_context.known.append(made.addressee);
    m_context.known.setChanged(true);

    row.AddedToKnown = true;
    table.update(*current, std::move(row));
}

void ReviewWindowModel::applySearch() {
    // The filter keeps its own copy of the text and of the case option. A later setSearchText() or
    // option change therefore has no effect on the rows shown until applySearch() runs again.
    const std::string text = m_searchText;
    const bool caseSensitive = m_context.options.general.SearchCaseSensivity;
    for (ReviewTable* table : {m_possibleSpam.get(), m_secondPage.get()}) {
        table->setFilter([text, caseSensitive](const ReviewRow& row) {
            return cellContains(row.FromField, text, caseSensitive) ||
                   cellContains(row.ToField, text, caseSensitive) ||
                   cellContains(row.SubjectField, text, caseSensitive);
        });
        table->setFilterOn(!text.empty());
    }
}

ReviewCellLook ReviewWindowModel::cellLook(ReviewPage page, std::size_t row,
                                           std::size_t column) const {
    const ReviewTable& table = this->table(page);
    ReviewCellLook look;
    // A row index past the end gets the default look: green text, no yellow, not bold.
    if (row >= table.rowCount()) {
        return look;
    }
    const ReviewRow& record = table.row(row);
    // StoreFlag is tested first, so it would win over SpamFlag if a row came in with both set.
    if (record.StoreFlag) {
        look.text = ReviewCellLook::Text::Black;
        look.yellowBackground = true;
    } else {
        look.text = record.SpamFlag ? ReviewCellLook::Text::Red : ReviewCellLook::Text::Green;
    }
    // An open exchange brings its own limit; the option serves only when there is none.
    const int limit =
        m_exchange ? m_exchange->bigMessageSizeKb : m_context.options.incoming.BigMessageSize;
    // The comparison is strict and uses the unrounded size: with a limit of 100, a size of 100 is
    // not bold but 100.4 is, though both read "100". If the table has no size column, the empty
    // optional equals no column number.
    look.bold = reviewSizeColumn(table) == column && record.MsgSize > limit;
    return look;
}

bool ReviewWindowModel::requestQuickView() {
    if (!isOpen() || quickViewPending()) {
        return false;
    }
    const ReviewTable& table = this->table(m_active);
    const ReviewRow* row = table.currentRecord();
    if (row == nullptr || row->IdField.empty() || row->FromField.empty()) {
        return false;
    }
    const std::optional<int> number = messageNumber(row->IdField);
    // Zero and negative numbers are refused because only a positive quickViewRequest counts as a
    // running download; any other value would look finished at once.
    if (!number || *number <= 0) {
        return false;
    }
    // Takes out and drops a result left from an earlier download, which takeFinishedQuickView()
    // could otherwise hand out as the answer to this one.
    m_exchange->takeQuickViewResult();
    m_exchange->quickViewPercent = 0;
    m_exchange->quickViewSizeKb = static_cast<int>(std::llround(row->MsgSize));
    // Last: the session acts once it sees the number.
    m_exchange->quickViewRequest = *number;
    m_quickViewWaiting = true;
    m_quickViewMessage = *number;
    return true;
}

bool ReviewWindowModel::quickViewPending() const {
    return m_quickViewWaiting && m_exchange && m_exchange->quickViewRequest.load() > 0;
}

int ReviewWindowModel::quickViewPercent() const {
    // The percentage is clamped, so the caller gets 0 to 100 whatever value the exchange holds.
    return m_exchange ? std::clamp(m_exchange->quickViewPercent.load(), 0, 100) : 0;
}

std::optional<QuickViewResult> ReviewWindowModel::takeFinishedQuickView() {
    if (!m_quickViewWaiting || !m_exchange || m_exchange->quickViewRequest.load() > 0) {
        return std::nullopt;
    }
    // Cleared before the result is taken, so each finished download is reported once and the next
    // call returns nullopt.
    m_quickViewWaiting = false;
    return m_exchange->takeQuickViewResult().value_or(QuickViewResult{});
}

// Searches the possible-spam table whichever page is active. The number is compared as text, so 7
// finds the IdField "7" but not "07", and only the first match is changed.
void ReviewWindowModel::quickViewNotSpam(int messageNumber) {
    if (!isOpen()) {
        return;
    }
    ReviewTable& table = *m_possibleSpam;
    const std::string id = std::to_string(messageNumber);
    for (std::size_t index = 0; index < table.rowCount(); ++index) {
        if (table.row(index).IdField == id) {
            ReviewRow row = table.row(index);
            row.SpamFlag = false;
            row.StoreFlag = false;
            table.update(index, std::move(row));
            return;
        }
    }
}

// The name must stay equal to the field name makeTable() gives the size column; cellLook() finds
// through it the cells it may set bold.
std::optional<std::size_t> reviewSizeColumn(const ReviewTable& table) {
    return columnOf(table, "MsgSize");
}

}  // namespace kestrova
