#pragma once

#include "ui/message_page.h"

namespace kestrova {

// The "Candidates to Known" page: senders of accepted mail with the period choice, the
// refresh button and what can be made of them (known addressee, "Welcome" rule, blocked
// sender, spam).
class CandidatesPage : public MessagePage {
    Q_OBJECT

  public:
    explicit CandidatesPage(ManagementWindow& window, QWidget* parent = nullptr);
};

}  // namespace kestrova
