/*
 * Builds a modal dialog around one stored message: the text goes into a read-only view, and a link
 * below passes the message's file to the opener. All the work is done in the constructor, and what
 * the link needs later is copied or moved into its handler, so the dialog does not depend on the
 * StoredMessage afterwards.
 */
#include "ui/message_header_window.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "core/texts.h"
#include "ui/table_model.h"

namespace kestrova {

MessageHeaderWindow::MessageHeaderWindow(const StoredMessage& message, HelpOpener opener,
                                         QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("MessageHeaderWindow"));
    setAccessibleName(toQString(texts::caption::kMessageHeaderWindow));
    setWindowTitle(QString::fromStdString(message.title));
    setModal(true);
    resize(640, 420);
    auto* layout = new QVBoxLayout(this);
    m_text = new QPlainTextEdit(this);
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setPlainText(QString::fromStdString(message.text));
    layout->addWidget(m_text, 1);
    m_link = new QLabel(this);
    m_link->setTextFormat(Qt::RichText);
    // "open" is only a placeholder target: the label reports the click through linkActivated, and
    // the handler uses the captured path instead.
    m_link->setText(QStringLiteral("<a href=\"open\"><u>%1</u></a>")
                        .arg(toQString(texts::caption::kViewInDefaultMailClient).toHtmlEscaped()));
    m_link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    layout->addWidget(m_link);
    const std::filesystem::path file = message.file;
    connect(m_link, &QLabel::linkActivated, this, [opener = std::move(opener), file] {
        if (opener) {
            opener(file);
        }
    });
}

}  // namespace kestrova
