#pragma once

#include <QWidget>

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "management/management_page.h"

class QBoxLayout;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace kestrova {

class ManagementWindow;

// An options page whose controls are bound to the values of the window's options page
// records (MailOptionsPage, ChallengeOptionsPage): a change of a control writes its value
// and tells the window (which marks the options edited while the page's list is
// current); showValues() puts every value into its control without counting as a change.
class OptionsForm : public QWidget {
    Q_OBJECT

  public:
    OptionsForm(ManagementWindow& window, ManagementPage page, std::string_view heading,
                QWidget* parent = nullptr);

    ManagementPage page() const { return m_page; }
    // Every control shows its value again (start-up, Undo, Save).
    void showValues();

  signals:
    void commandsChanged();

  protected:
    ManagementWindow& window() const { return m_window; }
    QBoxLayout& pageLayout() const { return *m_layout; }
    // Two columns of controls side by side, filling the page's width.
    struct Columns {
        QBoxLayout& left;
        QBoxLayout& right;
    };
    Columns addColumns();

    QCheckBox* addCheck(QBoxLayout& layout, std::string_view text, bool& value);
    // A field for digits only; `maxLength` 0: no limit.
    QLineEdit* addNumber(QBoxLayout& layout, std::string& value, std::size_t maxLength);
    QLineEdit* addText(QBoxLayout& layout, std::string& value);
    // Radio buttons, one per entry; `get` answers the checked entry (-1 none).
    QButtonGroup* addChoice(QBoxLayout& layout, std::span<const std::string_view> entries,
                            std::function<int()> get, std::function<void(int)> set);
    QComboBox* addCombo(QBoxLayout& layout, std::span<const std::string_view> entries,
                        bool editable, std::string& value);
    // A text of lines; with `crlf` the value's lines end in CR LF, as the template's do.
    QPlainTextEdit* addTextEditor(QBoxLayout& layout, std::string& value, bool crlf);
    QLabel* addLabel(QBoxLayout& layout, std::string_view text);
    // A row: label, field, trailing label (either label may be empty).
    QLineEdit* addNumberRow(QBoxLayout& layout, std::string_view before, std::string& value,
                            std::size_t maxLength, std::string_view after);

    // Enables and emphasises the controls that depend on others.
    virtual void updateDependents() {}

  private:
    // Keeps `value` and the field's text in step (a change by the user marks the page).
    void bindField(QLineEdit& field, std::string& value);
    void changed();

    ManagementWindow& m_window;
    ManagementPage m_page;
    QBoxLayout* m_layout = nullptr;
    std::vector<std::function<void()>> m_showers;
    bool m_showing = false;
};

}  // namespace kestrova
