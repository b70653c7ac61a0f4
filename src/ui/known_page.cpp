/*
 * Builds the page of known addressees, with a side list of the keys that belong to the current
 * one. refresh() asks the window for those keys and looks each one up in the key table to fill in
 * its type, state and description. A double click on a key emits jumpRequested for the keys page
 * with the key stored in the item.
 */
#include "ui/known_page.h"

#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "management/management_window.h"
#include "management/page_texts.h"
#include "ui/table_model.h"

namespace kestrova {

namespace {

// No choice label or entries are set here, unlike in the keys page's setup.
ListPageSetup knownSetup(ManagementWindow& window) {
    ListPageSetup setup;
    setup.page = ManagementPage::Known;
    setup.table = &window.tables().known;
    setup.viewName = "FriendsGrid";
    setup.heading = page_texts::kPageKnown;
    setup.searchLabel = page_texts::kKnownSearch;
    return setup;
}

}  // namespace

KnownPage::KnownPage(ManagementWindow& window, QWidget* parent)
    : ListPage(window, knownSetup(window), parent) {
    auto* side = new QWidget(this);
    auto* layout = new QVBoxLayout(side);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(toQString(page_texts::kKeysOfKnown), side));
    m_keys = new QTreeWidget(side);
    m_keys->setObjectName("KeysOfKnown");
    m_keys->setRootIsDecorated(false);
    m_keys->setHeaderLabels({toQString(page_texts::kColumnKey), toQString(page_texts::kColumnType),
                             toQString(page_texts::kColumnState),
                             toQString(page_texts::kColumnPurpose)});
    layout->addWidget(m_keys);
    addSideWidget(side);

    connect(m_keys, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (item != nullptr) {
            emit jumpRequested(ManagementPage::Keys, item->data(0, Qt::UserRole).toString());
        }
    });
}

void KnownPage::refresh() {
    m_keys->clear();
    const auto& keyRows = window().tables().keys.rows();
    for (const std::string& key : window().keysOfCurrentKnown()) {
        // The whole name must match, and the first matching row is used. The key table is scanned
        // once per key of the addressee.
        const auto found = std::find_if(keyRows.begin(), keyRows.end(),
                                        [&](const KeyRow& row) { return row.PostBoxName == key; });
        QStringList cells{QString::fromStdString(key)};
        if (found != keyRows.end()) {
            // The cells must follow the order of the header labels: key, type, state, purpose.
            cells << QString::fromStdString(found->TypeIndicator)
                  << toQString(page_texts::keyStateName(found->State))
                  << QString::fromStdString(found->Description);
        } else {
            // A key that is absent from the key table still gets a row, with empty type and
            // purpose and the state text for kKeyNotFound.
            cells << QString() << toQString(page_texts::keyStateName(kKeyNotFound)) << QString();
        }
        auto* item = new QTreeWidgetItem(m_keys, cells);
        // The double click handler takes its jump target from this column and role.
        item->setData(0, Qt::UserRole, QString::fromStdString(key));
    }
}

}  // namespace kestrova
