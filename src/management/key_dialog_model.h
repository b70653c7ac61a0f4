#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "management/list_dialog_model.h"

namespace kestrova {

// The key dialog: one row of the keys table, created or edited.
class KeyDialogModel {
  public:
    static constexpr std::size_t kDescriptionLength = 50;
    static constexpr std::size_t kLifeTimeLength = 4;
    static constexpr std::string_view kCreateHelp = "keys2.htm";
    static constexpr std::string_view kEditHelp = "keys3.htm";

    // The field whose check failed on OK; None after a successful OK.
    enum class Field { None, LifeTime, Description };

    // Edit mode opens the keys table's current row (see opened()); create mode a new key
    // named by a fresh unique name, with `purpose` as its description.
    KeyDialogModel(DialogContext& context, DialogMode mode, std::string_view purpose = {});

    // False in edit mode when the table had no current row: there is nothing to edit.
    bool opened() const { return m_opened; }
    DialogMode mode() const { return m_mode; }
    std::string_view title() const;
    std::string_view helpFile() const {
        return m_mode == DialogMode::Create ? kCreateHelp : kEditHelp;
    }

    const std::string& key() const { return m_key; }
    std::string& description() { return m_description; }
    // Digits only in the dialog; OK checks that the trimmed text is a number.
    std::string& lifeTime() { return m_lifeTime; }
    bool expiredMarkShown() const { return m_expiredMark; }
    bool enabled() const { return m_enabled; }
    bool spoiled() const { return m_spoiled; }
    void setSpoiled(bool spoiled) { m_spoiled = spoiled; }
    bool temporary() const { return m_temporary; }
    bool lifeTimeEnabled() const { return m_temporary; }
    bool editKeyVisible() const { return m_mode == DialogMode::Create; }
    // "Created: " and the creation date.
    std::string createdText() const;

    // "Enable the key" ticked or cleared. Ticking while "KEY EXPIRED" is shown asks
    // first: Yes hides the mark, No leaves the box cleared. Answers the box's state.
    bool setEnabled(bool ticked);
    // "Temporary" (true) or "Permanent"; an empty life time becomes "30".
    void setTemporary(bool temporary);
    // The key value dialog chose a new key.
    void setKey(std::string key) { m_key = std::move(key); }

    // The state the dialog sets: 1 enabled, -1 while "KEY EXPIRED" is shown, else 0.
    std::int32_t state() const;

    // OK: runs the checks in order (a failure is shown, nothing is written) and writes
    // the row under the key list's lock; a changed state reaches the known addressees
    // that have only this key. Edit mode writes nothing and sets no mark when nothing
    // differs.
    Field accept();
    // After a successful OK: the row as written.
    const KeyRow& writtenRow() const { return m_written; }

  private:
    KeyRow buildRow(std::int32_t lifeTime) const;

    DialogContext& m_context;
    DialogMode m_mode;
    bool m_opened = true;
    std::optional<std::size_t> m_rowIndex;
    KeyRow m_original;
    std::string m_key;
    std::string m_description;
    std::string m_lifeTime;
    bool m_expiredMark = false;
    bool m_enabled = true;
    bool m_spoiled = false;
    bool m_temporary = false;
    DayNumber m_created = 0;
    KeyRow m_written;
};

}  // namespace kestrova
