/*
 * Builds a sorted pick list from the keys table and walks it by text search. The constructor fills
 * the entry texts and the key choices once, as two parallel vectors, so later changes to the table
 * do not show here. Selecting and searching move one index, which is either empty or inside the
 * list, and accept() uses that index to look up the key.
 */
#include "management/key_selection_dialog_model.h"

#include <algorithm>
#include <numeric>

#include "core/texts.h"
#include "lists/key_list.h"
#include "lists/welcome_expression.h"

namespace kestrova {

KeySelectionDialogModel::KeySelectionDialogModel(DialogContext& context,
                                                 const std::vector<std::string>& currentKeys)
    : m_context(context) {
    std::vector<std::pair<std::string, KnownKeyChoice>> found;
    {
        const auto lock = context.keyList.lock();
        for (const KeyRow& row : context.keys.rows()) {  // every row, filter ignored
            if (std::find(currentKeys.begin(), currentKeys.end(), row.PostBoxName) !=
                currentKeys.end()) {
                continue;
            }
            std::string entry = row.PostBoxName;
            entry += texts::names::kKeyEntrySeparator;
            entry += KeyStateName(row.State);
            entry += texts::names::kKeyEntrySeparator;
            entry += row.Description;
            found.emplace_back(std::move(entry), KnownKeyChoice{row.PostBoxName, row.State});
        }
    }
    // Text and key are sorted as one pair and split only afterwards, which keeps both vectors in
    // step.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [entry, key] : found) {
        m_entries.push_back(std::move(entry));
        m_keys.push_back(std::move(key));
    }
    if (!m_entries.empty()) {
        m_selected = 0;
    }
}

void KeySelectionDialogModel::select(std::optional<std::size_t> index) {
    m_selected = index && *index < m_entries.size() ? index : std::nullopt;
}

void KeySelectionDialogModel::setSearchText(std::string_view text) {
    m_searchText = cutToChars(text, kSearchLength);
}

void KeySelectionDialogModel::search() {
    searchFrom(0);
}

void KeySelectionDialogModel::next() {
    searchFrom(m_selected ? *m_selected + 1 : 0);
}

// Both searches end here and neither wraps round: with three entries and the last one selected,
// next() starts at 3, the loop does not run and entry 2 stays selected.
void KeySelectionDialogModel::searchFrom(std::size_t first) {
    const std::string text = trimmedText(m_searchText);
    if (text.empty() || m_entries.empty()) {
        return;
    }
    const bool caseSensitive = m_context.searchCaseSensitive;
    const std::string upperText = UpperUtf8(text);
    for (std::size_t i = first; i < m_entries.size(); ++i) {
        const std::string& entry = m_entries[i];
        if (entry.find(text) != std::string::npos ||
            (!caseSensitive && UpperUtf8(entry).find(upperText) != std::string::npos)) {
            m_selected = i;
            return;
        }
    }
    m_selected = m_entries.size() - 1;
}

std::optional<KnownKeyChoice> KeySelectionDialogModel::accept() const {
    if (m_entries.empty()) {
        return std::nullopt;
    }
    // A cleared selection still answers a key, the first entry's.
    return m_keys.at(m_selected.value_or(0));
}

}  // namespace kestrova
