/*
 * Turns address data from the clipboard or a chosen file into rows and hands them to the import
 * wizard. Each section's button runs one of the import methods, which gather an ImportInput and,
 * unless the user cancels, pass it to importInput(), where the parse happens and the wizard is
 * opened. The address file path has one more step, since its source follows from the detected
 * format. The file dialog and the wizard's run are replaceable functions, set to the modal Qt ones
 * at construction.
 */
#include "ui/import_page.h"

#include <QClipboard>
#include <QFileDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "core/texts.h"
#include "management/management_window.h"
#include "platform/user_interface.h"
#include "smtp/program.h"
#include "ui/bold_label.h"
#include "ui/import_wizard.h"
#include "ui/table_model.h"

namespace kestrova {

namespace {}  // namespace

QString qtFileFilter(std::string_view filter) {
    const QStringList parts = toQString(filter).split(QLatin1Char('|'));
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        // The description's own trailing parenthesis is cut, as the patterns are appended in
        // parentheses below. One that opens at position 0 stays, or no description would be left.
        const qsizetype open = description.lastIndexOf(QLatin1Char('('));
        if (open > 0) {
            description = description.left(open).trimmed();
        }
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed();
            if (pattern == QLatin1String("*.*")) {
                pattern = QStringLiteral("*");
            }
        }
        entries.push_back(description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                          QLatin1Char(')'));
    }
    return entries.join(QStringLiteral(";;"));
}

ImportPage::ImportPage(ManagementWindow& window, QWidget* parent)
    : QWidget(parent),
      m_window(window),
      m_chooseFile([this](const QString& caption, const QString& filter) {
          return QFileDialog::getOpenFileName(this, caption, QString(), filter);
      }),
      m_runWizard([](ImportWizard& wizard) { wizard.exec(); }) {
    // The layout must be installed before the first addSection(), which appends to layout().
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(boldLabel(texts::caption::kImportPageTitle, this));
    addSection(texts::caption::kImportSectionOutlook, texts::caption::kImportHelpOutlook,
               "importOutlook", [this] { importFromClipboard(ImportSource::Outlook); });
    addSection(texts::caption::kImportSectionTheBat, texts::caption::kImportHelpTheBat,
               "importTheBat", [this] { importFromClipboard(ImportSource::TheBat); });
    addSection(texts::caption::kImportSectionEudora, texts::caption::kImportHelpEudora,
               "importEudora", [this] { importEudoraCsv(); });
    addSection(texts::caption::kImportSectionAddressFile, texts::caption::kImportHelpAddressFile,
               "importAddressFile", [this] { importAddressFile(); });
    layout->addStretch(1);
}

void ImportPage::addSection(std::string_view heading, std::string_view help, const char* buttonName,
                            std::function<void()> action) {
    auto* section = new QFrame(this);
    section->setFrameShape(QFrame::StyledPanel);
    auto* sectionLayout = new QVBoxLayout(section);
    sectionLayout->addWidget(boldLabel(heading, section));
    auto* text = new QLabel(toQString(help), section);
    text->setWordWrap(true);
    sectionLayout->addWidget(text);
    auto* button = new QPushButton(toQString(texts::names::kButtonImport), section);
    button->setObjectName(QLatin1String(buttonName));
    connect(button, &QPushButton::clicked, this, std::move(action));
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(button);
    buttonRow->addStretch(1);
    sectionLayout->addLayout(buttonRow);
    // The cast holds because the constructor gave the page a QVBoxLayout.
    static_cast<QVBoxLayout*>(layout())->addWidget(section);
}

std::string ImportPage::legacyCodePage() const {
    return m_window.program().options().platform.LegacyCodePage;
}

void ImportPage::importFromClipboard(ImportSource source) {
    ImportInput input;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // Without text on the clipboard input.text stays unset, which is different from empty text;
    // the parse is called either way.
    if (data != nullptr && data->hasText()) {
        const QByteArray text = data->text().toUtf8();
        input.text = std::string(text.constData(), static_cast<std::size_t>(text.size()));
    }
    importInput(source, input);
}

void ImportPage::importEudoraCsv() {
    const QString file = m_chooseFile(QString(), qtFileFilter(texts::caption::kCsvFileFilter));
    if (file.isEmpty()) {
        return;
    }
    importInput(ImportSource::EudoraCsv,
                ReadImportFile(std::filesystem::path(file.toStdString()), legacyCodePage()));
}

void ImportPage::importAddressFile() {
    const QString file = m_chooseFile(QString(), qtFileFilter(texts::caption::kAddressFileFilter));
    if (file.isEmpty()) {
        return;
    }
    const std::filesystem::path path(file.toStdString());
    const ImportInput input = ReadImportFile(path, legacyCodePage());
    // Detection below dereferences the text, so a failed read has to leave before it.
    if (!input.text) {
        // Nothing was read: the read error is all there is to say.
        importInput(ImportSource::EudoraCsv, input);
        return;
    }
    const std::optional<AddressFileFormat> format =
        DetectAddressFileFormat(*input.text, path.filename().string());
    // An unknown format stops here with a message; no source is assumed for it.
    if (!format) {
        m_window.ui().showError(std::string(texts::msg::kAddressFileFormatUnknown));
        return;
    }
    importInput(ImportSourceOf(*format), input);
}

void ImportPage::importInput(ImportSource source, const ImportInput& input) {
    std::vector<ImportAddressRow> rows = ImportAddresses(source, input, m_window.ui());
    // No rows means nothing to show, so no wizard opens.
    if (rows.empty()) {
        return;
    }
    // The wizard lives on the stack: a replaced runner must be done with it when it returns.
    ImportWizard wizard(m_window, ImportWizardTitle(source), std::move(rows), this);
    m_runWizard(wizard);
}

}  // namespace kestrova
