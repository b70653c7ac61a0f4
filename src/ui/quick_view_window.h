#pragma once

#include <QDialog>

#include <string>

class QLineEdit;
class QPlainTextEdit;
class QTabWidget;

namespace kestrova {

// The internal quick viewer of a downloaded message: From, To, Subject, the attachment
// names and the pages "Text" and "HTML". Both pages are plain text: HTML is shown as its
// source, never rendered, so nothing in a message runs or loads anything.
class QuickViewWindow : public QDialog {
    Q_OBJECT

  public:
    // `messageText`: the message as downloaded (CR LF lines, dot-stuffed, ending ".").
    QuickViewWindow(const std::string& messageText, QWidget* parent = nullptr);

  signals:
    // "NOT Spam" was pressed.
    void notSpamClicked();

  private:
    QLineEdit* m_from;
    QLineEdit* m_to;
    QLineEdit* m_subject;
    QLineEdit* m_attachments;
    QTabWidget* m_pages;
    QPlainTextEdit* m_text;
    QPlainTextEdit* m_html;
};

}  // namespace kestrova
