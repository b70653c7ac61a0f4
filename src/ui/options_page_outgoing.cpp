/*
 * Builds the single-column form for outgoing mail over the window's MailOptionsPage. Rows are
 * added from top to bottom, and two of the created controls are kept so that updateDependents()
 * can enable or disable them from the current values.
 */
#include "ui/options_page_outgoing.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "management/management_window.h"
#include "management/page_texts.h"

namespace kestrova {

namespace opt = page_texts::options;

OutgoingMailPage::OutgoingMailPage(ManagementWindow& window, QWidget* parent)
    : OptionsForm(window, ManagementPage::OutgoingMail, page_texts::kPageOutgoingMail, parent) {
    MailOptionsPage& values = window.mailOptionsPage();
    QBoxLayout& layout = pageLayout();
    addCheck(layout, opt::kAddMyKey, values.addMyKey);
    addCheck(layout, opt::kAddHiskey, values.addHisKey);
    addLabel(layout, opt::kAddToKnown);
    // The id is the AddToKnownChoice value itself, so reordering the enum or the choice list alone
    // would store the wrong option.
    addChoice(
        layout, kAddToKnownChoices, [&values] { return static_cast<int>(values.addToKnown); },
        [&values](int id) { values.addToKnown = static_cast<AddToKnownChoice>(id); });
    // Here choice 0 means true: automatic generation on gives id 0, off gives id 1.
    addChoice(
        layout, kAutoKeyGenerationChoices, [&values] { return values.autoKeyGeneration ? 0 : 1; },
        [&values](int id) { values.autoKeyGeneration = id == 0; });
    m_keyGeneration = addChoice(
        layout, kKeyGenerationChoices,
        [&values] { return static_cast<int>(values.keyGenerationType); },
        [&values](int id) { values.keyGenerationType = static_cast<KeyGenerationChoice>(id); });
    m_lifeTime = addNumberRow(layout, opt::kLifeTime, values.lifeTime, kLifeTimeLength, opt::kDays);
    addCheck(layout, opt::kAddExpDateToTempKeys, values.addExpDateToTempKeys);
    // The phrase label and its text field share one row through this nested layout.
    auto* phrase = new QHBoxLayout();
    layout.addLayout(phrase);
    addLabel(*phrase, opt::kPhrase);
    addText(*phrase, values.tempExpDatePhrase);
    addLabel(layout, opt::kPhraseExample);
    layout.addStretch(1);

    showValues();
}

void OutgoingMailPage::updateDependents() {
    const MailOptionsPage& values = window().mailOptionsPage();
    // A QButtonGroup is no widget and has no enabled state of its own, so each button is switched
    // separately.
    for (QAbstractButton* button : m_keyGeneration->buttons()) {
        button->setEnabled(values.keyGenerationChoiceEnabled());
    }
    m_lifeTime->setEnabled(values.lifeTimeEnabled());
}

}  // namespace kestrova
