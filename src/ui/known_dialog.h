#pragma once

#include <optional>

#include "management/key_selection_dialog_model.h"
#include "management/known_dialog_model.h"
#include "ui/editing_dialog.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTimer;

namespace kestrova {

// "Select the key, please": the keys a known addressee does not have yet.
class KeySelectionDialog : public EditingDialog {
    Q_OBJECT

  public:
    // How long after the last change of "Search for" the search runs.
    static constexpr int kSearchDelayMs = 1000;

    KeySelectionDialog(QWidget* parent, DialogContext& context, KeySelectionDialogModel& model);
    // After OK: the chosen key (none when the list was empty).
    const std::optional<KnownKeyChoice>& chosenKey() const { return m_chosen; }

  protected:
    void tryAccept() override;

  private:
    void showSelection();

    KeySelectionDialogModel& m_model;
    QLineEdit* m_search;
    QListWidget* m_entries;
    QTimer* m_searchTimer;
    std::optional<KnownKeyChoice> m_chosen;
};

// The known-addressee dialog over its model.
class KnownDialog : public EditingDialog {
    Q_OBJECT

  public:
    KnownDialog(QWidget* parent, DialogContext& context, KnownDialogModel& model);

  protected:
    void tryAccept() override;

  private:
    void takeFields();
    void showKeys();
    void showKeyType();

    KnownDialogModel& m_model;
    QLineEdit* m_name;
    QLineEdit* m_email;
    QLineEdit* m_hisKey;
    QLineEdit* m_comment;
    QRadioButton* m_ownKey;
    QRadioButton* m_otherKey;
    QComboBox* m_wherePut;
    QListWidget* m_keys;
    QPushButton* m_addNewKey;
};

}  // namespace kestrova
