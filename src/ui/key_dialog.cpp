/*
 * Edits a key's row in one dialog and the digits of the key in a second one opened from it. The
 * widgets are filled from a model, and tryAccept() writes their contents back and lets the model's
 * accept() decide whether the dialog may close. Changes that affect other fields go to the model
 * at once, after which showState() brings the widgets in line with it. execKeyDialog() runs the
 * whole sequence and takes the resulting row from the model, not from the dialog.
 */
#include "ui/key_dialog.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "core/texts.h"
#include "core/texts/list_dialogs.h"

namespace kestrova {

KeyValueDialog::KeyValueDialog(QWidget* parent, DialogContext& context, KeyValueDialogModel& model)
    : EditingDialog(parent, context, texts::caption::kEditKeyDialog), m_model(model) {
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("KEY"), this));
    m_digits = new QLineEdit(qt(model.digits()), this);
    m_digits->setObjectName("digits");
    m_digits->setMaxLength(static_cast<int>(KeyValueDialogModel::kDigitsLength));
    // Allows up to six digits, including none at all; whether the entry will do is left to the
    // model's accept().
    m_digits->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,6}")), this));
    row->addWidget(m_digits);
    layout->addLayout(row);
    layout->addWidget(makeButtons());
}

// The result is kept in m_chosen so that editKey() can fetch it after exec() has returned. An
// empty result leaves the dialog open with the focus back in the field.
void KeyValueDialog::tryAccept() {
    m_model.setDigits(utf8(m_digits->text()));
    m_chosen = m_model.accept();
    if (m_chosen) {
        accept();
    } else {
        m_digits->setFocus();
    }
}

KeyDialog::KeyDialog(QWidget* parent, DialogContext& context, KeyDialogModel& model)
    : EditingDialog(parent, context, model.title(), model.helpFile()), m_model(model) {
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;

    auto* keyRow = new QHBoxLayout;
    m_key = new QLineEdit(qt(model.key()), this);
    m_key->setObjectName("key");
    // The key cannot be typed here; its text changes through editKey(), which updates the model
    // first.
    m_key->setReadOnly(true);
    m_key->setMaxLength(10);
    keyRow->addWidget(m_key);
    m_editKey = new QPushButton(qt(texts::names::kButtonEditTheKey), this);
    m_editKey->setObjectName("editKey");
    m_editKey->setVisible(model.editKeyVisible());
    keyRow->addWidget(m_editKey);
    m_expired = new QLabel(qt(texts::caption::kKeyExpiredMark), this);
    m_expired->setObjectName("expired");
    m_expired->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
    keyRow->addWidget(m_expired);
    form->addRow(qt(texts::caption::kKeyDialogKey), keyRow);

    m_description = new QLineEdit(qt(model.description()), this);
    m_description->setObjectName("description");
    m_description->setMaxLength(static_cast<int>(KeyDialogModel::kDescriptionLength));
    form->addRow(qt(texts::caption::kKeyDialogPurpose), m_description);

    m_enabled = new QCheckBox(qt(texts::caption::kEnableTheKey), this);
    m_enabled->setObjectName("enabled");
    form->addRow(m_enabled);
    m_spoiled = new QCheckBox(qt(texts::caption::kKeyDialogSpoiled), this);
    m_spoiled->setObjectName("spoiled");
    // Set once from the model and read back in tryAccept(); unlike the enabled box, it has no
    // handler in between.
    m_spoiled->setChecked(model.spoiled());
    form->addRow(m_spoiled);
    form->addRow(new QLabel(qt(model.createdText()), this));

    auto* typeRow = new QHBoxLayout;
    m_permanent = new QRadioButton(qt(texts::names::kKeyTypePermanent), this);
    m_permanent->setObjectName("permanent");
    m_temporary = new QRadioButton(qt(texts::names::kKeyTypeTemporary), this);
    m_temporary->setObjectName("temporary");
    (model.temporary() ? m_temporary : m_permanent)->setChecked(true);
    typeRow->addWidget(m_permanent);
    typeRow->addWidget(m_temporary);
    form->addRow(typeRow);
    m_lifeTime = new QLineEdit(qt(model.lifeTime()), this);
    m_lifeTime->setObjectName("lifeTime");
    m_lifeTime->setMaxLength(static_cast<int>(KeyDialogModel::kLifeTimeLength));
    m_lifeTime->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), this));
    form->addRow(qt(texts::caption::kKeyDialogLifeTime), m_lifeTime);

    layout->addLayout(form);
    layout->addWidget(makeButtons());
    // Sets the enabled box, the expired mark and the state of the life time field, which were not
    // set when they were created.
    showState();

    // Listens to clicked because the setChecked() in showState() does not emit it, so the refresh
    // cannot call this handler again. If the model keeps its old state, the box jumps back to it.
    connect(m_enabled, &QCheckBox::clicked, this, [this](bool checked) {
        m_model.setEnabled(checked);
        showState();
    });
    // One connection covers both directions, since the two buttons exclude each other. It is made
    // after the initial setChecked(), which therefore does not run it.
    connect(m_temporary, &QRadioButton::toggled, this, [this](bool temporary) {
        // The typed text must reach the model before the type changes: the field is refilled from
        // the model just below, and input not handed over would be lost.
        m_model.lifeTime() = utf8(m_lifeTime->text());
        m_model.setTemporary(temporary);
        m_lifeTime->setText(qt(m_model.lifeTime()));
        showState();
    });
    connect(m_editKey, &QPushButton::clicked, this, [this] { editKey(); });
    if (model.mode() == DialogMode::Create) {
        m_description->setFocus();
    }
}

// Takes the values from the model alone, so it has to run after the model has been changed, not
// before.
void KeyDialog::showState() {
    m_enabled->setChecked(m_model.enabled());
    m_expired->setVisible(m_model.expiredMarkShown());
    m_lifeTime->setEnabled(m_model.lifeTimeEnabled());
}

// The second dialog starts from the present key and works on its own model; m_model is touched
// after OK with a chosen key, so cancelling leaves the key as it was. The value model is declared
// first and so outlives the dialog using it.
void KeyDialog::editKey() {
    KeyValueDialogModel valueModel(m_context, m_model.key());
    KeyValueDialog dialog(this, m_context, valueModel);
    if (dialog.exec() == QDialog::Accepted && dialog.chosenKey()) {
        m_model.setKey(*dialog.chosenKey());
        m_key->setText(qt(m_model.key()));
    }
}

// Copies the fields that have not been handed over yet; the enabled state and the type are already
// in the model through their handlers. The model then names the field that stands in the way, or
// None when the dialog may close.
void KeyDialog::tryAccept() {
    m_model.description() = utf8(m_description->text());
    m_model.lifeTime() = utf8(m_lifeTime->text());
    m_model.setSpoiled(m_spoiled->isChecked());
    switch (m_model.accept()) {
        case KeyDialogModel::Field::None:
            accept();
            return;
        case KeyDialogModel::Field::LifeTime:
            // Shows the life time as the model holds it after the refused attempt, which need not
            // be the text typed.
            m_lifeTime->setText(qt(m_model.lifeTime()));
            m_lifeTime->setFocus();
            return;
        case KeyDialogModel::Field::Description:
            m_description->setFocus();
            return;
    }
}

// Returns the written row, or nothing when the model did not open or the dialog was not accepted.
std::optional<KeyRow> execKeyDialog(QWidget* parent, DialogContext& context, DialogMode mode,
                                    std::string_view purpose) {
    KeyDialogModel model(context, mode, purpose);
    // Checked before the dialog is built, so a model that did not open shows no window.
    if (!model.opened()) {
        return std::nullopt;
    }
    KeyDialog dialog(parent, context, model);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return model.writtenRow();
}

}  // namespace kestrova
