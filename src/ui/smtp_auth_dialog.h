#pragma once

#include <QDialog>

#include "management/options_dialog_model.h"

class QCheckBox;
class QLineEdit;

namespace kestrova {

// "Outgoing mail (SMTP) authentication": whether to authenticate, the user and the
// password (masked). The two fields are enabled only while the box is ticked.
class SmtpAuthDialog : public QDialog {
    Q_OBJECT

  public:
    SmtpAuthDialog(const SmtpAuthFields& values, QWidget* parent = nullptr);

    // What the dialog shows now.
    SmtpAuthFields values() const;

  private:
    void updateEnabled();

    QCheckBox* m_authenticate;
    QLineEdit* m_user;
    QLineEdit* m_password;
};

}  // namespace kestrova
