/*
 * Holds the state of the key dialog and turns it into a row of the keys table. The constructor
 * loads the current row or prepares a new key, the setters keep the flags for enabled, expired and
 * temporary consistent, and buildRow derives state and dates from them. accept() validates the
 * texts and builds the row before it takes any lock, then writes the row and passes a changed
 * state on to the known table.
 */
#include "management/key_dialog_model.h"

#include <charconv>

#include "core/texts.h"
#include "core/texts/list_dialogs.h"
#include "lists/key_list.h"
#include "lists/known_list.h"
#include "management/key_value_dialog_model.h"
#include "platform/user_interface.h"

namespace kestrova {
namespace {

constexpr std::string_view kDefaultLifeTime = "30";

// Accepts a 32-bit whole number with nothing around it. from_chars takes no leading plus, so one
// is removed first, and it stops at the first character that does not fit, hence the check of the
// end: "30" and "+30" give 30, while "30d", an empty text and "3000000000" give no value.
std::optional<std::int32_t> parseWholeNumber(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

KeyDialogModel::KeyDialogModel(DialogContext& context, DialogMode mode, std::string_view purpose)
    : m_context(context), m_mode(mode) {
    if (mode == DialogMode::Edit) {
        const KeyRow* row = context.keys.currentRecord();
        if (!row) {
            m_opened = false;
            return;
        }
        m_rowIndex = context.keys.currentRow();
        m_original = *row;
        m_key = row->PostBoxName;
        m_description = row->Description;
        // Kept apart from the enabled flag because an unticked key can be either expired or
        // disabled; state() combines the two.
        m_expiredMark = row->State == kKeyExpired;
        m_enabled = row->State == kKeyEnabled;
        m_spoiled = row->SpoiledFlag;
        m_created = row->DateCreation;
        m_temporary = row->PostBoxType != kKeyPermanent;
        if (m_temporary && row->LifeTime) {
            m_lifeTime = std::to_string(*row->LifeTime);
        }
    } else {
        m_key = newUniqueKeyNameForDialog(context);
        m_description = cutToChars(purpose, kDescriptionLength);
        m_created = context.today;
    }
    // Also reached by a permanent key or one without a stored life time, so the field starts with
    // a valid number.
    if (m_lifeTime.empty()) {
        m_lifeTime = kDefaultLifeTime;
    }
}

std::string_view KeyDialogModel::title() const {
    return m_mode == DialogMode::Create ? texts::caption::kCreateKeyDialog
                                        : texts::caption::kEditKeyDialog;
}

std::string KeyDialogModel::createdText() const {
    return std::string(texts::caption::kKeyCreated) + formatShortDate(m_created);
}

// Returns the tick that really holds, which is false when the user declines. Agreeing drops the
// expired mark for good, so unticking afterwards gives a disabled key, not an expired one.
bool KeyDialogModel::setEnabled(bool ticked) {
    if (ticked && m_expiredMark) {
        if (!m_context.ui.askQuestion(std::string(texts::msg::kDoYouReallyWantToEnableExpiredKey),
                                      std::string(texts::caption::kConfirmation),
                                      QuestionButtons::YesNo)) {
            m_enabled = false;
            return false;
        }
        m_expiredMark = false;
    }
    m_enabled = ticked;
    return m_enabled;
}

void KeyDialogModel::setTemporary(bool temporary) {
    m_temporary = temporary;
    if (temporary && trimmedText(m_lifeTime).empty()) {
        m_lifeTime = kDefaultLifeTime;
    }
}

std::int32_t KeyDialogModel::state() const {
    if (m_enabled) {
        return kKeyEnabled;
    }
    return m_expiredMark ? kKeyExpired : kKeyDisabled;
}

KeyRow KeyDialogModel::buildRow(std::int32_t lifeTime) const {
    const DayNumber today = m_context.today;
    const std::int32_t newState = state();
    KeyRow row;
    if (m_mode == DialogMode::Create) {
        row.PostBoxName = m_key;
        row.Description = m_description;
        row.DateCreation = today;
        row.SpoiledFlag = m_spoiled;
        row.State = newState;
        if (newState == kKeyEnabled) {
            row.DateActivation = today;
        }
        row.PostBoxType = m_temporary ? kKeyTemporary : kKeyPermanent;
        if (m_temporary) {
            row.LifeTime = lifeTime;
        }
        row.TypeIndicator = KeyTypeName(row.PostBoxType);
    } else {
        // Starting from the original keeps the fields the dialog does not edit, the key name among
        // them.
        row = m_original;
        row.Description = m_description;
        // The dates move only on a real change of state, so saving an already enabled key does not
        // restart its life time.
        if (row.State != newState) {
            row.State = newState;
            if (newState != kKeyExpired) {
                row.DateExpiration.reset();
            }
            if (newState == kKeyEnabled) {
                row.DateActivation = today;
            } else if (newState == kKeyDisabled) {
                row.DateActivation.reset();
            }
        }
        if (!m_temporary && row.PostBoxType != kKeyPermanent) {
            row.PostBoxType = kKeyPermanent;
            row.TypeIndicator = KeyTypeName(kKeyPermanent);
            row.LifeTime.reset();
            row.DateExpiration.reset();
        } else if (m_temporary && (row.PostBoxType == kKeyPermanent || row.LifeTime != lifeTime)) {
            // The life time counts from activation: activated on day 100 with 30 days gives an
            // expiration of 130. A key that is not activated gets no expiration date yet.
            row.PostBoxType = kKeyTemporary;
            row.LifeTime = lifeTime;
            row.DateExpiration.reset();
            if (row.DateActivation) {
                row.DateExpiration = *row.DateActivation + lifeTime;
            }
            row.TypeIndicator = KeyTypeName(kKeyTemporary);
        }
        row.SpoiledFlag = m_spoiled;
    }
    // An enabled temporary key whose last day has passed is expired at once.
    if (row.PostBoxType == kKeyTemporary && row.State == kKeyEnabled) {
        const DayNumber activation = row.DateActivation.value_or(today);
        row.DateExpiration = activation + row.LifeTime.value_or(0);
        // The expiration day itself counts as passed: with an expiration of 130, the key is
        // expired on day 130. A life time of 0 therefore expires a newly enabled key immediately.
        // This step can also make the row differ from the original without any input from the
        // user.
        if (*row.DateExpiration <= today) {
            row.State = kKeyExpired;
        }
    }
    return row;
}

KeyDialogModel::Field KeyDialogModel::accept() {
    const std::string lifeTimeText = trimmedText(m_lifeTime);
    // Checked for permanent keys too, although buildRow then ignores the number.
    const std::optional<std::int32_t> lifeTime = parseWholeNumber(lifeTimeText);
    if (!lifeTime) {
        m_context.ui.showError(std::string(texts::msg::kNotValidIntegerBefore) + lifeTimeText +
                               std::string(texts::msg::kNotValidIntegerAfter));
        m_lifeTime = "0";
        return Field::LifeTime;
    }
    if (trimmedText(m_description).empty()) {
        m_context.ui.showError(std::string(texts::msg::kEnterPurpose));
        return Field::Description;
    }
    KeyRow row = buildRow(*lifeTime);
    // Copied before the row is moved into the table, because the propagation below still needs its
    // name and state.
    m_written = row;
    if (m_mode == DialogMode::Edit && row == m_original) {
        return Field::None;
    }
    {
        // The known list comes before the key list in the lock order.
        const auto knownLock = m_context.knownList.lock();
        const auto keyLock = m_context.keyList.lock();
        // Has to be worked out before the move. A new key has no earlier state, so creating one
        // propagates nothing.
        const bool stateChanged = m_mode == DialogMode::Edit && row.State != m_original.State;
        putDialogRow(m_context.keys, m_mode == DialogMode::Edit ? m_rowIndex : std::nullopt,
                     m_original, std::move(row));
        if (stateChanged) {
            PropagateKeyState(m_context.known, m_written.PostBoxName, m_written.State);
        }
    }
    m_context.markEdited(EditedMark::Keys);
    return Field::None;
}

}  // namespace kestrova
