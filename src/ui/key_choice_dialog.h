#pragma once

#include <QDialog>

#include "platform/user_interface.h"

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace kestrova {

// How a new known addressee gets his key: a new key (permanent or temporary with a number
// of days), no key, or one of the enabled keys. Modal and on top of every window. The
// choice of an existing key is preselected, with the first key selected, unless there is
// no key: then that choice is disabled and "a new key" is preselected.
class KeyChoiceDialog : public QDialog {
    Q_OBJECT

  public:
    explicit KeyChoiceDialog(const KeyChoiceRequest& request, QWidget* parent = nullptr);

    // The answer: after OK the chosen entry (a new key's days are 1 when the field holds
    // no positive number); otherwise NoKey.
    KeyChoiceAnswer answer() const;

  protected:
    void accept() override;

  private:
    void showEnabledFields();
    // Shows the keys whose name or purpose contains the search text (case-sensitive
    // substring, or also after upper-casing both unless the request asked for case
    // sensitivity); a hidden current key gives way to the first key shown.
    void applySearch();

    KeyChoiceRequest m_request;
    QButtonGroup* m_choices;
    QRadioButton* m_newKey;
    QRadioButton* m_noKey;
    QRadioButton* m_existingKey;
    QComboBox* m_keyType;
    QLineEdit* m_days;
    QTreeWidget* m_keys;
    QLineEdit* m_search;
    QPushButton* m_clear;
};

}  // namespace kestrova
