/*
 * Sets up a message page for the candidates table: a free function describes the list, and the
 * constructor adds buttons that pass the work to the page's MessageActions. Creating a "Welcome"
 * rule takes a detour, as the action calls back with the values and the page then opens the rule
 * dialog.
 */
#include "ui/candidates_page.h"

#include "core/texts.h"
#include "management/management_window.h"
#include "management/page_texts.h"
#include "ui/list_dialogs.h"

namespace kestrova {

namespace {

ListPageSetup candidatesSetup(ManagementWindow& window) {
    ListPageSetup setup;
    setup.page = ManagementPage::Candidates;
    // Points into the window's own tables, so the window must outlive the page.
    setup.table = &window.tables().candidates;
    setup.viewName = "CandGrid";
    setup.heading = page_texts::kPageCandidates;
    setup.searchLabel = page_texts::kFromToSubjectSearch;
    setup.choiceLabel = page_texts::kChoiceLabelPeriod;
    for (const auto entry : page_texts::candidatePeriodChoices()) {
        setup.choices.emplace_back(entry);
    }
    setup.refreshButton = true;
    return setup;
}

}  // namespace

CandidatesPage::CandidatesPage(ManagementWindow& window, QWidget* parent)
    : MessagePage(window, candidatesSetup(window), parent) {
    // The lambdas below capture the object behind this reference, not the local name, so they stay
    // valid after the constructor returns.
    MessageActions& act = actions();
    addButton(texts::names::kButtonAddToKnown,
              [&act] { act.addToKnown(ManagementPage::Candidates); });
    addButton(texts::names::kButtonCreateWelcomeRule, [this, &act, &window] {
        act.createWelcomeRule(ManagementPage::Candidates,
                              [this, &window](const RuleDialogValues& values) {
                                  return runRuleDialog(this, window, DialogMode::Create, values);
                              });
    });
    addButton(texts::names::kButtonBlockIt, [&act] {
        act.block(ManagementPage::Candidates, MessageActions::BlockTarget::Address);
    });
    addButton(texts::names::kButtonSpam, [&act] { act.candidatesSpam(); });
    addBlockEntries();
}

}  // namespace kestrova
