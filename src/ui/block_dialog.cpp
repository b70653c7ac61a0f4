/*
 * Edits one block record in a form whose values live in a BlockDialogModel. The constructor fills
 * the widgets from the model, and tryAccept() writes them back, lets the model judge them and
 * closes the dialog only if no field failed. Dates cross between the model's day numbers and QDate
 * through the two conversion functions.
 */
#include "ui/block_dialog.h"

#include <QDateEdit>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cmath>

#include "core/texts.h"
#include "core/texts/list_dialogs.h"

namespace kestrova {
namespace {

// Day number 0; day 2 is therefore January 1, 1900.
const QDate kDayZero(1899, 12, 30);

}  // namespace

// Rounds down, so the time of day is dropped: 2.75 gives day 2. Below zero this differs from plain
// truncation: -0.5 gives day -1, December 29, 1899.
QDate dateOfDay(DayNumber day) {
    return kDayZero.addDays(static_cast<qint64>(std::floor(day)));
}

// The result is a whole day, so a fraction lost in dateOfDay() does not come back.
DayNumber dayOfDate(const QDate& date) {
    return static_cast<DayNumber>(kDayZero.daysTo(date));
}

BlockDialog::BlockDialog(QWidget* parent, DialogContext& context, BlockDialogModel& model)
    : EditingDialog(parent, context, model.title()), m_model(model) {
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_address = new QLineEdit(qt(model.address()), this);
    m_address->setObjectName("address");
    // The limit comes from the model, and setMaxLength() also cuts a longer text already in the
    // field.
    m_address->setMaxLength(static_cast<int>(BlockDialogModel::kAddressLength));
    form->addRow(qt(texts::caption::kStringToSearch), m_address);
    form->addRow(new QLabel(qt(texts::caption::kStringToSearchNote), this));
    auto* created = new QLabel(qt(formatShortDate(model.created())), this);
    created->setObjectName("created");
    form->addRow(qt(texts::caption::kBlockDialogCreated), created);
    m_removal = new QDateEdit(dateOfDay(model.removalDate()), this);
    m_removal->setObjectName("removal");
    m_removal->setCalendarPopup(true);
    m_removal->setDisplayFormat(QStringLiteral("MM/dd/yyyy"));
    form->addRow(qt(texts::caption::kBlockDialogWillBeDeleted), m_removal);
    m_comment = new QLineEdit(qt(model.comment()), this);
    m_comment->setObjectName("comment");
    m_comment->setMaxLength(static_cast<int>(BlockDialogModel::kCommentLength));
    form->addRow(qt(texts::caption::kBlockDialogComment), m_comment);
    layout->addLayout(form);
    layout->addWidget(makeButtons());
    m_address->setFocus();
}

// The model must hold all three values before its accept() runs. Address and comment are then read
// back, so the fields show the model's version of them even when the dialog stays open.
void BlockDialog::tryAccept() {
    m_model.address() = utf8(m_address->text());
    m_model.comment() = utf8(m_comment->text());
    m_model.setRemovalDate(dayOfDate(m_removal->date()));
    const BlockDialogModel::Field failed = m_model.accept();
    m_address->setText(qt(m_model.address()));
    m_comment->setText(qt(m_model.comment()));
    if (failed == BlockDialogModel::Field::None) {
        accept();
    } else {
        // The focus goes to the address whichever field failed.
        m_address->setFocus();
    }
}

}  // namespace kestrova
