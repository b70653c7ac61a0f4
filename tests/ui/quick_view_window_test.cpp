/*
 * Builds QuickViewWindow from raw downloaded messages and checks what its widgets show, finding
 * them by object name. The messages pass through downloaded(), which gives them the line ends and
 * closing dot of a mail download, so header decoding, MIME splitting and dot removal are exercised
 * together with the display. One large multipart message serves the display and signal tests, and
 * two small ones check which page is opened first.
 */
#include "ui/quick_view_window.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTextEdit>

#include <string>
#include <vector>

namespace kestrova {
namespace {

// Ends each line with CRLF and closes with a lone dot, as a POP3 multi-line reply does: {"a", "b"}
// gives "a\r\nb\r\n.\r\n". It does not double leading dots, so a caller that needs such a line
// writes both dots itself.
std::string downloaded(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    return text + ".\r\n";
}

// Searches descendants at any depth by type and object name. A miss is recorded with the name and
// null is returned without ending the test, so callers that dereference the result depend on the
// widget existing.
template <typename Widget>
Widget* child(QWidget& parent, const char* name) {
    auto* widget = parent.findChild<Widget*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// A mixed message whose first part is itself an alternative of plain text and HTML. It also covers
// an encoded sender name, a subject folded over two lines, and two ways of naming an attachment: a
// filename in Content-Disposition and a name in Content-Type alone.
const std::string kNewsletter =
    downloaded({"From: =?utf-8?B?0J3QvtCy0L7RgdGC0Lg=?= <news@example.com>",
                "To: me@example.org",
                "Subject: Weekly\r\n digest",
                "Content-Type: multipart/mixed; boundary=\"out\"",
                "",
                "--out",
                "Content-Type: multipart/alternative; boundary=\"alt\"",
                "",
                "--alt",
                "Content-Type: text/plain; charset=utf-8",
                "",
                "Plain text",
                "--alt",
                "Content-Type: text/html; charset=utf-8",
                "",
                "<html><body><script>alert(1)</script><img src=\"http://tracker.example/p.gif\">"
                "<b>Bold</b></body></html>",
                "--alt--",
                "--out",
                "Content-Type: application/pdf",
                "Content-Disposition: attachment; filename=\"a.pdf\"",
                "",
                "JVBE",
                "--out",
                "Content-Type: image/png; name=b.png",
                "",
                "iVBO",
                "--out--"});

TEST(QuickViewWindowTest, ShowsTheHeaderAttachmentsAndBothPagesAsPlainText) {
    QuickViewWindow window(kNewsletter);
    EXPECT_EQ(window.windowTitle().toStdString(), "Quick View");
    EXPECT_EQ(child<QLineEdit>(window, "from")->text().toStdString(), "Новости <news@example.com>");
    EXPECT_EQ(child<QLineEdit>(window, "to")->text().toStdString(), "me@example.org");
    EXPECT_EQ(child<QLineEdit>(window, "subject")->text().toStdString(), "Weekly digest");
    // Each name is preceded by a space, the first one included.
    EXPECT_EQ(child<QLineEdit>(window, "attachments")->text().toStdString(), " a.pdf b.png");
    for (const char* field : {"from", "to", "subject", "attachments"}) {
        EXPECT_TRUE(child<QLineEdit>(window, field)->isReadOnly()) << field;
    }
    std::vector<std::string> labels;
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        labels.push_back(label->text().toStdString());
    }
    // Comparing the whole list also fails on an additional label, not just on a wrong text.
    EXPECT_EQ(labels, (std::vector<std::string>{"From:", "To:", "Subject:", "Attachments:"}));

    auto* pages = child<QTabWidget>(window, "pages");
    ASSERT_EQ(pages->count(), 2);
    EXPECT_EQ(pages->tabText(0).toStdString(), "Text");
    EXPECT_EQ(pages->tabText(1).toStdString(), "HTML");
    // The readable text comes first; the HTML page shows the source: the script and the
    // remote picture are text only.
    auto* html = child<QPlainTextEdit>(window, "html");
    EXPECT_EQ(pages->currentWidget(), child<QPlainTextEdit>(window, "text"));
    // No line break at the end: in MIME the CRLF before a boundary belongs to the boundary and not
    // to the part.
    EXPECT_EQ(child<QPlainTextEdit>(window, "text")->toPlainText().toStdString(), "Plain text");
    EXPECT_TRUE(html->isReadOnly());
    EXPECT_TRUE(html->toPlainText().contains("<script>alert(1)</script>"));
    EXPECT_TRUE(html->toPlainText().contains("<img src=\"http://tracker.example/p.gif\">"));
    // The check after this one does not match the pages themselves, because QPlainTextEdit does
    // not derive from QTextEdit.
    EXPECT_TRUE(child<QPlainTextEdit>(window, "text")->isReadOnly());
    // No rich-text view anywhere in the window.
    EXPECT_TRUE(window.findChildren<QTextEdit*>().isEmpty());
}

TEST(QuickViewWindowTest, TheTextPageIsActiveForPlainMessages) {
    // There is no Content-Type, so the body counts as plain text. The doubled dot stands for one
    // dot in the message, and the lone dot added by downloaded() must not be shown.
    QuickViewWindow window(
        downloaded({"From: a@b.c", "Subject: hi", "", "Hello,", "..dotted", "", "Ann"}));
    auto* text = child<QPlainTextEdit>(window, "text");
    EXPECT_EQ(child<QTabWidget>(window, "pages")->currentWidget(), text);
    // Unlike a multipart section, this body keeps the line end of its last line, and CRLF appears
    // as "\n".
    EXPECT_EQ(text->toPlainText().toStdString(), "Hello,\n.dotted\n\nAnn\n");
    EXPECT_TRUE(child<QPlainTextEdit>(window, "html")->toPlainText().isEmpty());
    EXPECT_TRUE(child<QLineEdit>(window, "attachments")->text().isEmpty());
}

TEST(QuickViewWindowTest, AnHtmlOnlyMessageOpensOnTheHtmlPage) {
    QuickViewWindow window(
        downloaded({"From: a@b.c", "Subject: hi", "Content-Type: text/html; charset=utf-8", "",
                    "<html><body>Hi</body></html>"}));
    auto* html = child<QPlainTextEdit>(window, "html");
    // With no plain part there is nothing to read on the text page, so the window must not open
    // there.
    EXPECT_EQ(child<QTabWidget>(window, "pages")->currentWidget(), html);
    EXPECT_EQ(html->toPlainText().toStdString(), "<html><body>Hi</body></html>\n");
}

TEST(QuickViewWindowTest, NotSpamIsSignalled) {
    QuickViewWindow window(kNewsletter);
    // The spy must be connected before the click, as it counts only signals sent after its
    // creation.
    QSignalSpy spy(&window, &QuickViewWindow::notSpamClicked);
    auto* button = child<QPushButton>(window, "notSpam");
    EXPECT_EQ(button->text().toStdString(), "NOT Spam");
    button->click();
    EXPECT_EQ(spy.count(), 1);
}

}  // namespace
}  // namespace kestrova
