/*
 * Adds a row of action buttons and the block-list menu entries to a list page. Buttons and menu
 * entries end up in run(), which performs the action first and then restores the focus and emits
 * the two change signals, so listeners see the state after the action. Buttons are also kept in a
 * map under their caption or hint, which is how actionButton() finds them.
 */
#include "ui/message_page.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/texts.h"
#include "management/management_window.h"
#include "ui/message_header_window.h"
#include "ui/table_model.h"
#include "ui/table_model_view.h"

namespace kestrova {

MessagePage::MessagePage(ManagementWindow& window, ListPageSetup setup, QWidget* parent)
    : ListPage(window, std::move(setup), parent), m_actions(window) {
    m_buttonRow = new QHBoxLayout();
    // This stretch stays the last item of the row and pushes the buttons to the left; addButton()
    // and addHintButton() rely on it.
    m_buttonRow->addStretch(1);
    if (auto* column = qobject_cast<QVBoxLayout*>(layout())) {
        column->addLayout(m_buttonRow);
    }
}

QAbstractButton* MessagePage::actionButton(std::string_view caption) const {
    const auto found = m_buttons.find(caption);
    return found == m_buttons.end() ? nullptr : found->second;
}

QAbstractButton* MessagePage::addButton(std::string_view caption, std::function<void()> action) {
    auto* button = new QPushButton(toQString(caption), this);
    // Inserting at count() - 1 puts the button just before the stretch: with two buttons and the
    // stretch, count() is 3 and the new one goes to index 2, so buttons appear in the order they
    // were added.
    m_buttonRow->insertWidget(m_buttonRow->count() - 1, button);
    connect(button, &QPushButton::clicked, this,
            [this, action = std::move(action)] { run(action); });
    // emplace() keeps the first entry, so captions and hints must be distinct within a page for
    // actionButton() to reach each button.
    m_buttons.emplace(std::string(caption), button);
    return button;
}

QAbstractButton* MessagePage::addHintButton(std::string_view hint, std::function<void()> action) {
    auto* button = new QToolButton(this);
    button->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    button->setToolTip(toQString(hint));
    button->setAccessibleName(toQString(hint));
    m_buttonRow->insertWidget(m_buttonRow->count() - 1, button);
    connect(button, &QToolButton::clicked, this,
            [this, action = std::move(action)] { run(action); });
    m_buttons.emplace(std::string(hint), button);
    return button;
}

void MessagePage::addBlockEntries() {
    const ManagementPage shown = page();
    view().setContextMenuHook([this, shown](QMenu& menu) {
        menu.addAction(toQString(texts::names::kMenuBlockAddress), this, [this, shown] {
            run([this, shown] { m_actions.block(shown, MessageActions::BlockTarget::Address); });
        });
        menu.addAction(toQString(texts::names::kMenuBlockDomain), this, [this, shown] {
            run([this, shown] { m_actions.block(shown, MessageActions::BlockTarget::Domain); });
        });
    });
}

void MessagePage::run(const std::function<void()>& action) {
    action();
    view().setFocus(Qt::OtherFocusReason);
    emit tablesChanged();
    emit commandsChanged();
}

void MessagePage::showStoredMessage() {
    const std::optional<StoredMessage> message = m_actions.storedMessage(page());
    if (!message) {
        return;
    }
    MessageHeaderWindow headerWindow(*message, m_opener, this);
    // exec() returns when the window is closed, so an action that calls this reaches the focus and
    // signal steps of run() only then.
    headerWindow.exec();
}

}  // namespace kestrova
