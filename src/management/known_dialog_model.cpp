/*
 * Edits a working copy of one known row and writes it back on OK. The constructor loads the
 * table's current row and cuts its joined key string into a list; the key methods then change only
 * that list, and accept() checks the fields, joins the keys again and stores the row. The order of
 * the list carries meaning, since its first key is written as the default. The selected index is
 * empty or inside the list, and the methods that change the list keep it so.
 */
#include "management/known_dialog_model.h"

#include "core/texts.h"
#include "core/texts/list_dialogs.h"
#include "lists/key_syntax.h"
#include "lists/known_list.h"
#include "platform/user_interface.h"

namespace kestrova {
namespace {

bool isAddressChar(char c, bool allowDot) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || (allowDot && c == '.');
}

std::string lowerAscii(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return result;
}

}  // namespace

// Looks only at the two characters next to an "@", so other text around the address does not
// matter. A dot may stand before the "@" but not after it: "a.@b" passes, "a@.b" fails.
bool containsEMailAddress(std::string_view text) {
    for (std::size_t at = 1; at + 1 < text.size(); ++at) {
        if (text[at] == '@' && isAddressChar(text[at - 1], true) &&
            isAddressChar(text[at + 1], false)) {
            return true;
        }
    }
    return false;
}

KnownDialogModel::KnownDialogModel(DialogContext& context, DialogMode mode)
    : m_context(context), m_mode(mode) {
    if (mode == DialogMode::Create) {
        return;
    }
    const FriendRow* row = context.known.currentRecord();
    if (!row) {
        m_opened = false;
        return;
    }
    m_rowIndex = context.known.currentRow();
    m_original = *row;
    m_name = !row->FriendName.empty()    ? row->FriendName
             : !row->FriendEMail.empty() ? row->FriendEMail
                                         : std::string(texts::names::kKnownNoname);
    m_email = row->FriendEMail;
    m_hisKey = row->HisKeyForMe;
    m_comment = row->FriendComment;
    // Keys are stored end to end, kKeyLength characters each, with no separator. A key missing
    // from the keys table stays in the list with state -2, after an error message for it.
    for (std::size_t at = 0; at < row->MyKeyForHim.size(); at += kKeyLength) {
        std::string key = row->MyKeyForHim.substr(at, kKeyLength);
        const std::int32_t state = KeyStateInTable(context.keys, key, context.ui);
        m_keys.push_back({std::move(key), state});
    }
    m_ownKeyType = row->HisKeyType == "H";
    // The stored place counts only for the other key type; a row of the own type starts with
    // Subject.
    m_wherePut = !m_ownKeyType && row->WherePutHisKey != texts::names::kWherePutSubject
                     ? WherePut::To
                     : WherePut::Subject;
}

std::string_view KnownDialogModel::title() const {
    return m_mode == DialogMode::Create ? texts::caption::kCreateKnownDialog
                                        : texts::caption::kEditKnownDialog;
}

std::vector<std::string> KnownDialogModel::keyEntries() const {
    std::vector<std::string> entries;
    for (const KnownKeyChoice& key : m_keys) {
        std::string entry = key.key + " " + std::string(KeyStateName(key.state));
        if (entries.empty()) {
            entry += texts::names::kDefaultKeyMark;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

void KnownDialogModel::selectKey(std::optional<std::size_t> index) {
    m_selected = index && *index < m_keys.size() ? index : std::nullopt;
}

bool KnownDialogModel::confirmKeyChange() const {
    return m_context.ui.askQuestion(std::string(texts::msg::kDoYouReallyWantToChangeKey),
                                    std::string(texts::caption::kConfirmation),
                                    QuestionButtons::OkCancel);
}

void KnownDialogModel::addKey(KnownKeyChoice key) {
    m_keys.push_back(std::move(key));
}

void KnownDialogModel::addNewKey(const NewKeyDialog& runKeyDialog) {
    if (m_selected && !confirmKeyChange()) {
        return;
    }
    const std::string name = trimmedText(m_name);
    // The new key is described by the name, or by the e-mail while the name is blank; the fields
    // themselves are not trimmed here.
    const std::string purpose =
        std::string(texts::stored::kKeyForPurpose) + (name.empty() ? trimmedText(m_email) : name);
    if (auto key = runKeyDialog(purpose)) {
        addKey(std::move(*key));
    }
}

void KnownDialogModel::addExistingKey(const KeySelectionDialog& runSelection) {
    std::vector<std::string> current;
    for (const KnownKeyChoice& key : m_keys) {
        current.push_back(key.key);
    }
    KeySelectionDialogModel selection(m_context, current);
    if (auto key = runSelection(selection)) {
        addKey(std::move(*key));
    }
}

void KnownDialogModel::deleteKey() {
    if (!m_selected || !confirmKeyChange()) {
        return;
    }
    // Erasing moves the later keys forward, so the old index would point at another key and is
    // dropped. Removing the first key makes the second one the default.
    m_keys.erase(m_keys.begin() + static_cast<std::ptrdiff_t>(*m_selected));
    m_selected.reset();
}

void KnownDialogModel::setKeyAsDefault() {
    if (!m_selected || *m_selected == 0 || m_keys.size() < 2) {
        return;
    }
    // The two keys swap and the others stay put: A, B, C with C selected becomes C, B, A. The
    // selection follows the moved key to index 0.
    std::swap(m_keys.front(), m_keys.at(*m_selected));
    m_selected = 0;
}

KnownDialogModel::Field KnownDialogModel::accept() {
    // The trimmed texts go back into the fields, so they stay trimmed even when a later check
    // fails.
    m_name = trimmedText(m_name);
    m_email = trimmedText(m_email);
    if (m_name.empty()) {
        m_context.ui.showError(std::string(texts::msg::kEnterName));
        return Field::Name;
    }
    if (m_email.empty()) {
        m_context.ui.showError(std::string(texts::msg::kEnterEmail));
        return Field::EMail;
    }
    if (m_keys.empty() && !m_context.ui.askQuestion(std::string(texts::msg::kLeaveMyKeyForHimEmpty),
                                                    std::string(texts::caption::kConfirmation),
                                                    QuestionButtons::OkCancel)) {
        return Field::AddNewKey;
    }
    // The format is checked only for the own key type, and a text that normalizes to nothing is
    // taken as no key.
    if (m_ownKeyType && !m_hisKey.empty()) {
        m_hisKey = NormalizeKey(m_hisKey);
        if (!m_hisKey.empty() && !IsValidKey(m_hisKey)) {
            m_context.ui.showError(std::string(texts::msg::kBadFormatOfHisKeyForMe));
            return Field::HisKey;
        }
    }
    if (!containsEMailAddress(m_email)) {
        m_context.ui.showError(std::string(texts::msg::kBadFormatOfKnownEmail));
        return Field::EMail;
    }

    // The constructor splits this string every kKeyLength characters when the row is next opened,
    // so a shorter name would shift all the keys after it.
    std::string myKeys;
    for (const KnownKeyChoice& key : m_keys) {
        myKeys += key.key.substr(0, kKeyLength);
    }
    // Edit mode starts from the original row so that columns this dialog does not set keep their
    // values.
    FriendRow row = m_mode == DialogMode::Edit ? m_original : FriendRow{};
    row.FriendName = m_name;
    row.FriendEMail = lowerAscii(m_email);
    row.HisKeyType = m_ownKeyType ? "H" : "O";
    row.WherePutHisKey =
        m_wherePut == WherePut::To ? texts::names::kWherePutTo : texts::names::kWherePutSubject;
    row.HisKeyForMe = m_hisKey;
    row.MyKeyForHim = myKeys;
    row.FriendComment = m_comment;
    if (myKeys.empty()) {
        row.MyKeyForHimDefault.clear();
        row.MyKeyForHimState = -2;
    } else {
        // The default key's state is looked up again rather than taken from m_keys, so a change
        // made since the key entered the list is seen.
        row.MyKeyForHimDefault = myKeys.substr(0, kKeyLength);
        row.MyKeyForHimState =
            KeyStateInTable(m_context.keys, row.MyKeyForHimDefault, m_context.ui);
    }

    if (m_mode == DialogMode::Edit) {
        const FriendRow& old = m_original;
        const bool differs = m_name != old.FriendName || m_email != old.FriendEMail ||
                             m_hisKey != old.HisKeyForMe || myKeys != old.MyKeyForHim ||
                             m_comment != old.FriendComment || row.HisKeyType != old.HisKeyType ||
                             row.WherePutHisKey != old.WherePutHisKey;
        if (!differs) {
            return Field::None;
        }
    }
    {
        // The inner block releases the lock before the edited mark is set.
        const auto lock = m_context.knownList.lock();
        putDialogRow(m_context.known, m_mode == DialogMode::Edit ? m_rowIndex : std::nullopt,
                     m_original, std::move(row));
    }
    m_context.markEdited(EditedMark::Known);
    return Field::None;
}

}  // namespace kestrova
