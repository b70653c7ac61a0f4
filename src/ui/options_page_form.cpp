/*
 * Provides the building blocks of an options page: each helper creates a control, adds it to a
 * layout and binds it to a caller's value in both directions. Towards the control, the helper
 * stores a function in a shared list, which showValues() runs through. Towards the value, a signal
 * handler writes the new state and calls changed(), which refreshes dependent controls and informs
 * the window. Both directions share the m_showing flag, which keeps a refill from being taken for
 * an edit.
 */
#include "ui/options_page_form.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "management/management_window.h"
#include "ui/table_model.h"

namespace kestrova {

OptionsForm::OptionsForm(ManagementWindow& window, ManagementPage page, std::string_view heading,
                         QWidget* parent)
    : QWidget(parent), m_window(window), m_page(page) {
    m_layout = new QVBoxLayout(this);
    auto* title = new QLabel(toQString(heading), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    m_layout->addWidget(title);
}

// Setting a control fires the same signals as a user's edit, so the flag is up during the whole
// pass. It also covers updateDependents(), which runs once all controls hold their values and may
// touch them without marking the page edited.
void OptionsForm::showValues() {
    m_showing = true;
    for (const auto& show : m_showers) {
        show();
    }
    updateDependents();
    m_showing = false;
}

// Called after the value is written, so updateDependents(), the window and the receivers of
// commandsChanged() all find the new state.
void OptionsForm::changed() {
    if (m_showing) {
        return;
    }
    updateDependents();
    m_window.optionsPageChanged(m_page);
    emit commandsChanged();
}

QCheckBox* OptionsForm::addCheck(QBoxLayout& layout, std::string_view text, bool& value) {
    auto* box = new QCheckBox(toQString(text), this);
    layout.addWidget(box);
    // The flag is tested here as well as in changed(), because the value itself must not be
    // written during a refill. `value` is held by reference and must outlive the form.
    connect(box, &QCheckBox::toggled, this, [this, &value](bool on) {
        if (!m_showing) {
            value = on;
            changed();
        }
    });
    m_showers.push_back([box, &value] { box->setChecked(value); });
    return box;
}

QLineEdit* OptionsForm::addNumber(QBoxLayout& layout, std::string& value, std::size_t maxLength) {
    auto* field = new QLineEdit(this);
    // The pattern also matches the empty text, so a field can be cleared and its value is then an
    // empty string, not "0".
    field->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), field));
    if (maxLength > 0) {
        field->setMaxLength(static_cast<int>(maxLength));
        // Leaves room for one digit more than allowed plus 16 pixels for the frame: a limit of 3
        // gives the width of four zeros plus 16.
        field->setMaximumWidth(field->fontMetrics().horizontalAdvance(QLatin1Char('0')) *
                                   static_cast<int>(maxLength + 1) +
                               16);
    }
    layout.addWidget(field);
    bindField(*field, value);
    return field;
}

QLineEdit* OptionsForm::addText(QBoxLayout& layout, std::string& value) {
    auto* field = new QLineEdit(this);
    layout.addWidget(field, 1);
    bindField(*field, value);
    return field;
}

// The value follows each keystroke, not just the end of editing, so it is current even while the
// field still has the focus.
void OptionsForm::bindField(QLineEdit& field, std::string& value) {
    connect(&field, &QLineEdit::textChanged, this, [this, &value](const QString& text) {
        if (!m_showing) {
            value = text.toStdString();
            changed();
        }
    });
    m_showers.push_back([&field, &value] { field.setText(QString::fromStdString(value)); });
}

OptionsForm::Columns OptionsForm::addColumns() {
    auto* columns = new QHBoxLayout();
    m_layout->addLayout(columns, 1);
    auto* left = new QVBoxLayout();
    auto* right = new QVBoxLayout();
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    return {*left, *right};
}

QButtonGroup* OptionsForm::addChoice(QBoxLayout& layout, std::span<const std::string_view> entries,
                                     std::function<int()> get, std::function<void(int)> set) {
    auto* group = new QButtonGroup(this);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto* button = new QRadioButton(toQString(entries[i]), this);
        // The button's id is its index in `entries`, the number that `get` and `set` exchange with
        // the caller.
        group->addButton(button, static_cast<int>(i));
        layout.addWidget(button);
    }
    connect(group, &QButtonGroup::idToggled, this, [this, set](int id, bool checked) {
        // Moving from entry 0 to entry 2 signals both the unchecking of 0 and the checking of 2.
        // Taking just the checked one calls set(2) once.
        if (checked && !m_showing) {
            set(id);
            changed();
        }
    });
    m_showers.push_back([group, get = std::move(get)] {
        const int chosen = get();
        // An id without a button, such as -1, gives null here and leads to the clearing below.
        if (QAbstractButton* button = group->button(chosen)) {
            button->setChecked(true);
            return;
        }
        // Nothing chosen: every button unchecked.
        group->setExclusive(false);
        // An exclusive group doesn't let its checked button be unchecked, so exclusivity is lifted
        // for this loop and restored afterwards.
        for (QAbstractButton* button : group->buttons()) {
            button->setChecked(false);
        }
        group->setExclusive(true);
    });
    return group;
}

QComboBox* OptionsForm::addCombo(QBoxLayout& layout, std::span<const std::string_view> entries,
                                 bool editable, std::string& value) {
    auto* combo = new QComboBox(this);
    combo->setEditable(editable);
    for (const auto entry : entries) {
        combo->addItem(toQString(entry));
    }
    layout.addWidget(combo);
    // Connected after the entries are added: the first addItem() makes that entry current and
    // signals a text change, which would otherwise overwrite the bound value before it was ever
    // shown.
    connect(combo, &QComboBox::currentTextChanged, this, [this, &value](const QString& text) {
        if (!m_showing) {
            value = text.toStdString();
            changed();
        }
    });
    m_showers.push_back([combo, &value] {
        const QString text = QString::fromStdString(value);
        const int index = combo->findText(text);
        if (index >= 0) {
            combo->setCurrentIndex(index);
        }
        // An editable box can hold a text that is not among the entries, so the text is set even
        // when no index was found.
        if (combo->isEditable()) {
            combo->setEditText(text);
        }
    });
    return combo;
}

QPlainTextEdit* OptionsForm::addTextEditor(QBoxLayout& layout, std::string& value, bool crlf) {
    auto* editor = new QPlainTextEdit(this);
    editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout.addWidget(editor, 1);
    // toPlainText() separates lines with a bare LF, so with `crlf` two lines "a" and "b" are
    // stored as "a\r\nb". The shower below turns this back before filling the editor.
    connect(editor, &QPlainTextEdit::textChanged, this, [this, editor, crlf, &value] {
        if (!m_showing) {
            QString text = editor->toPlainText();
            if (crlf) {
                text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
            }
            value = text.toStdString();
            changed();
        }
    });
    m_showers.push_back([editor, crlf, &value] {
        QString text = QString::fromStdString(value);
        if (crlf) {
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        }
        editor->setPlainText(text);
    });
    return editor;
}

QLabel* OptionsForm::addLabel(QBoxLayout& layout, std::string_view text) {
    auto* label = new QLabel(toQString(text), this);
    layout.addWidget(label);
    return label;
}

QLineEdit* OptionsForm::addNumberRow(QBoxLayout& layout, std::string_view before,
                                     std::string& value, std::size_t maxLength,
                                     std::string_view after) {
    auto* row = new QHBoxLayout();
    layout.addLayout(row);
    if (!before.empty()) {
        addLabel(*row, before);
    }
    // The field is bound by addNumber(), so the row needs no shower of its own; the stretch after
    // it keeps label and field together at the left.
    QLineEdit* field = addNumber(*row, value, maxLength);
    if (!after.empty()) {
        addLabel(*row, after);
    }
    row->addStretch(1);
    return field;
}

}  // namespace kestrova
