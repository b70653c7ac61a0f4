#pragma once

#include <QDialog>

#include <optional>
#include <vector>

#include "maintenance/import_commit.h"

class QListWidget;

namespace kestrova {

// "Select the key for Known": the choices in the order given, the first one current.
// OK (or a double-click) accepts the current choice.
class ImportKeyDialog : public QDialog {
    Q_OBJECT

  public:
    explicit ImportKeyDialog(std::vector<ImportKeyChoice> choices, QWidget* parent = nullptr);

    QListWidget& list() const { return *m_list; }
    // The current choice; nullopt when the list is empty.
    std::optional<ImportKeyChoice> chosen() const;

  private:
    std::vector<ImportKeyChoice> m_choices;
    QListWidget* m_list;
};

}  // namespace kestrova
