#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "management/list_dialog_model.h"

namespace kestrova {

// A key chosen for a known addressee, with its state.
struct KnownKeyChoice {
    std::string key;
    std::int32_t state = 0;
};

// "Select the key, please": every key of the keys table that the known addressee does
// not have yet, as key + " - " + state name + " - " + description, sorted; the first
// entry is selected.
class KeySelectionDialogModel {
  public:
    static constexpr std::size_t kSearchLength = 50;

    KeySelectionDialogModel(DialogContext& context, const std::vector<std::string>& currentKeys);

    const std::vector<std::string>& entries() const { return m_entries; }
    std::optional<std::size_t> selected() const { return m_selected; }
    void select(std::optional<std::size_t> index);

    const std::string& searchText() const { return m_searchText; }
    // The "Search for" field changed (cut to 50 characters); the widget calls search()
    // one second after the last change.
    void setSearchText(std::string_view text);
    // Selects the first entry from the top that contains the trimmed text, the last entry
    // when none does; an empty text selects nothing new.
    void search();
    // As search(), from the entry after the selected one.
    void next();
    // "Clear".
    void clear() { m_searchText.clear(); }

    // OK or a double click: the selected key when the list holds entries; nullopt means
    // the dialog ends with Cancel.
    std::optional<KnownKeyChoice> accept() const;

  private:
    void searchFrom(std::size_t first);

    DialogContext& m_context;
    std::vector<std::string> m_entries;
    std::vector<KnownKeyChoice> m_keys;  // parallel to m_entries
    std::optional<std::size_t> m_selected;
    std::string m_searchText;
};

}  // namespace kestrova
