/*
 * Moves the Welcome rules between their tab-separated file and the shared list. Loading turns each
 * record into a rule, or reports its line number and drops it, and hands the finished vector to
 * the list in one step. Saving copies the rules into text fields while it holds the list's lock,
 * then writes them with the lock released. The changed mark goes along with both: cleared after a
 * load and ahead of a write, set again when the write fails.
 */
#include "lists/welcome_file.h"

#include <algorithm>
#include <optional>

#include "core/texts.h"
#include "lists/key_syntax.h"
#include "lists/keys_known_welcome_files.h"
#include "platform/data_directory.h"
#include "platform/user_interface.h"

namespace kestrova {
namespace {

std::optional<AWelcomeRule> parseRuleLine(std::string_view line, bool oldLayoutFile) {
    // Exactly three tabs, so four fields, mean the old layout; a longer line in the same file is
    // read as the current one.
    const bool oldLayout = oldLayoutFile && std::count(line.begin(), line.end(), '\t') == 3;
    TabFields fields(line);
    AWelcomeRule rule;
    std::string_view field;
    if (!fields.next(field)) {
        return std::nullopt;
    }
    rule.RuleName = CutCharacters(field, 30);
    // The values too, not only their first digits: "060" would load as state 60 and be
    // saved as "60", which the next load refuses.
    if (!fields.next(field) || field.empty() || field.front() < '0' || field.front() > '3' ||
        !parseListNumber(field, rule.WhereSearch) || rule.WhereSearch > 3) {
        return std::nullopt;
    }
    if (!fields.next(field) || !(field.starts_with('0') || field.starts_with('1')) ||
        !parseListNumber(field, rule.State) || rule.State > 1) {
        return std::nullopt;
    }
    if (oldLayout) {
        // The last byte is not part of the search string: "Nabc;" gives "Nabc". An empty view must
        // skip the cut, since remove_suffix on it is undefined.
        std::string_view searchString = fields.rest();
        if (!searchString.empty()) {
            searchString.remove_suffix(1);
        }
        rule.SearchString = CutCharacters(searchString, 50);
        rule.CaseSensivity = 1;
        return rule;
    }
    if (!fields.next(field)) {
        return std::nullopt;
    }
    rule.SearchString = CutCharacters(field, 50);
    std::string_view caseField = fields.rest();
    std::string_view rest;
    bool hasFlag = false;
    if (fields.next(caseField)) {
        rest = fields.rest();
        hasFlag = !rest.empty();
    } else {
        // With no further field, only the first character of what remains counts as the case
        // value, so "0xyz" is read as 0.
        caseField = caseField.substr(0, 1);
    }
    std::int32_t caseSensivity = 1;
    // A bad case value falls back to 1 and the rule is kept, whereas a flag below that is not a
    // number drops the whole line.
    if (!parseListNumber(caseField, caseSensivity) || (caseSensivity != 0 && caseSensivity != 1)) {
        caseSensivity = 1;
    }
    rule.CaseSensivity = caseSensivity;
    if (hasFlag) {
        std::int32_t flag = 0;
        if (!parseListNumber(rest, flag)) {
            return std::nullopt;
        }
        rule.SpoiledFlag = flag != 0;
    }
    return rule;
}

}  // namespace

void LoadWelcomeRules(WelcomeRuleList& list, const DataDirectory& dir, UserInterface& ui,
                      const std::string& legacyCodePage) {
    // Only the Read outcome assigns again, so rules of an earlier load must go now.
    list.assign({});
    ListFileContent content;
    const auto outcome =
        readListForLoading(dir.file(kWelcomeRulesFileName), legacyCodePage, content);
    if (outcome == ListFileOutcome::Unreadable) {
        ui.showError(std::string(texts::msg::kWelcomeCantRead) + kWelcomeRulesFileName);
    } else if (outcome == ListFileOutcome::Read) {
        const bool oldLayoutFile = TrimBlanks(content.version).starts_with("1.0");
        std::vector<AWelcomeRule> rules;
        for (const ListFileLine& line : content.records) {
            auto rule = parseRuleLine(line.text, oldLayoutFile);
            if (!rule) {
                reportBadListLine(ui, texts::msg::kWelcomeBadFormat, line.number);
                continue;
            }
            rules.push_back(std::move(*rule));
        }
        // One assign raises the list version once, and other threads see either no rules or all of
        // them.
        list.assign(std::move(rules));
    }
    list.setChanged(false);
}

bool SaveWelcomeRules(WelcomeRuleList& list, const DataDirectory& dir, UserInterface& ui,
                      const FileFaultHooks* hooks) {
    std::vector<std::vector<std::string>> records;
    {
        auto held = list.lock();
        records.reserve(list.rules().size());
        for (const AWelcomeRule& rule : list.rules()) {
            // The order must stay in step with parseRuleLine. Six fields also keep a saved line
            // from being taken for the old four-field layout.
            records.push_back({OneLineField(rule.RuleName), std::to_string(rule.WhereSearch),
                               std::to_string(rule.State), OneLineField(rule.SearchString),
                               std::to_string(rule.CaseSensivity), rule.SpoiledFlag ? "1" : "0"});
        }
        // Cleared before the write, so that a change marked while the file is being written keeps
        // its mark.
        list.setChanged(false);
    }
    if (!saveListWithMessages(dir.file(kWelcomeRulesFileName), kWelcomeRulesFileName, records, ui,
                              hooks)) {
        list.setChanged(true);
        return false;
    }
    return true;
}

}  // namespace kestrova
