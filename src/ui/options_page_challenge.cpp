/*
 * Builds the options page for challenges from the base form's helpers, binding the controls to the
 * window's record of challenge options. The constructor does all the work: it lays out two
 * columns, adds controls that each register how to show their value, then fills them in one pass.
 * From then on the base class writes edits straight into the record and reports them to the
 * window, so no handlers are needed here.
 */
#include "ui/options_page_challenge.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "management/management_window.h"
#include "management/page_texts.h"
#include "ui/table_model.h"

namespace kestrova {

namespace opt = page_texts::options;

ChallengeResponsePage::ChallengeResponsePage(ManagementWindow& window, QWidget* parent)
    : OptionsForm(window, ManagementPage::ChallengeResponse, page_texts::kPageChallengeResponse,
                  parent) {
    // The controls keep references into this record, so it has to stay at the same address for as
    // long as the page can be shown or edited.
    ChallengeOptionsPage& values = window.challengeOptionsPage();
    const Columns columns = addColumns();
    QBoxLayout* left = &columns.left;
    QBoxLayout* right = &columns.right;

    addCheck(*left, opt::kWrongKeysFlag, values.wrongKeysFlag);
    addCheck(*left, opt::kExpiredKeysFlag, values.expiredKeysFlag);
    addCheck(*left, opt::kDisabledKeysFlag, values.disabledKeysFlag);
    addCheck(*left, opt::kOthersFlag, values.othersFlag);
    addCheck(*left, opt::kSpoiledFlag, values.spoiledFlag);
    addCheck(*left, opt::kNotSendChallenges, values.notSendChallenges);
    addCheck(*left, opt::kIncludeHeaders, values.includeHeaders);

    auto* quarantine = new QGroupBox(toQString(page_texts::kQuarantineBox), this);
    auto* quarantineLayout = new QVBoxLayout(quarantine);
    addNumberRow(*quarantineLayout, opt::kLifeTime, values.quarantineLifeTime,
                 kQuarantineLifeTimeLength, opt::kDays);
    auto* block = new QHBoxLayout();
    quarantineLayout->addLayout(block);
    // This row is put together by hand because addNumberRow() starts with a plain label, while
    // here a check box with its own flag stands before the number.
    addCheck(*block, opt::kAutoAddToBlockList, values.autoAddToBlockList);
    addNumber(*block, values.addToBlockTime, kAddToBlockTimeLength);
    addLabel(*block, opt::kDays);
    block->addStretch(1);
    auto* unblock = new QHBoxLayout();
    quarantineLayout->addLayout(unblock);
    addCheck(*unblock, opt::kDeleteFromBlockList, values.deleteFromBlockList);
    addNumber(*unblock, values.deleteFromBlockTime, kDeleteFromBlockTimeLength);
    addLabel(*unblock, opt::kDays);
    unblock->addStretch(1);
    left->addWidget(quarantine);

    auto* after = new QGroupBox(toQString(page_texts::kAfterResponseBox), this);
    auto* afterLayout = new QVBoxLayout(after);
    // Both lambdas outlive the constructor, yet capturing `values` by reference is sound: it
    // refers to the window's record, not to a local object. The stored number is the index of the
    // entry in the list, so picking the third button stores 2.
    addChoice(
        *afterLayout, kAfterResponseChoices, [&values] { return values.afterResponseIfMany; },
        [&values](int id) { values.afterResponseIfMany = id; });
    left->addWidget(after);
    left->addStretch(1);

    auto* format = new QHBoxLayout();
    right->addLayout(format);
    addLabel(*format, page_texts::kContentType);
    addCombo(*format, kChallengeContentTypes, false, values.challengeContentType);
    addLabel(*format, page_texts::kCharset);
    // Editable, unlike the content type above, so a character set outside the list can be typed
    // and is shown again.
    addCombo(*format, kChallengeCharsets, true, values.challengeCharset);
    format->addStretch(1);
    auto* templateBox = new QGroupBox(toQString(page_texts::kTemplateBox), this);
    auto* templateLayout = new QVBoxLayout(templateBox);
    // With true, the record holds CR LF line ends while the editor works with LF.
    addTextEditor(*templateLayout, values.templateText, true);
    right->addWidget(templateBox, 1);

    // Must stay last: it fills just the controls registered so far, and one added later would keep
    // its default look until the next showValues().
    showValues();
}

}  // namespace kestrova
