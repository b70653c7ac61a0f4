#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <string_view>

#include "maintenance/import_source.h"

class QPushButton;

namespace kestrova {

class ImportWizard;
class ManagementWindow;

// A file filter of the "description|pattern|description|pattern" kind in the form the
// Qt file dialog takes ("description (patterns);;..."). "*.*" becomes "*": on this
// system a file name needs no dot.
QString qtFileFilter(std::string_view filter);

// "Import addresses from Address Books": one section per source with the user's
// instructions and an "Import" button. A button reads its source (the clipboard, or a
// file the user picks), has it parsed, and opens the import wizard on the rows found.
class ImportPage : public QWidget {
    Q_OBJECT

  public:
    // Asks for a file to open; an empty string when the user cancelled.
    using FileChooser = std::function<QString(const QString& caption, const QString& filter)>;
    // Runs the wizard (modal by default).
    using WizardRunner = std::function<void(ImportWizard&)>;

    explicit ImportPage(ManagementWindow& window, QWidget* parent = nullptr);

    // Tests and embedders replace the file dialog and the wizard's modal run.
    void setFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }
    void setWizardRunner(WizardRunner runner) { m_runWizard = std::move(runner); }

    // The buttons' work: Outlook and The Bat! read the clipboard, Eudora a CSV file,
    // "Address book file" a file whose format is detected.
    void importFromClipboard(ImportSource source);
    void importEudoraCsv();
    void importAddressFile();

  private:
    void addSection(std::string_view heading, std::string_view help, const char* buttonName,
                    std::function<void()> action);
    // The parse, its messages and, with rows, the wizard.
    void importInput(ImportSource source, const ImportInput& input);
    std::string legacyCodePage() const;

    ManagementWindow& m_window;
    FileChooser m_chooseFile;
    WizardRunner m_runWizard;
};

}  // namespace kestrova
