/*
 * Sets up a message page for the deleted messages, with buttons that hand their work to the page's
 * MessageActions and a list whose activated row opens the stored message. The setup is built from
 * the window alone, since it is needed before the base class exists.
 */
#include "ui/deleted_page.h"

#include "core/texts.h"
#include "management/management_window.h"
#include "management/page_texts.h"
#include "ui/list_dialogs.h"
#include "ui/table_model_view.h"

namespace kestrova {

namespace {

ListPageSetup deletedSetup(ManagementWindow& window) {
    ListPageSetup setup;
    setup.page = ManagementPage::Deleted;
    setup.table = &window.tables().deleted;
    setup.viewName = "DeletedGrid";
    setup.heading = page_texts::kPageDeleted;
    setup.searchLabel = page_texts::kDeletedSearch;
    setup.refreshButton = true;
    return setup;
}

}  // namespace

DeletedPage::DeletedPage(ManagementWindow& window, QWidget* parent)
    : MessagePage(window, deletedSetup(window), parent) {
    MessageActions& act = actions();
    addButton(texts::names::kButtonAddToKnown, [&act] { act.addToKnown(ManagementPage::Deleted); });
    addButton(texts::names::kButtonCreateWelcomeRule, [this, &act, &window] {
        // The action supplies the rule's values and the callback runs the dialog, with this page
        // as its parent.
        act.createWelcomeRule(ManagementPage::Deleted,
                              [this, &window](const RuleDialogValues& values) {
                                  return runRuleDialog(this, window, DialogMode::Create, values);
                              });
    });
    addButton(texts::names::kButtonClear, [&act] { act.clearDeleted(); });
    addBlockEntries();
    // The handler ignores the signal's arguments, so showStoredMessage() has to find the row by
    // itself.
    connect(&view(), &ListView::rowActivated, this, [this] { showStoredMessage(); });
}

}  // namespace kestrova
