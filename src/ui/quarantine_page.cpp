/*
 * Builds the page that lists quarantined messages and turns its buttons, the Delete key and a
 * double click into calls on the shared MessageActions object. A free function prepares the list
 * setup before the base class is constructed, and the constructor then adds the controls on top.
 * Each time the page opens, the account list is read again from the management window.
 */
#include "ui/quarantine_page.h"

#include <QComboBox>

#include "core/texts.h"
#include "management/management_window.h"
#include "management/page_texts.h"
#include "ui/table_model_view.h"

namespace kestrova {

namespace {

// Runs while the base class is being constructed, so it is a free function that works from the
// window alone and touches no member of the page.
ListPageSetup quarantineSetup(ManagementWindow& window) {
    ListPageSetup setup;
    setup.page = ManagementPage::Quarantine;
    setup.table = &window.tables().quarantine;
    setup.viewName = "KarantinGrid";
    setup.heading = page_texts::kPageQuarantine;
    setup.searchLabel = page_texts::kFromToSubjectSearch;
    setup.choiceLabel = page_texts::kChoiceLabelAccount;
    setup.choices.emplace_back(page_texts::kAccountChoiceAll);
    for (auto& name : window.accountNames()) {
        setup.choices.push_back(std::move(name));
    }
    setup.refreshButton = true;
    return setup;
}

}  // namespace

QuarantinePage::QuarantinePage(ManagementWindow& window, QWidget* parent)
    : MessagePage(window, quarantineSetup(window), parent) {
    // The handlers capture a reference to the actions object, not to this local name, so they stay
    // usable after the constructor has returned.
    MessageActions& act = actions();
    addButton(texts::names::kButtonNotSpam, [&act] { act.notSpam(); });
    addButton(texts::names::kButtonSpam, [&act] { act.spam(); });
    addButton(texts::names::kButtonBlockIt, [&act] {
        act.block(ManagementPage::Quarantine, MessageActions::BlockTarget::Address);
    });
    addButton(texts::names::kButtonAddToKnown,
              [&act] { act.addToKnown(ManagementPage::Quarantine); });
    addHintButton(texts::names::kButtonStartSendingChallenges,
                  [&act] { act.startSendingChallenges(); });
    addBlockEntries();
    connect(&view(), &ListView::deletePressed, this, [this, &act] { run([&act] { act.spam(); }); });
    connect(&view(), &ListView::rowActivated, this, [this] { showStoredMessage(); });
}

// The entries are replaced before the base class opens the page, so accounts added or removed
// since the last visit are already reflected.
void QuarantinePage::opened() {
    setChoiceEntries(accountChoices());
    ListPage::opened();
}

void QuarantinePage::resetAccountChoice() {
    // Index 0 is the "all accounts" entry because both quarantineSetup() and accountChoices() put
    // it first; keep that order in both.
    choice()->setCurrentIndex(0);
}

std::vector<std::string> QuarantinePage::accountChoices() const {
    std::vector<std::string> entries{std::string(page_texts::kAccountChoiceAll)};
    for (auto& name : window().accountNames()) {
        entries.push_back(std::move(name));
    }
    return entries;
}

}  // namespace kestrova
