#pragma once

#include "ui/list_page.h"

class QTreeWidget;

namespace kestrova {

// The "Known" page: the known addressees and, beside them, each key of the current
// addressee's "My key for him" with its type, state and purpose (a double click opens
// the keys page on that key).
class KnownPage : public ListPage {
    Q_OBJECT

  public:
    explicit KnownPage(ManagementWindow& window, QWidget* parent = nullptr);

    QTreeWidget& keysOfKnown() const { return *m_keys; }

    void refresh() override;

  private:
    QTreeWidget* m_keys = nullptr;
};

}  // namespace kestrova
