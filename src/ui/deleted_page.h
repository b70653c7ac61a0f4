#pragma once

#include "ui/message_page.h"

namespace kestrova {

// The "Deleted messages" page: the copies kept in the trash with the refresh button, the
// known-addressee and rule actions and "Clear". Delete goes through the window's Delete
// command; a double click shows the whole copy.
class DeletedPage : public MessagePage {
    Q_OBJECT

  public:
    explicit DeletedPage(ManagementWindow& window, QWidget* parent = nullptr);
};

}  // namespace kestrova
