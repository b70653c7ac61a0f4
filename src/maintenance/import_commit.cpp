/*
 * Puts the import rows into the known list, the welcome rules or both, creating keys on request.
 * addKnown changes the lists under their locks and returns events, which CommitImport hands to the
 * window callbacks once the locks are gone. addRules works rule by rule instead, because each
 * rule's name depends on the table having taken the one before. The save callback runs after each
 * of the two steps, callbacks that are not set are skipped, and a finished commit empties the
 * rows.
 */
#include "maintenance/import_commit.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <variant>

#include "core/texts.h"
#include "lists/key_list.h"
#include "lists/key_syntax.h"
#include "lists/keys_known_welcome_files.h"
#include "lists/known_list.h"
#include "lists/welcome_expression.h"
#include "lists/welcome_rule_list.h"
#include "platform/user_interface.h"

namespace kestrova {
namespace {

constexpr std::size_t kKeyDescriptionCharacters = 50;
constexpr std::size_t kRuleNameCharacters = 30;
constexpr std::size_t kSignalCharacters = 50;
constexpr std::int32_t kImportedKeyLifeTime = 30;
constexpr std::string_view kHisKeyTypeOwn = "H";
constexpr std::string_view kWherePutHisKeyTo = "TO";
constexpr std::string_view kPlainSignal = "N";

// hasKey is true both for a key generated here and for an existing key picked for the row.
struct KnownAdded {
    AFriend known;
    bool hasKey = false;
};
using CommitEvent = std::variant<AVPostBox, KnownAdded>;

// Adds every row to the known list (with the keys "Auto generate key" asks for) under the
// known list's lock and the key list's, in that order. Answers what was added, in order,
// so that the window's tables can follow once both locks are released.
std::vector<CommitEvent> addKnown(const std::vector<ImportAddressRow>& rows,
                                  ImportTargets& targets) {
    std::vector<CommitEvent> events;
    // A zero date means that none was given. The day is read once, so keys made in one import
    // share it even if midnight passes.
    const DayNumber today = targets.today != 0 ? targets.today : todayDayNumber();
    // Both guards last until the function returns, so the whole batch goes in without another
    // holder of these locks getting in between.
    const auto knownHeld = targets.known.lock();
    const auto keysHeld = targets.keys.lock();
    for (const ImportAddressRow& row : rows) {
        AFriend known;
        known.FriendName = row.FriendName;
        known.FriendEMail = row.FriendEMail;
        known.HisKeyType = std::string(kHisKeyTypeOwn);
        known.WherePutHisKey = std::string(kWherePutHisKeyTo);
        known.FriendComment = std::string(texts::stored::kKnownCommentImported);
        // FriendKey holds the auto marker, the no-key marker or the name of an existing key. Only
        // the auto marker creates a key; for the no-key marker MyKeyForHim is not set.
        if (row.FriendKey == kImportAutoKey) {
            AVPostBox key;
            key.PostBoxName = NewUniqueKeyName(targets.keys, targets.random);
            key.Description = CutCharacters(
                std::string(texts::stored::kKeyDescriptionCreatedDuringImport) + row.FriendName,
                kKeyDescriptionCharacters);
            key.PostBoxType = kKeyPermanent;
            key.State = kKeyEnabled;
            key.DateCreation = today;
            key.DateActivation = today;
            key.LifeTime = kImportedKeyLifeTime;
            key.SpoiledFlag = false;
            known.MyKeyForHim = key.PostBoxName;
            // Appended before the next row is handled, so the list passed to NewUniqueKeyName then
            // already holds this name.
            targets.keys.append(key);
            targets.keys.setChanged(true);
            // The key is moved from here, so its name must have been copied into known before this
            // line. Its event also comes before the contact's, so the window learns of the key
            // before the contact that uses it.
            events.emplace_back(std::move(key));
        } else if (row.FriendKey != kImportNoKey) {
            known.MyKeyForHim = row.FriendKey;
        }
        targets.known.append(known);
        targets.known.setChanged(true);
        events.emplace_back(KnownAdded{std::move(known), row.FriendKey != kImportNoKey});
    }
    return events;
}

// One rule per row, named by the rule table's row count at that moment; the list's lock
// is held for each append only, so that the table can take the new rule (and count it)
// before the next one is named.
void addRules(const std::vector<ImportAddressRow>& rows, const ImportSettings& settings,
              ImportTargets& targets) {
    const std::string_view prefix = settings.ruleForName ? texts::stored::kImportRuleNameByName
                                                         : texts::stored::kImportRuleNameByEmail;
    for (const ImportAddressRow& row : rows) {
        // With four rows in the table the rule gets number 4, and the next one gets 5 once
        // ruleAdded has put this one in. Without a table callback the size of the rule list takes
        // its place.
        const std::size_t count =
            targets.ruleTableRowCount ? targets.ruleTableRowCount() : targets.rules.size();
        AWelcomeRule rule;
        rule.RuleName =
            CutCharacters(std::string(prefix) + std::to_string(count), kRuleNameCharacters);
        rule.WhereSearch = kWelcomeFrom;
        rule.State = 1;
        rule.CaseSensivity = 0;
        rule.SpoiledFlag = false;
        rule.SearchString = CutCharacters(
            std::string(kPlainSignal) + (settings.ruleForName ? row.FriendName : row.FriendEMail),
            kSignalCharacters);
        {
            // The inner scope releases the lock before ruleAdded is called, so that callback can
            // lock the list itself.
            const auto held = targets.rules.lock();
            targets.rules.append(rule);
            targets.rules.setChanged(true);
        }
        if (targets.ruleAdded) {
            targets.ruleAdded(rule);
        }
    }
}

void saveChangedLists(ImportTargets& targets) {
    if (targets.saveChangedLists) {
        targets.saveChangedLists();
    }
}

}  // namespace

// The two fixed choices are sorted in with the keys, so their places depend on their shown texts
// and callers should find them by value, not by position.
std::vector<ImportKeyChoice> ImportKeyChoices(KeyList& keys) {
    std::vector<ImportKeyChoice> choices;
    choices.push_back(
        {std::string(kImportNoKey), std::string(texts::names::kImportLeaveWithoutKey)});
    choices.push_back(
        {std::string(kImportAutoKey), std::string(texts::names::kImportAutoGenerateKey)});
    for (const AVPostBox& key : keys.snapshot()) {
        choices.push_back({key.PostBoxName, key.Description + " - " + key.PostBoxName});
    }
    // The upper-case text is worked out once per choice and kept beside it, which makes the order
    // ignore case without converting again at each comparison. The stable sort leaves choices with
    // equal texts in the order they were added.
    std::vector<std::pair<std::string, ImportKeyChoice>> sortable;
    sortable.reserve(choices.size());
    for (ImportKeyChoice& choice : choices) {
        std::string upper = UpperUtf8(choice.shown);
        sortable.emplace_back(std::move(upper), std::move(choice));
    }
    std::stable_sort(sortable.begin(), sortable.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // The elements were moved from above, so they are cleared out before the sorted ones are put
    // back.
    choices.clear();
    for (auto& entry : sortable) {
        choices.push_back(std::move(entry.second));
    }
    return choices;
}

ImportCommitResult CommitImport(std::vector<ImportAddressRow>& rows, const ImportSettings& settings,
                                ImportTargets& targets, UserInterface& ui) {
    // Returns before anything is changed, so the rows are still there for another try with an
    // option checked.
    if (!settings.addToKnown && !settings.createRules) {
        ui.showMessage(MessageIcon::Error, std::string(texts::msg::kCheckOneImportOption),
                       std::string(texts::caption::kError));
        return ImportCommitResult::NothingChecked;
    }
    if (settings.addToKnown) {
        // addKnown has returned and released both locks before the first callback runs, so
        // callbacks may lock the lists.
        for (const CommitEvent& event : addKnown(rows, targets)) {
            if (const auto* key = std::get_if<AVPostBox>(&event)) {
                if (targets.keyAdded) {
                    targets.keyAdded(*key);
                }
            } else if (targets.knownAdded) {
                // std::get cannot throw here, since the variant has just two alternatives and the
                // key was ruled out above.
                const auto& added = std::get<KnownAdded>(event);
                targets.knownAdded(added.known, added.hasKey);
            }
        }
        saveChangedLists(targets);
    }
    if (settings.createRules) {
        addRules(rows, settings, targets);
        // A separate save from the one above: with both options checked the callback runs twice,
        // and the known list is saved before any rule is added.
        saveChangedLists(targets);
    }
    // Emptied in the caller's vector, so committing again does not add the same rows twice.
    rows.clear();
    ui.showMessage(MessageIcon::Information, std::string(texts::msg::kImportCompleted),
                   std::string(texts::caption::kInformation));
    return ImportCommitResult::Committed;
}

}  // namespace kestrova
