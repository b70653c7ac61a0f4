#pragma once

#include "ui/options_page_form.h"

class QButtonGroup;

namespace kestrova {

// The "Outgoing Mail" page: keys written into outgoing mail, learning new addressees and
// generating keys for them.
class OutgoingMailPage : public OptionsForm {
    Q_OBJECT

  public:
    explicit OutgoingMailPage(ManagementWindow& window, QWidget* parent = nullptr);

    QButtonGroup& keyGenerationChoice() const { return *m_keyGeneration; }
    QLineEdit& lifeTimeField() const { return *m_lifeTime; }

  protected:
    void updateDependents() override;

  private:
    QButtonGroup* m_keyGeneration = nullptr;
    QLineEdit* m_lifeTime = nullptr;
};

}  // namespace kestrova
