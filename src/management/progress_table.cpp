/*
 * Holds the rows of the running tasks and decides what the progress timer and the tray icon do
 * while they run. Rows are looked up by their three-part id with a linear search, so
 * SetProgressRow either refreshes the row it finds or appends a new one. Cancelling only sets a
 * flag on the row: the task learns of it by asking IsTaskCancelled with its id, and the row stays
 * until RemoveProgressRow. The functions on timer actions and tray pictures keep no state and
 * compute their result from the arguments alone.
 */
#include "management/progress_table.h"

#include <algorithm>

#include "core/texts.h"
#include "management/management_tables.h"

namespace kestrova {

namespace {

constexpr std::size_t kMessageWidth = 200;
constexpr std::size_t kProgressWidth = 50;
constexpr std::size_t kAccountNameWidth = 50;

}  // namespace

std::string accountNameOf(const AccountTable& accounts, std::string_view accountId) {
    // A slot without a name is passed over even when its id matches, so a later slot with the same
    // id can still supply the name.
    const auto found = std::find_if(accounts.begin(), accounts.end(), [&](const auto& account) {
        return !account.Name.empty() && account.AccountId == accountId;
    });
    return found == accounts.end() ? std::string() : found->Name;
}

std::optional<std::size_t> ProgressTable::find(const ProgressRowId& id) const {
    const auto found = std::find_if(m_rows.begin(), m_rows.end(),
                                    [&](const ProgressTableRow& row) { return row.id() == id; });
    if (found == m_rows.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - m_rows.begin());
}

std::size_t ProgressTable::SetProgressRow(const ProgressRowId& id, std::string_view message,
                                          std::string_view progress, const AccountTable& accounts) {
    std::optional<std::size_t> index = find(id);
    if (!index) {
        ProgressTableRow row;
        row.InOutFlag = id.kind;
        row.AccountId = id.accountId;
        row.FlagSendQuery = id.challenge;
        m_rows.push_back(std::move(row));
        index = m_rows.size() - 1;
    }
    // The reference is taken only after the possible push_back, which may move the rows in memory
    // and would leave an earlier reference dangling.
    ProgressTableRow& row = m_rows[*index];
    // The name is looked up again on each call, also for a cancelled row, so a changed account
    // name shows with the next progress step.
    row.AccountName = firstCharacters(accountNameOf(accounts, id.accountId), kAccountNameWidth);
    if (!row.FlagDelete) {
        row.Message = firstCharacters(message, kMessageWidth);
        row.Progress = firstCharacters(progress, kProgressWidth);
    }
    return *index;
}

std::optional<std::size_t> ProgressTable::RemoveProgressRow(const ProgressRowId& id) {
    const std::optional<std::size_t> index = find(id);
    if (index) {
        // Rows behind the erased one move down by one, so indexes kept from before the call no
        // longer fit them.
        m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(*index));
    }
    return index;
}

bool ProgressTable::IsTaskCancelled(const ProgressRowId& id) const {
    const std::optional<std::size_t> index = find(id);
    return index && m_rows[*index].FlagDelete;
}

bool ProgressTable::cancelTask(std::size_t index) {
    // The range test must come first, because it keeps canCancelTask from being given a row past
    // the end.
    if (index >= m_rows.size() || !canCancelTask(m_rows[index])) {
        return false;
    }
    ProgressTableRow& row = m_rows[index];
    row.FlagDelete = true;
    row.Message = std::string(texts::progress::kDeleting);
    row.Progress.clear();
    return true;
}

bool canCancelTask(const ProgressTableRow& row) {
    return row.FlagSendQuery;
}

ProgressTimerAction progressTimerAction(bool hasRows, bool showProgressWindow) {
    if (hasRows && showProgressWindow) {
        return ProgressTimerAction::ShowWindow;
    }
    // With the first case gone, this catches "no rows" with either setting; only rows without a
    // wanted window reach Animate.
    if (!hasRows || showProgressWindow) {
        return ProgressTimerAction::StopAnimation;
    }
    return ProgressTimerAction::Animate;
}

TrayPicture trayModePicture(TrayPicture picture) {
    // The range tests rely on the frames of one mode having consecutive numbers: 5 to 8 give
    // AskMe, 9 to 12 give OnDuty. A frame added outside its range would come back unchanged.
    const int number = static_cast<int>(picture);
    if (number >= static_cast<int>(TrayPicture::AskMeFrame1) &&
        number <= static_cast<int>(TrayPicture::AskMeFrame4)) {
        return TrayPicture::AskMe;
    }
    if (number >= static_cast<int>(TrayPicture::OnDutyFrame1) &&
        number <= static_cast<int>(TrayPicture::OnDutyFrame4)) {
        return TrayPicture::OnDuty;
    }
    return picture;
}

std::optional<TrayPicture> nextAnimationFrame(TrayPicture picture, bool showProgressWindow) {
    if (showProgressWindow) {
        return std::nullopt;
    }
    // A mode state enters its cycle at frame 1 and frame 4 wraps round to it, so On Duty runs 0,
    // 9, 10, 11, 12, 9 and the plain mode picture is not shown again within the cycle.
    switch (picture) {
        case TrayPicture::OnDuty:
        case TrayPicture::OnDutyFrame4:
            return TrayPicture::OnDutyFrame1;
        case TrayPicture::OnDutyFrame1:
            return TrayPicture::OnDutyFrame2;
        case TrayPicture::OnDutyFrame2:
            return TrayPicture::OnDutyFrame3;
        case TrayPicture::OnDutyFrame3:
            return TrayPicture::OnDutyFrame4;
        case TrayPicture::AskMe:
        case TrayPicture::AskMeFrame4:
            return TrayPicture::AskMeFrame1;
        case TrayPicture::AskMeFrame1:
            return TrayPicture::AskMeFrame2;
        case TrayPicture::AskMeFrame2:
            return TrayPicture::AskMeFrame3;
        case TrayPicture::AskMeFrame3:
            return TrayPicture::AskMeFrame4;
        case TrayPicture::Stopped:
        case TrayPicture::Sleep:
        case TrayPicture::Starting:
            break;
    }
    return std::nullopt;
}

}  // namespace kestrova
