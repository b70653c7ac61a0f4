#pragma once

#include "ui/message_page.h"

namespace kestrova {

// The "Quarantine" page: the held messages with the account choice ("< All >" and the
// account names), the refresh button and the actions on the held messages. The Delete
// key condemns the selected messages; a double click shows the stored header.
class QuarantinePage : public MessagePage {
    Q_OBJECT

  public:
    explicit QuarantinePage(ManagementWindow& window, QWidget* parent = nullptr);

    void opened() override;

  public slots:
    // The main window became the active window: the account choice returns to "< All >".
    void resetAccountChoice();

  private:
    std::vector<std::string> accountChoices() const;
};

}  // namespace kestrova
