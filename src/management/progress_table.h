#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/accounts.h"
#include "platform/user_interface.h"

namespace kestrova {

// One running task as the progress window shows it. A row is identified by
// (AccountId, InOutFlag, FlagSendQuery): two sessions of one account and kind share it.
struct ProgressTableRow {
    char InOutFlag = '0';     // '0' POP3 session, '1' SMTP session, '2' challenge sending
    std::string AccountId;    // at most 20 characters
    std::string Message;      // "Operation", at most 200 characters
    std::string Progress;     // "i/n" or empty, at most 50 characters
    std::string AccountName;  // Name of the slot with this AccountId; empty when none
    bool FlagSendQuery = false;
    bool FlagDelete = false;  // the user cancelled the task

    ProgressRowId id() const { return {AccountId, InOutFlag, FlagSendQuery}; }
};

// The rows of the running tasks, in the order they first appeared. Used on the
// user-interface thread only.
class ProgressTable {
  public:
    // Updates the row of `id` or appends it; returns its index. A cancelled row keeps its
    // cancel and its "Deleting..." until the task removes it, so a progress step that
    // crosses the cancel neither loses it nor makes the row look alive again.
    std::size_t SetProgressRow(const ProgressRowId& id, std::string_view message,
                               std::string_view progress, const AccountTable& accounts);
    // Deletes the first row of `id`; its former index, or empty when there was none.
    std::optional<std::size_t> RemoveProgressRow(const ProgressRowId& id);
    // True when the row of `id` exists and was cancelled.
    bool IsTaskCancelled(const ProgressRowId& id) const;
    // "Cancel task" on the row at `index`: FlagDelete set, Message "Deleting...", Progress
    // emptied. False (nothing changed) when the row cannot be cancelled.
    bool cancelTask(std::size_t index);

    std::optional<std::size_t> find(const ProgressRowId& id) const;
    const std::vector<ProgressTableRow>& rows() const { return m_rows; }
    bool empty() const { return m_rows.empty(); }

  private:
    std::vector<ProgressTableRow> m_rows;
};

// "Cancel task" is offered only on a challenge sender's row.
bool canCancelTask(const ProgressTableRow& row);

// The Name of the slot whose AccountId is `accountId`; empty when none.
std::string accountNameOf(const AccountTable& accounts, std::string_view accountId);

// The tray icon's pictures by number: the mode states, then the frames that animate
// "Ask me" and "On Duty" while tasks run without the progress window.
enum class TrayPicture {
    OnDuty = 0,
    Stopped = 1,
    Sleep = 2,
    Starting = 3,
    AskMe = 4,
    AskMeFrame1 = 5,
    AskMeFrame2 = 6,
    AskMeFrame3 = 7,
    AskMeFrame4 = 8,
    OnDutyFrame1 = 9,
    OnDutyFrame2 = 10,
    OnDutyFrame3 = 11,
    OnDutyFrame4 = 12
};

// What the one-second progress timer does when it fires.
enum class ProgressTimerAction {
    ShowWindow,     // rows are there and the window is wanted
    StopAnimation,  // hide the window, stop the animation, give the icon its mode state
    Animate         // hide the window, run the animation timer
};
ProgressTimerAction progressTimerAction(bool hasRows, bool showProgressWindow);

// The mode state behind an animation frame ("Ask me" frames give AskMe, "On Duty" frames
// give OnDuty); any other picture is returned as it is.
TrayPicture trayModePicture(TrayPicture picture);

// One tick of the animation timer: the next frame, or empty when the timer stops (the
// icon shows "stopped", "Sleep" or "starting", or the progress window is wanted).
std::optional<TrayPicture> nextAnimationFrame(TrayPicture picture, bool showProgressWindow);

}  // namespace kestrova
