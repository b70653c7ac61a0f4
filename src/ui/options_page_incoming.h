#pragma once

#include "ui/options_page_form.h"

class QCheckBox;

namespace kestrova {

// The "Incoming Mail" page: the options of incoming mail and the URL exclusion and prefix
// lists of the site-registration detection.
class IncomingMailPage : public OptionsForm {
    Q_OBJECT

  public:
    explicit IncomingMailPage(ManagementWindow& window, QWidget* parent = nullptr);

    QLineEdit& safeDeleteDaysField() const { return *m_safeDeleteDays; }
    QCheckBox& mailFromYourselfBox() const { return *m_mailFromYourself; }

  protected:
    void updateDependents() override;

  private:
    QLineEdit* m_safeDeleteDays = nullptr;
    QCheckBox* m_mailFromYourself = nullptr;
};

}  // namespace kestrova
