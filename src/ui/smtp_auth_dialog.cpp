/*
 * The dialog edits a copy of the authentication settings: the constructor fills the widgets, and
 * the caller reads the outcome with values(). Nothing is written back on OK, so the caller has to
 * look at the dialog result before using the values, which can be read after Cancel too.
 */
#include "ui/smtp_auth_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/texts.h"
#include "ui/table_model.h"

namespace kestrova {

SmtpAuthDialog::SmtpAuthDialog(const SmtpAuthFields& values, QWidget* parent) : QDialog(parent) {
    setWindowTitle(toQString(texts::caption::kSmtpAuthenticationDialog));
    auto* layout = new QVBoxLayout(this);
    m_authenticate = new QCheckBox(toQString(texts::caption::kPerformSmtpAuthentication), this);
    m_authenticate->setObjectName("authenticate");
    m_authenticate->setChecked(values.authenticate);
    layout->addWidget(m_authenticate);

    auto* form = new QFormLayout;
    m_user = new QLineEdit(toQString(values.user), this);
    m_user->setObjectName("user");
    m_password = new QLineEdit(toQString(values.password), this);
    m_password->setObjectName("password");
    m_password->setEchoMode(QLineEdit::Password);
    form->addRow(toQString(texts::caption::kSmtpUser), m_user);
    form->addRow(toQString(texts::caption::kSmtpPassword), m_password);
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok =
        buttons->addButton(toQString(texts::names::kButtonOk), QDialogButtonBox::AcceptRole);
    ok->setObjectName("ok");
    ok->setDefault(true);
    buttons->addButton(toQString(texts::names::kButtonCancel), QDialogButtonBox::RejectRole)
        ->setObjectName("cancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    connect(m_authenticate, &QCheckBox::toggled, this, &SmtpAuthDialog::updateEnabled);
    // The check box was set before its signal was connected, so the first enabled state has to be
    // applied by hand. Otherwise the fields would stay enabled when the box starts unticked.
    updateEnabled();
}

// Disabled fields are read as well, so unticking the box keeps the user and password. text() gives
// the real password, not the masked display.
SmtpAuthFields SmtpAuthDialog::values() const {
    return SmtpAuthFields{m_authenticate->isChecked(), m_user->text().toStdString(),
                          m_password->text().toStdString()};
}

void SmtpAuthDialog::updateEnabled() {
    m_user->setEnabled(m_authenticate->isChecked());
    m_password->setEnabled(m_authenticate->isChecked());
}

}  // namespace kestrova
