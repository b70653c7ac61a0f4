#pragma once

#include "management/block_dialog_model.h"
#include "ui/editing_dialog.h"

class QDateEdit;
class QLineEdit;

namespace kestrova {

// The block-record dialog over its model.
class BlockDialog : public EditingDialog {
    Q_OBJECT

  public:
    BlockDialog(QWidget* parent, DialogContext& context, BlockDialogModel& model);

  protected:
    void tryAccept() override;

  private:
    BlockDialogModel& m_model;
    QLineEdit* m_address;
    QLineEdit* m_comment;
    QDateEdit* m_removal;
};

// A day number's date, and back (whole days).
QDate dateOfDay(DayNumber day);
DayNumber dayOfDate(const QDate& date);

}  // namespace kestrova
