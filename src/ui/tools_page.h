#pragma once

#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "maintenance/backcopy.h"
#include "ui/options_page_form.h"

class QLineEdit;
class QPushButton;
class QTabWidget;

namespace kestrova {

class ListView;

// The "Tools" page: the tab "Backcopy/Restore" with the backcopy directory (an option of
// the page, saved by Save), the grid of the directory's backcopies and the buttons that
// create, restore and delete them. The archives are listed again whenever the page opens
// and after a changed directory was saved.
class ToolsPage : public OptionsForm, private BackcopyHost {
    Q_OBJECT

  public:
    // The folder dialog: the chosen directory, or an empty text when none was chosen.
    using DirectoryChooser = std::function<QString(QWidget* parent, const QString& current)>;
    // The restore dialog: the selection, or nullopt when it was cancelled.
    using RestoreAsker =
        std::function<std::optional<RestoreSelection>(QWidget* parent, const std::string& title)>;

    explicit ToolsPage(ManagementWindow& window, QWidget* parent = nullptr);
    ~ToolsPage() override;

    BackcopyTool& tool() const { return *m_tool; }
    QTabWidget& tabs() const { return *m_tabs; }
    QLineEdit& directoryField() const { return *m_directoryField; }
    QPushButton& browseButton() const { return *m_browse; }
    ListView& view() const { return *m_view; }
    QPushButton& createButton() const { return *m_create; }
    QPushButton& restoreButton() const { return *m_restore; }
    QPushButton& deleteButton() const { return *m_delete; }

    // Replace the dialogs (tests, screenshots); by default the desktop's folder dialog and
    // the RestoreDialog.
    void setDirectoryChooser(DirectoryChooser chooser) { m_chooseDirectory = std::move(chooser); }
    void setRestoreAsker(RestoreAsker asker) { m_askRestore = std::move(asker); }
    // What ends the run after a successful restore. It must end the program without the
    // saves of a normal exit, which would write over the restored files; without one the
    // event loop is asked to end.
    void setExitAfterRestore(std::function<void()> exit) { m_exitAfterRestore = std::move(exit); }

    // Lists the archives of `directory` and shows them, the newest row current.
    void listBackcopies(const std::filesystem::path& directory);

  signals:
    // Save ran before a backcopy: the other pages show their tables and values again.
    void tablesChanged();

  private:
    // BackcopyHost
    bool hasUnsavedEdits() const override;
    void saveEdits() override;
    void writeColumnSettings() override;
    const ModeState& modes() const override;
    bool setMode(Mode mode) override;
    std::optional<RestoreSelection> askRestoreSelection(const std::string& title) override;
    void exitAfterRestore() override;

    void browse();
    // The grid shows the tool's rows again; the row buttons follow.
    void showRows();

    class Rows;
    std::unique_ptr<BackcopyTool> m_tool;
    std::unique_ptr<Rows> m_rows;
    QTabWidget* m_tabs = nullptr;
    QLineEdit* m_directoryField = nullptr;
    QPushButton* m_browse = nullptr;
    ListView* m_view = nullptr;
    QPushButton* m_create = nullptr;
    QPushButton* m_restore = nullptr;
    QPushButton* m_delete = nullptr;
    DirectoryChooser m_chooseDirectory;
    RestoreAsker m_askRestore;
    std::function<void()> m_exitAfterRestore;
};

}  // namespace kestrova
