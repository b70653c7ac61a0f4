/*
 * Builds the page that lists the keys, with a second list beside it of the known addressees whose
 * key string contains the current key. refresh() rebuilds that side list from the key table's
 * current record, and ListPage calls it when the page opens and when the current row moves. A
 * double click on an addressee emits jumpRequested with the name stored in its item. The copy
 * entries are built anew each time the view's context menu hook runs.
 */
#include "ui/keys_page.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "management/management_window.h"
#include "management/page_texts.h"
#include "ui/table_model_view.h"

namespace kestrova {

namespace {

ListPageSetup keysSetup(ManagementWindow& window) {
    ListPageSetup setup;
    setup.page = ManagementPage::Keys;
    // ListPage dereferences this pointer while it builds its view, so a page setup must have it
    // set.
    setup.table = &window.tables().keys;
    setup.viewName = "KeysGrid";
    setup.heading = page_texts::kPageKeys;
    setup.searchLabel = page_texts::kKeysSearch;
    // ListPage creates the choice box only when this label is not empty; without it the entries
    // added below would go unused.
    setup.choiceLabel = page_texts::kChoiceLabelState;
    for (const auto entry : page_texts::kKeyStateChoices) {
        setup.choices.emplace_back(entry);
    }
    return setup;
}

// True when one of the 9-character places of `keys` holds `key`.
bool holdsKey(const std::string& keys, const std::string& key) {
    // Without this test an empty key would match at offset 0 and every addressee would be listed.
    if (key.empty()) {
        return false;
    }
    // The step is the length of the key itself. With a 9-character key and an 18-character string
    // the offsets tried are 0 and 9, so a match that straddles two places does not count, and a
    // tail shorter than the key is not compared.
    for (std::size_t at = 0; at + key.size() <= keys.size(); at += key.size()) {
        if (keys.compare(at, key.size(), key) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

KeysPage::KeysPage(ManagementWindow& window, QWidget* parent)
    : ListPage(window, keysSetup(window), parent) {
    auto* side = new QWidget(this);
    auto* layout = new QVBoxLayout(side);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(toQString(page_texts::kKnownsUsingKey), side));
    m_knowns = new QTreeWidget(side);
    m_knowns->setObjectName("KnownsUsingKey");
    m_knowns->setRootIsDecorated(false);
    m_knowns->setHeaderLabels(
        {toQString(page_texts::kColumnName), toQString(page_texts::kColumnEmail)});
    layout->addWidget(m_knowns);
    addSideWidget(side);

    connect(m_knowns, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (item != nullptr) {
            emit jumpRequested(ManagementPage::Known, item->data(0, Qt::UserRole).toString());
        }
    });
    view().setContextMenuHook([this](QMenu& menu) { addCopyEntries(menu); });
}

void KeysPage::refresh() {
    // The clearing comes before the null test, so without a current key the list ends up empty
    // instead of showing the last key's users.
    m_knowns->clear();
    const KeyRow* key = window().tables().keys.currentRecord();
    if (key == nullptr) {
        return;
    }
    for (const FriendRow& known : window().tables().known.rows()) {
        if (holdsKey(known.MyKeyForHim, key->PostBoxName)) {
            auto* item = new QTreeWidgetItem(m_knowns, {QString::fromStdString(known.FriendName),
                                                        QString::fromStdString(known.FriendEMail)});
            // The double click handler reads the name back from this column and role, so the two
            // must stay in step.
            item->setData(0, Qt::UserRole, QString::fromStdString(known.FriendName));
        }
    }
}

void KeysPage::addCopyEntries(QMenu& menu) {
    const std::optional<KeyCopyTexts> texts = page_texts::currentKeyCopyTexts(window());
    const KeyCopyCaptions captions = makeKeyCopyCaptions(texts ? &*texts : nullptr);
    // Without a current key the entries copy nothing; the hyperlink entry stays enabled.
    const auto add = [&](const std::string& caption, const std::string* copied, bool enabled) {
        QAction* action = menu.addAction(QString::fromStdString(caption));
        action->setEnabled(enabled);
        if (copied != nullptr) {
            // The text is copied into the lambda because `texts` is a local of this method and is
            // gone when the user picks an entry.
            connect(action, &QAction::triggered, &menu, [text = *copied] {
                QGuiApplication::clipboard()->setText(QString::fromStdString(text));
            });
        }
    };
    const bool haveKey = texts.has_value();
    add(captions.withAddressAndNick, haveKey ? &texts->withAddressAndNick : nullptr, haveKey);
    add(captions.quoted, haveKey ? &texts->quoted : nullptr, haveKey);
    add(captions.plain, haveKey ? &texts->plain : nullptr, haveKey);
    add(captions.hyperlink, haveKey ? &texts->hyperlink : nullptr, true);
}

}  // namespace kestrova
