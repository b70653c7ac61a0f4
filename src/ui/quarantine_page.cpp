#include "ui/quarantine_page.h"

#include <QComboBox>

#include "management/management_window.h"
#include "management/page_texts.h"

namespace kestrova {

namespace {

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
    : ListPage(window, quarantineSetup(window), parent) {}

void QuarantinePage::opened() {
    setChoiceEntries(accountChoices());
    ListPage::opened();
}

void QuarantinePage::resetAccountChoice() {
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
