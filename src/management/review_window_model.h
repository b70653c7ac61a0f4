#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "management/management_table.h"
#include "management/management_tables.h"
#include "platform/day_number.h"
#include "platform/review_exchange.h"

namespace kestrova {

class BlockList;
class KeyList;
class KnownList;
class ManagementWindow;
class RandomSource;
class UserInterface;
struct Options;

using ReviewTable = ManagementTable<ReviewRow>;

enum class ReviewPage { PossibleSpam = 0, SecondPage = 1 };

// What the review window works with besides the exchange. The lists are the shared ones
// the running program holds; the block-list table is the management window's.
struct ReviewWindowContext {
    ManagementWindow& window;
    UserInterface& ui;
    const Options& options;
    KeyList& keys;
    KnownList& known;
    BlockList& blockList;
    RandomSource& random;
    std::function<DayNumber()> today;  // empty: todayDayNumber()

    // The context of the program behind `window`, with its bridge.
    static ReviewWindowContext of(ManagementWindow& window);
};

// How a cell of a review grid looks: text red for a row marked spam, green otherwise; a
// row to be kept in the quarantine black on yellow; the size bold above the big-message
// limit.
struct ReviewCellLook {
    enum class Text { Red, Green, Black };
    Text text = Text::Green;
    bool yellowBackground = false;
    bool bold = false;

    bool operator==(const ReviewCellLook&) const = default;
};

// The review window without widgets: its two tables filled from a review exchange, the
// pages shown, the marking, blocking and "Add to Known" actions, the search, the
// quick-view request and the answer. User-interface thread only. Between present() and
// the answer the exchange's rows belong to the window: the session reads them back only
// after mayClose and answer are set.
class ReviewWindowModel {
  public:
    explicit ReviewWindowModel(ReviewWindowContext context);
    ~ReviewWindowModel();
    ReviewWindowModel(const ReviewWindowModel&) = delete;
    ReviewWindowModel& operator=(const ReviewWindowModel&) = delete;

    ReviewTable& table(ReviewPage page);
    const ReviewTable& table(ReviewPage page) const;

    // --- opening and closing
    // Fills both tables from the exchange (each with its current row on its first row
    // shown), clears the exchange's may-close flag and makes the second page active when
    // it has rows.
    void present(std::shared_ptr<ReviewExchange> exchange);
    // A review is shown and neither answered nor abandoned.
    bool isOpen() const;
    const std::shared_ptr<ReviewExchange>& exchange() const { return m_exchange; }
    // "Proxy account name: " and the account's name.
    std::string accountLabel() const;
    // A page is shown only when its table has rows.
    bool pageShown(ReviewPage page) const;
    ReviewPage activePage() const { return m_active; }
    void setActivePage(ReviewPage page) { m_active = page; }
    // "Count: " and the number of rows the active page shows.
    std::string countText() const;

    // "Process" or "Skip  All": the tables' SpamFlag and StoreFlag go back into the
    // exchange's rows (matched by IdField, whatever the filter shows), then may-close is
    // set, then the answer. False (nothing done) when no review is open.
    bool finish(ReviewAnswer answer);
    // Whether the window may close now: always when no review is open; otherwise the
    // user is told to press "Process" or "Skip  All" and the answer is false.
    bool mayClose();
    // The program is stopping: the review ends without an answer.
    void abandon();

    // --- marking actions on the active page: the selected rows, or the current row when
    // none is selected; rows without IdField are passed over.
    void markNotSpam();
    void markSpam();
    void addToQuarantine();
    // "Block It" / "Add the address to the block list", and "Add the domain to the
    // block list": each confirmed address or domain goes into the management window's
    // block-list table (marked edited) and its row is marked spam.
    void blockAddress();
    void blockDomain();
    // "Add to Known" for the current row of the active page.
    void addToKnown();

    // --- search over both tables: FromField, ToField or SubjectField contains the text
    const std::string& searchText() const { return m_searchText; }
    void setSearchText(std::string text) { m_searchText = std::move(text); }
    void applySearch();

    ReviewCellLook cellLook(ReviewPage page, std::size_t row, std::size_t column) const;

    // --- quick view
    // Asks the session to download the current row of the active page (IdField a message
    // number, FromField not empty); false when nothing was asked.
    bool requestQuickView();
    // A download was asked for and has not finished yet.
    bool quickViewPending() const;
    int quickViewPercent() const;
    // Once the download asked for has finished: its result (also an empty one when the
    // session gave none); nullopt while it runs or when none was asked for.
    std::optional<QuickViewResult> takeFinishedQuickView();
    // The message number of the last quick view asked for (0: none).
    int quickViewMessage() const { return m_quickViewMessage; }
    // The quick view's "NOT Spam": the possible-spam row of that message becomes not
    // spam; the current row and the filter stay. Nothing once the review has ended.
    void quickViewNotSpam(int messageNumber);

  private:
    enum class Mark { NotSpam, Spam, Quarantine };
    void mark(Mark kind);
    using BlockVariant = BlockTarget;
    void block(BlockVariant variant);
    DayNumber today() const;

    ReviewWindowContext m_context;
    std::unique_ptr<ReviewTable> m_possibleSpam;
    std::unique_ptr<ReviewTable> m_secondPage;
    std::shared_ptr<ReviewExchange> m_exchange;
    ReviewPage m_active = ReviewPage::PossibleSpam;
    // While set, "Spam" and "Add to Quarantine" on the first page act on the current row
    // only (the block actions mark the row they block).
    bool m_singleRow = false;
    std::string m_searchText;
    bool m_quickViewWaiting = false;
    int m_quickViewMessage = 0;
};

// The column of `table` that shows the size (bold above the limit).
std::optional<std::size_t> reviewSizeColumn(const ReviewTable& table);

}  // namespace kestrova
