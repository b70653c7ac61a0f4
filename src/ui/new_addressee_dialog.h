#pragma once

#include <QDialog>

#include <string>

class QButtonGroup;

namespace kestrova {

// The confirmation for a message to an address that is not a known addressee: add him
// to the known list (preselected), give the message a key only, or pass it. Modal and on
// top of every window.
class NewAddresseeDialog : public QDialog {
    Q_OBJECT

  public:
    explicit NewAddresseeDialog(const std::string& address, QWidget* parent = nullptr);

    // 1 add to the known list, 2 the key only, 3 nothing. Closing the dialog without OK
    // answers 1, the preselected and recommended choice, as when no person is there.
    int answer() const;

  private:
    QButtonGroup* m_choices;
};

}  // namespace kestrova
