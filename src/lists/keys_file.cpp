/*
 * Moves the key list between memory and its tab-separated text file, and completes the program's
 * first run. LoadKeys parses the records with parseKeyLine, brings their expiry up to date and
 * hands the finished vector to the list in one step; finishFirstRun may then add purpose keys and
 * save them through SaveKeys. SaveKeys copies the list into text records under the lock and writes
 * the file after giving that lock back, so the slow disk work stays outside it. The field order in
 * parseKeyLine and SaveKeys must match, or saved files no longer load correctly.
 */
#include "lists/keys_file.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/options.h"
#include "core/texts.h"
#include "lists/keys_known_welcome_files.h"
#include "platform/data_directory.h"
#include "platform/ini_file.h"
#include "platform/user_interface.h"

namespace kestrova {
namespace {

// A type or state field: its text must start with one of `starts`, and so must the
// number as it is written again, or "04" would load as 4, be saved as "4" and be
// refused by the next load, and the key would vanish.
bool parseLeadingField(std::string_view field, std::initializer_list<std::string_view> starts,
                       std::int32_t& value) {
    const auto startsWell = [&](std::string_view text) {
        return std::any_of(starts.begin(), starts.end(),
                           [&](std::string_view start) { return text.starts_with(start); });
    };
    // `value` may already be overwritten when the last test fails; that does no harm because
    // parseKeyLine then drops the whole key.
    return startsWell(field) && parseListNumber(field, value) && startsWell(std::to_string(value));
}

// One line of Keys.dat: eight tab-separated fields, or seven without the spoiled flag.
std::optional<AVPostBox> parseKeyLine(std::string_view line) {
    TabFields fields(line);
    AVPostBox key;
    std::string_view field;
    // The normal form serves the check alone: "key12" passes as "KEY000012" but is stored as
    // "key12".
    if (!fields.next(field) || !IsValidKey(NormalizeKey(field))) {
        return std::nullopt;
    }
    key.PostBoxName = std::string(field);
    if (!fields.next(field)) {
        return std::nullopt;
    }
    key.Description = std::string(field);
    if (!fields.next(field) || !parseLeadingField(field, {"0", "1"}, key.PostBoxType)) {
        return std::nullopt;
    }
    if (!fields.next(field) || !parseLeadingField(field, {"0", "1", "-1"}, key.State)) {
        return std::nullopt;
    }
    if (!fields.next(field)) {
        return std::nullopt;
    }
    const auto created = parseDayNumber(field);
    if (!created || !fields.next(field)) {
        return std::nullopt;
    }
    const auto activated = parseDayNumber(field);
    if (!activated) {
        return std::nullopt;
    }
    key.DateCreation = *created;
    key.DateActivation = *activated;
    // What is left here is "30" or "30", a tab and the flag. Without a tab next() fails and
    // `lifeTime` keeps the whole rest; with one, `lifeTime` becomes "30" and the rest is the flag.
    // An empty flag counts as no flag, while a ninth field makes the flag unreadable as a number
    // and the line is refused.
    std::string_view lifeTime = fields.rest();
    std::string_view rest;
    bool hasFlag = false;
    if (fields.next(lifeTime)) {
        rest = fields.rest();
        hasFlag = !rest.empty();
    }
    if (!parseListNumber(lifeTime, key.LifeTime)) {
        return std::nullopt;
    }
    if (hasFlag) {
        std::int32_t flag = 0;
        if (!parseListNumber(rest, flag)) {
            return std::nullopt;
        }
        key.SpoiledFlag = flag != 0;
    }
    return key;
}

void finishFirstRun(KeyList& list, const DataDirectory& dir, Options& options, UserInterface& ui,
                    RandomSource& random, DayNumber today) {
    const std::array<std::string_view, 6> purposes = {
        texts::names::kPurposeFamily,    texts::names::kPurposeFriends,
        texts::names::kPurposeColleague, texts::names::kPurposeWellKnown,
        texts::names::kPurposeKnown,     texts::names::kPurposeUnknown};
    bool added = false;
    for (std::string_view purpose : purposes) {
        // The call stands left of || so that it runs for every purpose; the other way round, the
        // first key added would stop the remaining ones from being created.
        added = CreatePurposeKey(list, purpose, random, today) || added;
    }
    if (added) {
        SaveKeys(list, dir, ui);
    }
    IniFile ini;
    const auto iniPath = dir.file("Kestrova.ini");
    // The file is loaded before the one entry is changed, so that its other settings are written
    // back with it. When loading fails, nothing is written.
    bool saved = ini.load(iniPath);
    if (saved) {
        ini.writeString("General", "FirstRun", "0");
        saved = ini.save(iniPath);
    }
    // Cleared in memory even when the ini file could not be written, so a further LoadKeys with
    // the same options does not repeat the first-run work.
    options.FirstRun = false;
    if (!saved) {
        ui.showError(std::string(texts::msg::kKeysCantSaveFirstRun));
    }
}

}  // namespace

void LoadKeys(KeyList& list, const DataDirectory& dir, Options& options, UserInterface& ui,
              RandomSource& random, DayNumber today) {
    list.assign({});
    ListFileContent content;
    const auto outcome =
        readListForLoading(dir.file(kKeysFileName), options.platform.LegacyCodePage, content);
    if (outcome == ListFileOutcome::Unreadable) {
        ui.showError(std::string(texts::msg::kKeysCantRead) + kKeysFileName);
    } else if (outcome == ListFileOutcome::Read) {
        std::vector<AVPostBox> keys;
        for (const ListFileLine& line : content.records) {
            auto key = parseKeyLine(line.text);
            if (!key) {
                reportBadListLine(ui, texts::msg::kKeysBadFormat, line.number);
                continue;
            }
            // Done before the key enters the list, so readers of the list do not meet a temporary
            // key whose time has already run out as enabled. With activation on day 100 and a
            // LifeTime of 30, the key is expired from day 130 on.
            UpdateKeyExpiry(*key, today);
            keys.push_back(std::move(*key));
        }
        list.assign(std::move(keys));
    }
    // This has to come before finishFirstRun: if saving the purpose keys fails there, SaveKeys
    // sets the mark again, and clearing it afterwards would lose the pending save.
    list.setChanged(false);
    if (options.FirstRun) {
        finishFirstRun(list, dir, options, ui, random, today);
    }
}

bool SaveKeys(KeyList& list, const DataDirectory& dir, UserInterface& ui,
              const FileFaultHooks* hooks) {
    std::vector<std::vector<std::string>> records;
    {
        auto held = list.lock();
        records.reserve(list.keys().size());
        for (const AVPostBox& key : list.keys()) {
            records.push_back({OneLineField(key.PostBoxName), OneLineField(key.Description),
                               std::to_string(key.PostBoxType), std::to_string(key.State),
                               formatDayNumber(key.DateCreation),
                               formatDayNumber(key.DateActivation), std::to_string(key.LifeTime),
                               key.SpoiledFlag ? "1" : "0"});
        }
        // Cleared under the lock: a change made after this snapshot sets it again.
        list.setChanged(false);
    }
    // Whoever reads a key can write mail that passes it: the file is the user's alone.
    if (!saveListWithMessages(dir.file(kKeysFileName), kKeysFileName, records, ui, hooks, 0600)) {
        // The mark was cleared with the snapshot, before the outcome was known; setting it again
        // lets a later save point retry.
        list.setChanged(true);
        return false;
    }
    return true;
}

}  // namespace kestrova
