#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "management/message_actions.h"
#include "ui/help_opener.h"
#include "ui/list_page.h"

class QAbstractButton;
class QHBoxLayout;

namespace kestrova {

// A page that lists messages (quarantine, candidates, deleted copies): the list page with
// a row of action buttons under the view and the block entries in the view's context
// menu. After each action the view takes the focus and the commands are updated.
class MessagePage : public ListPage {
    Q_OBJECT

  public:
    MessagePage(ManagementWindow& window, ListPageSetup setup, QWidget* parent = nullptr);

    MessageActions& actions() { return m_actions; }
    // The action button showing `caption` (or with that hint); null when there is none.
    QAbstractButton* actionButton(std::string_view caption) const;
    // How stored messages are handed to the desktop's mail client (tests replace it).
    void setFileOpener(HelpOpener opener) { m_opener = std::move(opener); }

  signals:
    // Rows of other pages' tables changed (keys, known addressees, block list).
    void tablesChanged();

  protected:
    // Adds a button to the row; `action` runs through run().
    QAbstractButton* addButton(std::string_view caption, std::function<void()> action);
    // An icon button known by its hint.
    QAbstractButton* addHintButton(std::string_view hint, std::function<void()> action);
    // Puts "Add the address/domain to the block list" into the view's context menu.
    void addBlockEntries();
    // Runs an action, then gives the view the focus and tells the commands and the pages.
    void run(const std::function<void()>& action);
    // Opens the "Message header" window for the current row's stored message.
    void showStoredMessage();

  private:
    MessageActions m_actions;
    QHBoxLayout* m_buttonRow = nullptr;
    std::map<std::string, QAbstractButton*, std::less<>> m_buttons;
    HelpOpener m_opener = openWithDesktop;
};

}  // namespace kestrova
