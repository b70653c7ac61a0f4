#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "management/key_selection_dialog_model.h"
#include "management/list_dialog_model.h"

namespace kestrova {

// The known-addressee dialog: one row of the known table, created or edited, with the
// list of the keys given to him (the first is the default key).
class KnownDialogModel {
  public:
    static constexpr std::size_t kNameLength = 50;
    static constexpr std::size_t kEMailLength = 50;
    static constexpr std::size_t kHisKeyLength = 30;
    static constexpr std::size_t kCommentLength = 100;
    static constexpr std::string_view kCreateHelp = "known2.htm";
    static constexpr std::string_view kEditHelp = "known4.htm";

    enum class Field { None, Name, EMail, AddNewKey, HisKey };
    enum class WherePut { Subject, To };

    // Runs the key dialog in create mode with the given purpose; the key it wrote, or
    // nullopt after Cancel.
    using NewKeyDialog = std::function<std::optional<KnownKeyChoice>(const std::string& purpose)>;
    // Runs the key selection dialog; its answer.
    using KeySelectionDialog =
        std::function<std::optional<KnownKeyChoice>(KeySelectionDialogModel& selection)>;

    KnownDialogModel(DialogContext& context, DialogMode mode);

    bool opened() const { return m_opened; }
    DialogMode mode() const { return m_mode; }
    std::string_view title() const;
    std::string_view helpFile() const {
        return m_mode == DialogMode::Create ? kCreateHelp : kEditHelp;
    }

    std::string& name() { return m_name; }
    std::string& email() { return m_email; }
    std::string& hisKey() { return m_hisKey; }
    std::string& comment() { return m_comment; }
    // "Kestrova's key" (true) or "Other key"; the where-put choice is enabled only for
    // "Other key".
    bool ownKeyType() const { return m_ownKeyType; }
    void setOwnKeyType(bool own) { m_ownKeyType = own; }
    bool wherePutEnabled() const { return !m_ownKeyType; }
    WherePut wherePut() const { return m_wherePut; }
    void setWherePut(WherePut where) { m_wherePut = where; }

    // The key list: the keys in order, and the entries as shown (key, blank, state name;
    // " Default key" after the first).
    const std::vector<KnownKeyChoice>& keys() const { return m_keys; }
    std::vector<std::string> keyEntries() const;
    std::optional<std::size_t> selectedKey() const { return m_selected; }
    void selectKey(std::optional<std::size_t> index);

    // "Add new key": with an entry selected, the change-key warning first (Cancel stops);
    // then the key dialog with the purpose "Key for " + name (or e-mail); its key is
    // added at the end. The key stays in the keys table whatever this dialog ends with.
    void addNewKey(const NewKeyDialog& runKeyDialog);
    // "Add existing key": the key selection dialog over the keys he does not have yet.
    void addExistingKey(const KeySelectionDialog& runSelection);
    // "Delete key": with an entry selected, the change-key warning; OK removes the entry
    // (the key itself stays in the keys table).
    void deleteKey();
    // "Set key as default": the selected entry (not the first) changes places with the
    // first.
    void setKeyAsDefault();

    // OK: the checks in order (a failure is shown; the field to put the cursor in is
    // answered), then the row is written under the known list's lock. Edit mode writes
    // nothing and sets no mark when nothing differs.
    Field accept();

  private:
    bool confirmKeyChange() const;
    void addKey(KnownKeyChoice key);

    DialogContext& m_context;
    DialogMode m_mode;
    bool m_opened = true;
    std::optional<std::size_t> m_rowIndex;
    FriendRow m_original;
    std::string m_name;
    std::string m_email;
    std::string m_hisKey;
    std::string m_comment;
    bool m_ownKeyType = true;
    WherePut m_wherePut = WherePut::Subject;
    std::vector<KnownKeyChoice> m_keys;
    std::optional<std::size_t> m_selected;
};

// True when `text` holds an e-mail address of letters, digits, "_", "-" and "." around
// an "@".
bool containsEMailAddress(std::string_view text);

}  // namespace kestrova
