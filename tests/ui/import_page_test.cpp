// The import page over a started program on the demo data: each "Import" button reads
// its source (the clipboard, a chosen file) and opens the wizard on the rows found, or
// shows why it cannot.

#include "ui/import_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPushButton>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/texts.h"
#include "management/management_window.h"
#include "platform/random_source.h"
#include "platform/user_interface.h"
#include "smtp/program.h"
#include "support/demo_data.h"
#include "support/no_browser_history.h"
#include "support/temp_data_dir.h"
#include "ui/import_wizard.h"
#include "ui/page_stack.h"

namespace kestrova {
namespace {

// What the wizard was opened with.
struct OpenedWizard {
    // Held as copies, because the runner gets the wizard only by reference and the tests look at
    // these values after the click has returned.
    std::string title;
    std::vector<ImportAddressRow> rows;
};

class ImportPageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A failed ASSERT leaves SetUp at once, so the pointers filled further down stay null. The
        // test body is then skipped, but TearDown still runs.
        ASSERT_TRUE(test::writeDemoData(m_data.dir()).problems.empty());
        m_program = std::make_unique<Program>(m_data.dir(), m_ui, systemRandom(), m_hooks,
                                              std::make_unique<test::NoBrowserHistory>());
        ASSERT_EQ(m_program->startUp(), Program::StartResult::Running);
        // The window hands over tasks to be run later. They are queued on m_postContext and run
        // only when this thread's event loop is pumped, never inside the call that posts them.
        m_window = std::make_unique<ManagementWindow>(
            *m_program, m_ui, [this](std::function<void()> task) {
                QMetaObject::invokeMethod(
                    &m_postContext, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
            });
        m_window->fillTables();
        m_page = std::make_unique<ImportPage>(*m_window);
        // The wizard is fully built when it arrives here, so its title and rows can be read
        // without showing it.
        m_page->setWizardRunner([this](ImportWizard& wizard) {
            m_opened.push_back({wizard.windowTitle().toStdString(), wizard.rows()});
        });
        // The filter is noted on every call, also when the answer means "cancelled", so m_filters
        // counts how often a file was asked for.
        m_page->setFileChooser([this](const QString&, const QString& filter) {
            m_filters.push_back(filter);
            return m_chosenFile;
        });
        m_page->show();
        // Drops whatever start-up and filling the tables reported, because the tests compare the
        // whole message list and not just its end.
        m_ui.clear();
    }

    // Takes things down in the reverse order of SetUp: the page was built on the window and the
    // window on the program. The program pointer is checked because SetUp may have stopped before
    // making it.
    void TearDown() override {
        m_page.reset();
        m_window.reset();
        if (m_program) {
            m_program->shutDown();
        }
    }

    void click(const char* button) {
        // Buttons are found by object name, not by caption, since all four carry the same text
        // "Import".
        auto* widget = m_page->findChild<QPushButton*>(button);
        // ASSERT only leaves this helper, not the calling test. It keeps the click off a null
        // pointer, and the test's own checks then run on.
        ASSERT_NE(widget, nullptr) << button;
        widget->click();
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> texts;
        for (const auto& message : m_ui.messages()) {
            texts.push_back(message.text);
        }
        return texts;
    }
    static std::vector<std::pair<std::string, std::string>> namesAndAddresses(
        const std::vector<ImportAddressRow>& rows) {
        std::vector<std::pair<std::string, std::string>> pairs;
        for (const ImportAddressRow& row : rows) {
            pairs.emplace_back(row.FriendName, row.FriendEMail);
        }
        return pairs;
    }

    // Members are destroyed from the last to the first. The directory stands first so that it
    // outlives the program working in it, and m_ui, m_hooks and m_postContext stand before the
    // objects that were given them.
    test::TempDataDir m_data;
    ScriptedUserInterface m_ui;
    StartupHooks m_hooks;
    QObject m_postContext;
    std::unique_ptr<Program> m_program;
    std::unique_ptr<ManagementWindow> m_window;
    std::unique_ptr<ImportPage> m_page;
    std::vector<OpenedWizard> m_opened;
    std::vector<QString> m_filters;
    // Empty until a test sets it, which the page takes as a cancelled file dialog.
    QString m_chosenFile;
};

// Both clipboard formats carry the same two people, so one expected list serves both cases and
// only button, text and title differ.
TEST_F(ImportPageTest, ClipboardTextOpensTheWizardWithItsRows) {
    struct Case {
        const char* name;
        const char* button;
        std::string clipboard;
        std::string_view title;
    };
    const std::vector<Case> cases = {
        {"Outlook", "importOutlook",
         "Ann Lee\r\nE-mail Address\r\nann@example.org\r\n\r\n"
         "Jürgen Groß\r\nE-mail Address\r\njuergen@example.de\r\n\r\n",
         texts::caption::kImportFromOutlook},
        {"The Bat!", "importTheBat",
         "$$$ LDIF Clipboard format $$$\r\n"
         "dn: cn=Ann Lee,mail=ann@example.org\r\ncn: Ann Lee\r\nmail: ann@example.org\r\n"
         "dn: cn=Jürgen Groß,mail=juergen@example.de\r\ncn: Jürgen Groß\r\n"
         "mail: juergen@example.de\r\n",
         texts::caption::kImportFromTheBat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one page, so the records of the case before must go. Otherwise the
        // second case would find two wizards and two messages.
        m_opened.clear();
        m_ui.clear();
        // The text is converted from UTF-8, and the "ü" and "ß" of the second person show that
        // such letters survive the way through the clipboard and the parser.
        QGuiApplication::clipboard()->setText(QString::fromStdString(c.clipboard));
        click(c.button);
        // ASSERT, because the lines below index the first entry.
        ASSERT_EQ(m_opened.size(), 1u);
        EXPECT_EQ(m_opened[0].title, c.title);
        EXPECT_EQ(namesAndAddresses(m_opened[0].rows),
                  (std::vector<std::pair<std::string, std::string>>{
                      {"Ann Lee", "ann@example.org"}, {"Jürgen Groß", "juergen@example.de"}}));
        // Rows read from a source start without a key; choosing one is left to the wizard.
        for (const ImportAddressRow& row : m_opened[0].rows) {
            EXPECT_EQ(row.FriendKey, kImportNoKey);
        }
        // The arguments are the addresses found and the blocks without one: here 2 and 0, while a
        // single block with no usable address gives 0 and 1 in the next test.
        EXPECT_EQ(messages(), (std::vector<std::string>{ImportResultText(2, 0)}));
    }
}

// Separates three reasons for not opening the wizard: no text at all, text in the wrong format,
// and text in the right format that yields no address.
TEST_F(ImportPageTest, AClipboardWithoutTextOrAddressesOpensNoWizard) {
    struct Case {
        const char* name;
        const char* button;
        std::optional<std::string> clipboard;  // nullopt: no text at all
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no text, Outlook", "importOutlook", std::nullopt,
         std::string(texts::msg::kNoTextOnClipboard)},
        {"no text, The Bat!", "importTheBat", std::nullopt,
         std::string(texts::msg::kNoTextOnClipboard)},
        {"not The Bat's text", "importTheBat", "Ann Lee\r\nann@example.org\r\n",
         std::string(texts::msg::kUnsupportedClipboardFormat) +
             std::string(texts::msg::kImportLineBreak) +
             std::string(texts::msg::kAreTheBatAddressesCopied)},
        {"a block without address", "importOutlook", "Ann Lee\r\nE-mail Address\r\nnone\r\n\r\n",
         ImportResultText(0, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_ui.clear();
        if (c.clipboard) {
            QGuiApplication::clipboard()->setText(QString::fromStdString(*c.clipboard));
        } else {
            // An image only: the clipboard holds data, but no text.
            auto* data = new QMimeData;
            // The length is passed explicitly, and the hex escape ends at "P", which is no hex
            // digit, so the data is exactly four bytes.
            data->setData(QStringLiteral("image/png"), QByteArray("\x89PNG", 4));
            // The clipboard takes ownership of the data, so the test must not delete it.
            QGuiApplication::clipboard()->setMimeData(data);
            // Checks the precondition of the case: with any text left on the clipboard, the click
            // would take another path and prove nothing about missing text.
            ASSERT_FALSE(QGuiApplication::clipboard()->mimeData()->hasText());
        }
        click(c.button);
        // The list is not cleared between cases, since no case may add to it.
        EXPECT_TRUE(m_opened.empty());
        EXPECT_EQ(messages(), std::vector<std::string>{c.message});
    }
}

TEST_F(ImportPageTest, FilesAreChosenWithTheirFiltersAndParsedByTheirFormat) {
    m_data.write("book.csv", "\"Ann Lee\",\"ann@example.org\"\r\n\"Bob\",\"bob@example.net\"\r\n");
    // The two cards differ in version, and the second has a parameter between EMAIL and the colon,
    // so the parser must cope with both forms in one file.
    m_data.write("contacts.vcf",
                 "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Lee\r\nEMAIL:ann@example.org\r\n"
                 "END:VCARD\r\nBEGIN:VCARD\r\nVERSION:4.0\r\nFN:Bob\r\n"
                 "EMAIL;TYPE=work:bob@example.net\r\nEND:VCARD\r\n");

    // Cancelling the dialog does nothing.
    click("importEudora");
    // m_chosenFile is still empty here, so the chooser was asked once and its empty answer ended
    // the import without a message.
    ASSERT_EQ(m_filters.size(), 1u);
    EXPECT_EQ(m_filters[0], QStringLiteral("CSV files (*.csv);;All files (*)"));
    EXPECT_TRUE(m_opened.empty());
    EXPECT_TRUE(messages().empty());

    m_chosenFile = QString::fromStdString(m_data.path("book.csv").string());
    click("importEudora");
    ASSERT_EQ(m_opened.size(), 1u);
    EXPECT_EQ(m_opened[0].title, texts::caption::kImportFromCsv);
    EXPECT_EQ(namesAndAddresses(m_opened[0].rows),
              (std::vector<std::pair<std::string, std::string>>{{"Ann Lee", "ann@example.org"},
                                                                {"Bob", "bob@example.net"}}));

    m_chosenFile = QString::fromStdString(m_data.path("contacts.vcf").string());
    click("importAddressFile");
    // The third recorded filter, after the cancelled and the completed click on the other button.
    EXPECT_EQ(m_filters.back(),
              QStringLiteral("Address books (*.vcf *.ldif *.csv);;vCard files (*.vcf);;"
                             "LDIF files (*.ldif);;Thunderbird or Google CSV files (*.csv);;"
                             "All files (*)"));
    // The records are not cleared in this test, so the CSV wizard stays at index 0 and this one
    // follows at index 1.
    ASSERT_EQ(m_opened.size(), 2u);
    // This button serves several formats; the title shows that the file was recognised as vCard.
    EXPECT_EQ(m_opened[1].title, ImportWizardTitle(ImportSource::VCard));
    EXPECT_EQ(namesAndAddresses(m_opened[1].rows),
              (std::vector<std::pair<std::string, std::string>>{{"Ann Lee", "ann@example.org"},
                                                                {"Bob", "bob@example.net"}}));
}

TEST_F(ImportPageTest, AnAddressFileOfNoKnownFormatOrUnreadableIsReported) {
    // The file exists and can be read, so the message is about its format and not about reading
    // it.
    m_data.write("notes.txt", "shopping: milk, bread\n");
    m_chosenFile = QString::fromStdString(m_data.path("notes.txt").string());
    click("importAddressFile");
    EXPECT_TRUE(m_opened.empty());
    EXPECT_EQ(messages(),
              std::vector<std::string>{std::string(texts::msg::kAddressFileFormatUnknown)});

    m_ui.clear();
    // This file was never written. Only the number of messages is checked below, so the wording of
    // the read error is free to change.
    m_chosenFile = QString::fromStdString(m_data.path("missing.vcf").string());
    click("importAddressFile");
    EXPECT_TRUE(m_opened.empty());
    EXPECT_EQ(m_ui.messages().size(), 1u) << "the read error";
}

TEST(ImportFileFilter, ConvertsPairsToTheQtForm) {
    struct Case {
        std::string_view filter;
        QString expected;
    };
    // Input is description and pattern in turn, separated by "|". The pattern goes into the
    // parentheses, replacing those already there: "All files (*.*)" with "*.*" becomes "All files
    // (*)". Semicolons between patterns become blanks, and a description without a pattern is
    // dropped.
    const Case cases[] = {
        {"CSV files (*.csv)|*.csv|All files (*.*)|*.*", "CSV files (*.csv);;All files (*)"},
        {"Books|*.vcf;*.ldif", "Books (*.vcf *.ldif)"},
        {"", ""},
        {"Dangling description", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.filter));
        EXPECT_EQ(qtFileFilter(c.filter), c.expected);
    }
}

TEST_F(ImportPageTest, TheWindowShowsThePageWithItsFourButtons) {
    // The stack makes its own page, which has neither the recording runner nor the chooser of the
    // fixture. The test therefore only looks at the buttons and clicks none.
    PageStack stack(*m_window);
    stack.showPage(ManagementPage::ImportAddresses);
    // The cast gives null if the stack put a page of another type in this place.
    auto* page = qobject_cast<ImportPage*>(stack.pageWidget(ManagementPage::ImportAddresses));
    ASSERT_NE(page, nullptr);
    for (const char* name :
         {"importOutlook", "importTheBat", "importEudora", "importAddressFile"}) {
        auto* button = page->findChild<QPushButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->text(), "Import");
    }
}

}  // namespace
}  // namespace kestrova
