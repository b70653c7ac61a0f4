/*
 * Gives the list pages their common frame: a heading, a filter row, the table view and a splitter
 * that can take a side widget. The search text and the choice are stored in the window's filter
 * for the page and then applied to the view, the text after a delay and the choice at once.
 * opened() goes the other way and loads the stored filter into the widgets, with m_loading set so
 * that this does not count as user input. Derived pages update their side content in refresh(),
 * which runs on opening and when the current row moves.
 */
#include "ui/list_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include "management/management_window.h"
#include "management/page_texts.h"
#include "ui/table_model_view.h"

namespace kestrova {

ListPage::ListPage(ManagementWindow& window, ListPageSetup setup, QWidget* parent)
    : QWidget(parent), m_window(window), m_setup(std::move(setup)) {
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(toQString(m_setup.heading), this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);

    auto* filterRow = new QHBoxLayout();
    if (!m_setup.choiceLabel.empty()) {
        filterRow->addWidget(new QLabel(toQString(m_setup.choiceLabel), this));
        m_choice = new QComboBox(this);
        for (const auto& entry : m_setup.choices) {
            m_choice->addItem(toQString(entry));
        }
        filterRow->addWidget(m_choice);
        // Connected only after the entries are in: the first addItem makes index 0 current and
        // emits the signal, and chooseEntry would then use m_view before it is created.
        connect(m_choice, &QComboBox::currentIndexChanged, this, &ListPage::chooseEntry);
    }
    auto* searchLabel = new QLabel(toQString(m_setup.searchLabel), this);
    filterRow->addWidget(searchLabel);
    m_search = new QLineEdit(this);
    searchLabel->setBuddy(m_search);
    filterRow->addWidget(m_search, 1);
    m_clear = new QPushButton(toQString(page_texts::kClear), this);
    filterRow->addWidget(m_clear);
    if (m_setup.refreshButton) {
        m_refresh = new QPushButton(toQString(page_texts::kRefresh), this);
        filterRow->addWidget(m_refresh);
        connect(m_refresh, &QPushButton::clicked, this, [this] { refreshPage(); });
    }
    layout->addLayout(filterRow);

    m_view = new ListView(window, m_setup.page, *m_setup.table, m_setup.viewName, this);
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->addWidget(m_view);
    layout->addWidget(m_splitter, 1);

    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(ManagementWindow::filterDelayMs(m_setup.page));
    connect(m_timer, &QTimer::timeout, this, &ListPage::applyTypedFilter);
    connect(m_search, &QLineEdit::textChanged, this, [this] {
        // Text set by opened() must not start the timer, as it came from the stored filter.
        if (!m_loading) {
            m_timer->start();
        }
    });
    connect(m_clear, &QPushButton::clicked, this, [this] {
        // Clearing a field that holds text takes the same path as typing, so the filter changes
        // only when the timer runs out.
        m_search->clear();
        m_view->setFocus(Qt::OtherFocusReason);
    });
    connect(m_view, &ListView::focusChanged, this, &ListPage::commandsChanged);
    connect(m_view, &ListView::currentRowMoved, this, [this] {
        refresh();
        emit commandsChanged();
    });
}

void ListPage::setFilterDelay(int milliseconds) {
    m_timer->setInterval(milliseconds);
}

void ListPage::opened() {
    const PageFilter& filter = m_window.filterOf(m_setup.page);
    m_loading = true;
    // An equal text is not set again, which would move the cursor in the field.
    if (m_search->text().toStdString() != filter.text) {
        m_search->setText(QString::fromStdString(filter.text));
    }
    // A stored index outside the present entries is ignored and the box keeps its current entry.
    if (m_choice != nullptr && filter.choice >= 0 && filter.choice < m_choice->count()) {
        m_choice->setCurrentIndex(filter.choice);
    }
    m_loading = false;
    refresh();
}

void ListPage::applyTypedFilter() {
    // When this is called before the timeout, stopping the timer prevents a second run for the
    // same text.
    m_timer->stop();
    m_window.filterOf(m_setup.page).text = m_search->text().toStdString();
    reapplyFilter();
    emit commandsChanged();
}

void ListPage::addSideWidget(QWidget* widget) {
    m_splitter->addWidget(widget);
}

void ListPage::setChoiceEntries(const std::vector<std::string>& entries) {
    if (m_choice == nullptr) {
        return;
    }
    // The choice is kept by its text, since its position may change. If B was chosen in A, B and
    // the new entries are A, X, B, the index goes from 1 to 2; the stored filter still holds 1, so
    // chooseEntry(2) runs. A text that is gone falls back to the first entry.
    const QString chosen = m_choice->currentText();
    // Emptying and refilling the box emits index changes. With the flag set chooseEntry ignores
    // them, so the stored choice survives for the comparison below.
    m_loading = true;
    m_choice->clear();
    for (const auto& entry : entries) {
        m_choice->addItem(QString::fromStdString(entry));
    }
    const int index = m_choice->findText(chosen);
    m_choice->setCurrentIndex(index >= 0 ? index : 0);
    m_loading = false;
    const int current = m_choice->currentIndex();
    if (m_window.filterOf(m_setup.page).choice != current) {
        chooseEntry(current);
    }
}

void ListPage::refreshPage() {
    // The window opens the page first, so that opened() loads the filter and refreshes from the
    // state this leaves.
    m_window.openPage(m_setup.page);
    opened();
    emit commandsChanged();
}

void ListPage::reapplyFilter() {
    m_view->applyFilter([this] { m_window.applyFilter(m_setup.page); });
    // The quarantine's cursor goes to the first row after each change of its filter.
    if (m_setup.page == ManagementPage::Quarantine && m_view->proxy().rowCount() > 0) {
        m_view->setCurrentIndex(m_view->proxy().index(0, 0));
    }
}

void ListPage::chooseEntry(int index) {
    // Index -1 means the box has no current entry, as when it is empty; storing it would replace a
    // real choice.
    if (m_loading || index < 0) {
        return;
    }
    m_window.filterOf(m_setup.page).choice = index;
    reapplyFilter();
    emit commandsChanged();
}

}  // namespace kestrova
