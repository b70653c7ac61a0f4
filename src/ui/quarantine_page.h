#pragma once

#include "ui/list_page.h"

namespace kestrova {

// The "Quarantine" page: the held messages with the account choice ("< All >" and the
// account names) and the refresh button.
class QuarantinePage : public ListPage {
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
