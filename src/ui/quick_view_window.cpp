/*
 * Parses one downloaded message and lays the result out in a small read-only dialog. The
 * constructor does all the work: the parsed strings are copied into the widgets, so neither the
 * raw text nor the parse result is needed afterwards. The dialog acts on nothing itself; its one
 * button is passed on as a signal for the owner to handle.
 */
#include "ui/quick_view_window.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/texts.h"
#include "headers/mime_message.h"

namespace kestrova {
namespace {

QString qt(std::string_view text) {
    // The length is passed explicitly because a string_view need not end in a null character.
    // Bytes are read as UTF-8.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QLineEdit* valueField(QWidget* parent, const char* name, const std::string& value) {
    auto* field = new QLineEdit(qt(value), parent);
    field->setObjectName(name);
    field->setReadOnly(true);
    // Setting the text leaves the cursor at the end, which would scroll a long value to its tail.
    // Position 0 shows its beginning, such as the first of many recipients.
    field->setCursorPosition(0);
    return field;
}

QPlainTextEdit* page(QWidget* parent, const char* name, const std::string& text) {
    auto* view = new QPlainTextEdit(parent);
    view->setObjectName(name);
    view->setReadOnly(true);
    view->setPlainText(qt(text));
    return view;
}

}  // namespace

QuickViewWindow::QuickViewWindow(const std::string& messageText, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(qt(texts::caption::kQuickView));
    // Adds to the flags the dialog already has instead of replacing them, so it remains a dialog
    // window.
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    const MimeMessage message = ParseMimeMessage(messageText);

    auto* layout = new QVBoxLayout(this);
    auto* header = new QFormLayout;
    m_from = valueField(this, "from", message.from);
    m_to = valueField(this, "to", message.to);
    m_subject = valueField(this, "subject", message.subject);
    m_attachments = valueField(this, "attachments", message.attachments);
    header->addRow(qt(texts::names::kFieldLabelFrom), m_from);
    header->addRow(qt(texts::names::kFieldLabelTo), m_to);
    header->addRow(qt(texts::names::kFieldLabelSubject), m_subject);
    header->addRow(qt(texts::caption::kQuickViewAttachmentsLabel), m_attachments);
    layout->addLayout(header);

    m_pages = new QTabWidget(this);
    m_pages->setObjectName("pages");
    m_text = page(this, "text", message.text);
    m_html = page(this, "html", message.html);
    m_pages->addTab(m_text, qt(texts::names::kQuickViewPageText));
    m_pages->addTab(m_html, qt(texts::names::kQuickViewPageHtml));
    // The parser decides which page is in front; both pages are filled either way, and one without
    // content is simply empty.
    m_pages->setCurrentWidget(message.htmlActive ? m_html : m_text);
    layout->addWidget(m_pages, 1);

    auto* buttons = new QHBoxLayout;
    auto* notSpam = new QPushButton(qt(texts::names::kButtonNotSpam), this);
    notSpam->setObjectName("notSpam");
    buttons->addWidget(notSpam);
    buttons->addStretch();
    layout->addLayout(buttons);
    // Signal to signal: pressing the button neither closes the window nor disables the button, so
    // the receiver may be notified more than once.
    connect(notSpam, &QPushButton::clicked, this, &QuickViewWindow::notSpamClicked);
    resize(720, 560);
}

}  // namespace kestrova
