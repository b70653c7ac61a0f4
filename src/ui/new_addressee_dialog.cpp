/*
 * Asks what to do with a message to a new addressee and turns the chosen radio button into a
 * number. The constructor gives the buttons the ids 1 to 3 in display order, and answer() reads
 * the checked id back once the dialog has finished. No mapping table lies between them, so
 * reordering the choices changes the meaning of the answers.
 */
#include "ui/new_addressee_dialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/texts.h"

namespace kestrova {
namespace {

QString qt(std::string_view text) {
    // A string_view need not end in a null character, so the length is passed along.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Id of the first choice, and also the fallback that answer() returns.
constexpr int kAddToKnown = 1;

}  // namespace

NewAddresseeDialog::NewAddresseeDialog(const std::string& address, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(qt(texts::caption::kNewAddresseeDialog));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setWindowModality(Qt::ApplicationModal);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(qt(texts::msg::kSendingToNewAddressee), this));
    auto* shownAddress = new QLabel(qt(address), this);
    shownAddress->setObjectName("address");
    shownAddress->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = shownAddress->font();
    bold.setBold(true);
    shownAddress->setFont(bold);
    layout->addWidget(shownAddress);
    layout->addSpacing(8);
    layout->addWidget(new QLabel(qt(texts::msg::kWhatShouldBeDoneWithNewAddressee), this));

    m_choices = new QButtonGroup(this);
    const std::string_view choices[] = {texts::names::kNewAddresseeAddToKnown,
                                        texts::names::kNewAddresseeKeyOnly,
                                        texts::names::kNewAddresseePassIt};
    // Ids count up from here through the loop: add to known gets 1, key only 2, pass it 3.
    int id = kAddToKnown;
    for (std::string_view text : choices) {
        auto* choice = new QRadioButton(qt(text), this);
        choice->setObjectName(QStringLiteral("choice%1").arg(id));
        m_choices->addButton(choice, id);
        layout->addWidget(choice);
        ++id;
    }
    m_choices->button(kAddToKnown)->setChecked(true);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(qt(texts::names::kButtonOk), QDialogButtonBox::AcceptRole);
    ok->setObjectName("ok");
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

int NewAddresseeDialog::answer() const {
    // The checked button counts only after OK: someone who selects the third choice and then
    // closes the window still gets 1.
    if (result() != QDialog::Accepted) {
        return kAddToKnown;
    }
    const int checked = m_choices->checkedId();
    // checkedId() is -1 when no button is checked, which also falls back to 1.
    return checked >= kAddToKnown ? checked : kAddToKnown;
}

}  // namespace kestrova
