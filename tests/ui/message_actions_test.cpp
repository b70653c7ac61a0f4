/*
 * Drives the quarantine and deleted pages with key presses, clicks and double clicks, then checks
 * the table rows, the questions asked and the file opened. The fixture starts a Program on a
 * temporary data directory, lays a ManagementWindow over it and a PageStack over that window.
 * Tests reach a page through page(), act on its list or buttons, and read the outcome back from
 * the window's tables and the scripted user interface.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "management/management_window.h"
#include "platform/browser_history.h"
#include "platform/random_source.h"
#include "platform/user_interface.h"
#include "pop3/quarantine_store.h"
#include "smtp/program.h"
#include "support/no_browser_history.h"
#include "support/temp_data_dir.h"
#include "ui/message_header_window.h"
#include "ui/message_page.h"
#include "ui/page_stack.h"
#include "ui/table_model_view.h"

namespace kestrova {
namespace {

using test::NoBrowserHistory;

// What the "Message header" window showed.
struct SeenWindow {
    QString title;
    QString text;
    QString link;
};

// Waits for the modal header window, records it, follows its link and closes it.
void readWhenShown(std::optional<SeenWindow>& seen) {
    // The double click that opens the window does not return until the window closes, so the
    // reading has to happen from a timer inside that nested event loop. The caller's `seen` is
    // held by reference and must outlive the timer.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, &seen] {
        // With no modal window up, or one of another class, the cast gives null and the next tick
        // 10 ms later tries again.
        auto* window = qobject_cast<MessageHeaderWindow*>(QApplication::activeModalWidget());
        if (window == nullptr) {
            return;
        }
        // Stopped first, so no further tick can handle the same window twice. The timer is still
        // emitting its signal here, hence deleteLater() and not delete.
        timer->stop();
        timer->deleteLater();
        // The texts are copied out before reject(), so the test can compare them after the window
        // has closed.
        seen = SeenWindow{window->windowTitle(), window->textView().toPlainText(),
                          window->mailClientLink().text()};
        emit window->mailClientLink().linkActivated(QStringLiteral("open"));
        window->reject();
    });
    timer->start(10);
}

// The page stack over a program without accounts holding two quarantined messages of
// "Ann" in state '1'; tasks the window posts run at once.
class MessagePagesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_data.write("Kestrova.ini", "[General]\r\nFirstRun=0\r\nListenAtStartUp=3\r\n");
        m_program = std::make_unique<Program>(m_data.dir(), m_ui, systemRandom(), m_hooks,
                                              std::make_unique<NoBrowserHistory>());
        // A fatal failure here skips the test body, but TearDown() still runs.
        ASSERT_EQ(m_program->startUp(), Program::StartResult::NoAccount);
        m_program->state().options.incoming.EnableSafeDelete = false;
        m_window = std::make_unique<ManagementWindow>(*m_program, m_ui,
                                                      [](std::function<void()> task) { task(); });
        m_window->fillTables();
        QuarantineList& list = m_program->quarantine();
        {
            // The lock covers the new records and the changed flag. The block ends it before
            // FlushQuarantine() is handed the same list.
            const auto held = list.lock();
            for (int n = 1; n <= 2; ++n) {
                const std::string file = "msg" + std::to_string(n) + ".eml";
                // The blank line ends the header, and the double click test relies on "body" lying
                // behind it. For n = 1 this is msg1.eml with subject s1, ids C1 and U1.
                m_data.write("quarantine/" + file, "From: Ann <ann@x.org>\r\nSubject: s" +
                                                       std::to_string(n) + "\r\n\r\nbody\r\n");
                AKarantinMsg record;
                record.AccountId = "1234";
                record.ChallengeId = "C" + std::to_string(n);
                record.UniqueId = "U" + std::to_string(n);
                record.FileName = file;
                record.KarantinDate = 45000;
                record.MsgState = '1';
                record.Appended = true;
                list.records().push_back(record);
            }
            list.setChanged(true);
        }
        ASSERT_TRUE(FlushQuarantine(list, m_data.dir(), m_ui));
        m_stack = std::make_unique<PageStack>(*m_window);
        m_stack->resize(900, 600);
        m_stack->show();
        m_stack->showPage(ManagementPage::Quarantine);
        // The records were added after fillTables(), so this confirms that the view has picked
        // them up.
        ASSERT_EQ(m_window->tables().quarantine.rows().size(), 2u);
        // Drops what the setup recorded, so that a test counts only its own questions.
        m_ui.clear();
    }

    void TearDown() override {
        // Taken down in reverse order of building: the stack was given the window, and the window
        // the program.
        m_stack.reset();
        m_window.reset();
        if (m_program) {
            m_program->shutDown();
        }
    }

    // The cast is unchecked, so `which` must name a page that really is a MessagePage.
    MessagePage& page(ManagementPage which) {
        return *static_cast<MessagePage*>(m_stack->listPage(which));
    }
    // One character per row in row order: two fresh records give "11", and "44" after the Delete
    // key.
    std::string states() {
        std::string states;
        for (const QuarantineViewRow& row : m_window->tables().quarantine.rows()) {
            states += row.MsgState;
        }
        return states;
    }

    test::TempDataDir m_data;
    ScriptedUserInterface m_ui;
    StartupHooks m_hooks;
    std::unique_ptr<Program> m_program;
    std::unique_ptr<ManagementWindow> m_window;
    std::unique_ptr<PageStack> m_stack;
};

TEST_F(MessagePagesTest, QuarantineButtonsAndTheDeleteKeyReachTheActions) {
    MessagePage& quarantine = page(ManagementPage::Quarantine);
    ListView& view = quarantine.view();
    view.setFocus();
    view.selectAll();
    QTest::keyClick(&view, Qt::Key_Delete);
    EXPECT_EQ(states(), "44");
    EXPECT_TRUE(m_ui.questions().empty()) << "the Delete key deletes no rows";

    QAbstractButton* notSpam = quarantine.actionButton("NOT Spam");
    ASSERT_NE(notSpam, nullptr);
    // Nothing is selected again, so "33" also needs both rows to have stayed selected after the
    // Delete key.
    notSpam->click();
    EXPECT_EQ(states(), "33");
    for (const char* caption : {"Spam", "Block It", "Add to Known", "Start sending challenges"}) {
        EXPECT_NE(quarantine.actionButton(caption), nullptr) << caption;
    }
    EXPECT_EQ(quarantine.actionButton("Start sending challenges")->toolTip(),
              "Start sending challenges");
}

TEST_F(MessagePagesTest, DoubleClickShowsTheStoredHeader) {
    MessagePage& quarantine = page(ManagementPage::Quarantine);
    std::vector<std::filesystem::path> opened;
    // Replaces the opener, so following the link records the path here; returning true reports
    // success.
    quarantine.setFileOpener([&opened](const std::filesystem::path& file) {
        opened.push_back(file);
        return true;
    });
    ListView& view = quarantine.view();
    const QModelIndex first = view.model()->index(0, 0);
    view.setCurrentIndex(first);
    // Taken from the current row because the test does not assume which message is listed first.
    // The header check below stops at "Subject: s" for the same reason.
    const std::string file = m_window->tables().quarantine.currentRecord()->FileName;
    std::optional<SeenWindow> seen;
    // Must be armed before the double click, which blocks until the window is closed.
    readWhenShown(seen);
    // visualRect() is in viewport coordinates, so the mouse events go to the viewport and not to
    // the view.
    const QPoint point = view.visualRect(first).center();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, point);
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, point);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->title.toStdString(), "Message (file: " + file + ")");
    // The file holds CRLF line ends, while toPlainText() gives a plain \n.
    EXPECT_TRUE(seen->text.startsWith("From: Ann <ann@x.org>\nSubject: s"))
        << seen->text.toStdString();
    EXPECT_FALSE(seen->text.contains("body"));
    EXPECT_TRUE(seen->link.contains("View at the default mail client"));
    // A vector of one entry also proves that the link opened the file just once.
    EXPECT_EQ(opened, std::vector<std::filesystem::path>{m_data.dir().quarantine() / file});
}

TEST_F(MessagePagesTest, DeletedPageClearAsksAndTheDeleteKeyDoesNot) {
    m_data.write("trash/46000_5-1.eml", "From: a@x.org\r\n\r\n");
    m_data.write("trash/46000_5-2.eml", "From: b@x.org\r\n\r\n");
    m_stack->showPage(ManagementPage::Deleted);
    MessagePage& deleted = page(ManagementPage::Deleted);
    // Both files were written after the tables were first filled, so showing the page has to bring
    // them in.
    ASSERT_EQ(m_window->tables().deleted.rows().size(), 2u);
    ListView& view = deleted.view();
    view.setFocus();
    view.setCurrentIndex(view.model()->index(0, 0));
    QTest::keyClick(&view, Qt::Key_Delete);
    EXPECT_TRUE(m_ui.questions().empty());
    EXPECT_EQ(m_window->tables().deleted.rows().size(), 1u);

    // The answer is queued before the click because Clear asks during it. Refusing keeps the one
    // remaining row.
    m_ui.setNextAnswers({false});
    QAbstractButton* clear = deleted.actionButton("Clear");
    ASSERT_NE(clear, nullptr);
    clear->click();
    EXPECT_EQ(m_ui.questions().size(), 1u);
    EXPECT_EQ(m_window->tables().deleted.rows().size(), 1u);
}

}  // namespace
}  // namespace kestrova
