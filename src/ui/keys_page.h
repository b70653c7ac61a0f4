#pragma once

#include "ui/list_page.h"

class QMenu;
class QTreeWidget;

namespace kestrova {

// The "MailBoxes Keys" page: the keys with their state choice, the known addressees that
// use the current key beside them (a double click opens the known page on one), and the
// key copy entries in the view's context menu.
class KeysPage : public ListPage {
    Q_OBJECT

  public:
    explicit KeysPage(ManagementWindow& window, QWidget* parent = nullptr);

    // Name and e-mail of each known addressee whose "My key for him" holds the current key.
    QTreeWidget& knownsUsingKey() const { return *m_knowns; }

    void refresh() override;

  private:
    void addCopyEntries(QMenu& menu);

    QTreeWidget* m_knowns = nullptr;
};

}  // namespace kestrova
