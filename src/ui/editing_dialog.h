#pragma once

#include <QDialog>
#include <QDialogButtonBox>
#include <QString>

#include <string>
#include <string_view>

class QKeyEvent;

namespace kestrova {

struct DialogContext;

// What every list editing dialog shares: OK and Cancel, F1 opening its help page, and
// the texts between the models' UTF-8 and Qt.
class EditingDialog : public QDialog {
    Q_OBJECT

  public:
    EditingDialog(QWidget* parent, DialogContext& context, std::string_view title,
                  std::string_view helpFile = {});

    static QString qt(std::string_view text) {
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    static std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }

  protected:
    // OK and Cancel; OK calls tryAccept(), which closes the dialog when its checks pass.
    QDialogButtonBox* makeButtons();
    virtual void tryAccept() = 0;
    void keyPressEvent(QKeyEvent* event) override;

    DialogContext& m_context;

  private:
    std::string m_helpFile;
};

}  // namespace kestrova
