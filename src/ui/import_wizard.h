#pragma once

#include <QDialog>

#include <functional>
#include <string_view>
#include <vector>

#include "maintenance/import_table.h"

class QCheckBox;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTableView;
class QToolButton;

namespace kestrova {

class ImportKeyDialog;
class ImportRowsModel;
class ImportGrid;
class ManagementWindow;

// The import wizard: "Browse" shows the rows in an editable grid with a navigator and a
// key choice per row, "Settings" what the import creates; "&Save" commits to the running
// program's lists and the window's tables, "&Cancel" imports nothing.
class ImportWizard : public QDialog {
    Q_OBJECT

  public:
    // Shows the key dialog and answers whether it ended with OK.
    using KeyDialogRunner = std::function<bool(ImportKeyDialog&)>;

    ImportWizard(ManagementWindow& window, std::string_view title,
                 std::vector<ImportAddressRow> rows, QWidget* parent = nullptr);
    ~ImportWizard() override;

    const std::vector<ImportAddressRow>& rows() const { return m_rows; }
    QTableView& grid() const;
    bool onSettingsPage() const;
    // Replaces the modal run of "Select the key for Known" (tests answer it in place).
    void setKeyDialogRunner(KeyDialogRunner runner) { m_runKeyDialog = std::move(runner); }

    // "Select the key for Known" for a row; OK puts the choice into the row.
    void chooseKey(int row);

    // The navigator: moves the current row, inserts a blank row before it and edits it,
    // deletes it, edits its cell, posts or cancels the open edit (a row inserted and not
    // yet posted goes again on cancel).
    enum class Navigate { First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel };
    void navigate(Navigate action);

  private:
    void showPage(int index);
    void save();
    void updateNavigator();
    int currentRow() const;
    void setCurrentRow(int row, int column = 0);

    ManagementWindow& m_window;
    std::vector<ImportAddressRow> m_rows;
    ImportRowsModel* m_model = nullptr;
    ImportGrid* m_grid = nullptr;
    QStackedWidget* m_pages = nullptr;
    std::vector<QToolButton*> m_navigator;
    QCheckBox* m_addToKnown = nullptr;
    QCheckBox* m_createRules = nullptr;
    QRadioButton* m_ruleForEmail = nullptr;
    QRadioButton* m_ruleForName = nullptr;
    QPushButton* m_prior = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    KeyDialogRunner m_runKeyDialog;
    // The row Insert added until it is posted, cancelled or left.
    int m_insertedRow = -1;
};

}  // namespace kestrova
