/*
 * Lays out a two-column options form over the MailOptionsPage that the window holds. The
 * constructor hands its fields to the OptionsForm helpers, checks and number rows first, then the
 * boxes for candidates and URLs, and ends with one showValues() call. updateDependents() reads the
 * same values back and adjusts two widgets whose look depends on other options.
 */
#include "ui/options_page_incoming.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "management/management_window.h"
#include "management/page_texts.h"
#include "ui/table_model.h"

namespace kestrova {

namespace opt = page_texts::options;

// Both member pointers are set here and updateDependents() uses them without a null check, so they
// have to be assigned before anything calls it.
IncomingMailPage::IncomingMailPage(ManagementWindow& window, QWidget* parent)
    : OptionsForm(window, ManagementPage::IncomingMail, page_texts::kPageIncomingMail, parent) {
    // The lambdas below refer to this object and not to the local name, so the window's
    // MailOptionsPage must live as long as the form can call them.
    MailOptionsPage& values = window.mailOptionsPage();
    const Columns columns = addColumns();
    QBoxLayout* left = &columns.left;
    QBoxLayout* right = &columns.right;

    addCheck(*left, opt::kDeleteWrong, values.deleteWrong);
    addCheck(*left, opt::kDeleteExpired, values.deleteExpired);
    addCheck(*left, opt::kDeleteDisabled, values.deleteDisabled);
    addCheck(*left, opt::kSaveDeleted, values.saveDeleted);
    addCheck(*left, opt::kEnableWelcome, values.enableWelcome);
    addCheck(*left, opt::kDontDeleteFromKnown, values.dontDeleteFromKnown);
    // The button id is the enum's numeric value, cast both ways, so the ids in the choice list
    // have to agree with DeleteOthersChoice.
    addChoice(
        *left, kDeleteOthersChoices, [&values] { return static_cast<int>(values.deleteOthers); },
        [&values](int id) { values.deleteOthers = static_cast<DeleteOthersChoice>(id); });
    addNumberRow(*left, opt::kStoreInTrashFor, values.shellLife, kShellLifeLength, opt::kDays);
    addCheck(*left, opt::kEnableSafeDelete, values.enableSafeDelete);
    m_safeDeleteDays = addNumberRow(*left, opt::kSafeDeleteDays, values.safeDeleteDays,
                                    kSafeDeleteDaysLength, opt::kDays);
    addCheck(*left, opt::kSearchKeyAtSubject, values.searchKeyAtSubject);
    addCheck(*left, opt::kAcceptWrongKeys, values.acceptWrongKeys);
    // The flag is inverted against the ids: true shows choice 0, false shows choice 1, and picking
    // 1 stores false.
    addChoice(
        *left, kSpoiledChoices, [&values] { return values.dontAskSpoiled ? 0 : 1; },
        [&values](int id) { values.dontAskSpoiled = id == 0; });
    addNumberRow(*left, opt::kBigMessageSize, values.bigMessageSize, kBigMessageSizeLength,
                 opt::kKb);
    addCheck(*left, opt::kConfirmBigMessages, values.confirmBigMessages);
    m_mailFromYourself =
        addCheck(*left, opt::kEnableMailFromYourself, values.enableMailFromYourself);
    left->addStretch(1);

    auto* candidates = new QGroupBox(toQString(page_texts::kCandidatesBox), this);
    auto* candidatesLayout = new QVBoxLayout(candidates);
    addNumberRow(*candidatesLayout, opt::kShellLife, values.candidatesLifeTime,
                 kCandidatesLifeTimeLength, opt::kDays);
    right->addWidget(candidates);

    addCheck(*right, opt::kEnableAutoDetect, values.enableAutoDetect);
    addNumberRow(*right, opt::kHistoryDepth, values.autoDetectHistoryDepth,
                 kAutoDetectHistoryDepthLength, opt::kDays);
    auto* exclusions = new QGroupBox(toQString(page_texts::kUrlExclusionsBox), this);
    auto* exclusionsLayout = new QVBoxLayout(exclusions);
    addLabel(*exclusionsLayout, page_texts::kUrlExclusionsHint1);
    addLabel(*exclusionsLayout, page_texts::kUrlExclusionsHint2);
    addTextEditor(*exclusionsLayout, values.urlExclusions, false);
    // Both URL boxes have stretch 1 and so share the spare height, while the candidates box above
    // gets none.
    right->addWidget(exclusions, 1);
    auto* prefixes = new QGroupBox(toQString(page_texts::kUrlPrefixesBox), this);
    auto* prefixesLayout = new QVBoxLayout(prefixes);
    addLabel(*prefixesLayout, page_texts::kUrlPrefixesHint1);
    addLabel(*prefixesLayout, page_texts::kUrlPrefixesHint2);
    addTextEditor(*prefixesLayout, values.urlPrefixes, false);
    right->addWidget(prefixes, 1);

    // Runs last, when each widget that shows a value exists.
    showValues();
}

void IncomingMailPage::updateDependents() {
    const MailOptionsPage& values = window().mailOptionsPage();
    m_safeDeleteDays->setEnabled(values.safeDeleteDaysEnabled());
    // Works on a copy of the current font, so that just the weight changes and the family and size
    // stay.
    QFont font = m_mailFromYourself->font();
    font.setBold(values.mailFromYourselfBold());
    m_mailFromYourself->setFont(font);
}

}  // namespace kestrova
