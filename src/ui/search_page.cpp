/*
 * One text is searched for in all lists and the hits are shown in a fixed set of result lines.
 * findIt() takes the text, asks the management window for results and places each in the line that
 * slotOf() names; clear() is the same path with an empty text. A click on a line with hits goes
 * through openLine(), which first hands the result to the window and then signals which page or
 * log window to show. The texts, counts and m_searched belong together, as openLine() uses the
 * stored result along with the text it was found for.
 */
#include "ui/search_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "management/page_texts.h"
#include "ui/table_model.h"

namespace kestrova {

namespace {

// The position of an entry in kLineSlots is also its index in m_lines and its row in the grid, so
// the table alone sets the order on screen.
struct LineSlot {
    ManagementPage page;
    SearchResultLine::Log log;
};

// The lines in the result box's order.
constexpr std::array<LineSlot, SearchPage::kLineCount> kLineSlots = {{
    {ManagementPage::Quarantine, SearchResultLine::Log::None},
    {ManagementPage::Candidates, SearchResultLine::Log::None},
    {ManagementPage::Deleted, SearchResultLine::Log::None},
    {ManagementPage::Logs, SearchResultLine::Log::Incoming},
    {ManagementPage::Logs, SearchResultLine::Log::Outgoing},
    {ManagementPage::Keys, SearchResultLine::Log::None},
    {ManagementPage::Known, SearchResultLine::Log::None},
    {ManagementPage::WelcomeRules, SearchResultLine::Log::None},
    {ManagementPage::BlockList, SearchResultLine::Log::None},
}};

// Gives the line index for a result, or -1 if no line fits. Only the Logs page has two lines, so
// the log is compared there and ignored elsewhere. An outgoing log result passes over index 3,
// where the page fits but the log does not, and gets 4; a Keys result gets 5.
int slotOf(const SearchResultLine& line) {
    for (std::size_t i = 0; i < kLineSlots.size(); ++i) {
        const LineSlot& slot = kLineSlots[i];
        if (slot.page == line.page && (slot.page != ManagementPage::Logs || slot.log == line.log)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace

// Plain text keeps a result that looks like markup from being rendered as rich text.
SearchResultLabel::SearchResultLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setResult({}, false);
}

void SearchResultLabel::setResult(const QString& text, bool clickable) {
    m_clickable = clickable;
    setText(text);
    QFont font = this->font();
    font.setUnderline(clickable);
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, clickable ? Qt::blue : Qt::black);
    setPalette(palette);
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// A click counts when the left button is released inside the label, so dragging off it before the
// release cancels the click.
void SearchResultLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (m_clickable && event->button() == Qt::LeftButton && rect().contains(event->pos())) {
        emit clicked();
    }
}

SearchPage::SearchPage(ManagementWindow& window, QWidget* parent)
    : QWidget(parent), m_window(window) {
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(toQString(page_texts::kSearchPage), this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);

    auto* row = new QHBoxLayout();
    m_text = new QLineEdit(this);
    m_text->setMaxLength(kMaxTextLength);
    row->addWidget(m_text, 1);
    m_find = new QPushButton(toQString(page_texts::kFindIt), this);
    m_find->setDefault(true);
    row->addWidget(m_find);
    m_clear = new QPushButton(toQString(page_texts::kClear), this);
    row->addWidget(m_clear);
    layout->addLayout(row);
    m_caseSensitive = new QCheckBox(toQString(page_texts::kSearchCaseSensitivity), this);
    layout->addWidget(m_caseSensitive);

    m_results = new QGroupBox(this);
    auto* grid = new QGridLayout(m_results);
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        Line& line = m_lines[i];
        line.caption = new QLabel(m_results);
        line.count = new SearchResultLabel(m_results);
        grid->addWidget(line.caption, static_cast<int>(i), 0);
        grid->addWidget(line.count, static_cast<int>(i), 1);
        // The index is captured by value, since the loop variable is gone by the time a label is
        // clicked.
        connect(line.count, &SearchResultLabel::clicked, this, [this, i] { openLine(i); });
    }
    grid->setColumnStretch(1, 1);
    layout->addWidget(m_results);
    layout->addStretch(1);
    setLinesVisible(false);

    connect(m_find, &QPushButton::clicked, this, &SearchPage::findIt);
    connect(m_text, &QLineEdit::returnPressed, this, &SearchPage::findIt);
    connect(m_clear, &QPushButton::clicked, this, &SearchPage::clear);
    connect(m_caseSensitive, &QCheckBox::toggled, this,
            [this](bool on) { m_window.setSearchCaseSensitive(on); });
}

// Without the blocker, setChecked() would emit toggled and write the value just read back to the
// window.
void SearchPage::opened() {
    const QSignalBlocker blocker(m_caseSensitive);
    m_caseSensitive->setChecked(m_window.searchCaseSensitive());
}

// Runs a search for the current text. The lines are hidden first and shown again only for a
// non-empty text, so an empty one leaves just the box title.
void SearchPage::findIt() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setLinesVisible(false);
    m_searched = m_text->text().toStdString();
    m_results->setTitle(toQString(page_texts::kSearchResultsFor) + m_text->text() +
                        toQString(page_texts::kSearchResultsForEnd));
    if (!m_searched.empty()) {
        // Each line is emptied first, because a list that returns no result would otherwise keep
        // the text and link of the previous search.
        for (Line& line : m_lines) {
            line.result = {};
            line.caption->clear();
            line.count->setResult({}, false);
        }
        for (SearchResultLine& result : m_window.searchEverywhere(m_searched)) {
            const int slot = slotOf(result);
            if (slot < 0) {
                continue;
            }
            Line& line = m_lines[static_cast<std::size_t>(slot)];
            line.caption->setText(QString::fromStdString(result.caption));
            line.count->setResult(QString::fromStdString(result.text), result.found > 0);
            // The move comes last, as the caption, text and count are read from the result above.
            line.result = std::move(result);
        }
        setLinesVisible(true);
    }
    QApplication::restoreOverrideCursor();
}

void SearchPage::clear() {
    m_text->clear();
    m_searched.clear();
    findIt();
}

void SearchPage::openLine(std::size_t index) {
    const Line& line = m_lines.at(index);
    if (line.result.found == 0 || m_searched.empty()) {
        return;
    }
    // Copies are used because the call and the signals below may lead to a new search, which would
    // overwrite both the line and m_searched.
    const SearchResultLine result = line.result;
    const std::string text = m_searched;
    m_window.openSearchResult(result, text);
    if (result.log != SearchResultLine::Log::None) {
        emit logWindowRequested(result.log, QString::fromStdString(text));
    } else {
        emit pageRequested(result.page);
    }
}

void SearchPage::setLinesVisible(bool visible) {
    for (Line& line : m_lines) {
        line.caption->setVisible(visible);
        line.count->setVisible(visible);
    }
}

}  // namespace kestrova
