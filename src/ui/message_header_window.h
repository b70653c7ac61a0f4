#pragma once

#include <QDialog>

#include "management/message_actions.h"
#include "ui/help_opener.h"

class QLabel;
class QPlainTextEdit;

namespace kestrova {

// The modal "Message header" window: a stored message's text, read-only, and the link
// that hands the file to the desktop's mail client.
class MessageHeaderWindow : public QDialog {
    Q_OBJECT

  public:
    MessageHeaderWindow(const StoredMessage& message, HelpOpener opener, QWidget* parent = nullptr);

    QPlainTextEdit& textView() const { return *m_text; }
    QLabel& mailClientLink() const { return *m_link; }

  private:
    QPlainTextEdit* m_text = nullptr;
    QLabel* m_link = nullptr;
};

}  // namespace kestrova
