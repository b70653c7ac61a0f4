#pragma once

#include "ui/options_page_form.h"

namespace kestrova {

// The "Challenge/Response" page: when challenges are sent, the quarantine's life, the
// block list's automatic entries, the answer with several waiting messages, and the
// challenge's content type, character set and template.
class ChallengeResponsePage : public OptionsForm {
    Q_OBJECT

  public:
    explicit ChallengeResponsePage(ManagementWindow& window, QWidget* parent = nullptr);
};

}  // namespace kestrova
