/*
 * Moves the list of known addressees between memory and its tab-separated text file. LoadKnown
 * parses the records one by one, reports and skips those parseKnownLine refuses, and assigns the
 * rest to the list together. SaveKnown takes a text snapshot under the list's lock and writes it
 * once that lock is released. Overlong texts are mostly shortened on loading, whereas a wrong key
 * type, key place or key refuses the whole line.
 */
#include "lists/known_file.h"

#include <optional>

#include "core/texts.h"
#include "lists/key_syntax.h"
#include "lists/keys_known_welcome_files.h"
#include "platform/data_directory.h"
#include "platform/user_interface.h"

namespace kestrova {
namespace {

// One line of Known.dat: seven tab-separated fields, the comment being the rest.
std::optional<AFriend> parseKnownLine(std::string_view line) {
    TabFields fields(line);
    AFriend known;
    std::string_view field;
    if (!fields.next(field)) {
        return std::nullopt;
    }
    known.FriendName = CutCharacters(field, 50);
    if (!fields.next(field)) {
        return std::nullopt;
    }
    known.FriendEMail = CutCharacters(field, 50);
    // This needs the e-mail field, so it waits until both are read. An empty name takes the
    // address as already cut to 50 characters, or the placeholder when that is empty too; the next
    // save writes the substitute as the name.
    if (known.FriendName.empty()) {
        known.FriendName =
            known.FriendEMail.empty() ? std::string(texts::names::kKnownNoname) : known.FriendEMail;
    }
    if (!fields.next(field) || !(field.starts_with('H') || field.starts_with('O'))) {
        return std::nullopt;
    }
    // Only the first letter is kept, so a field "Hxyz" is stored as "H" and saved that way.
    known.HisKeyType = std::string(field.substr(0, 1));
    if (!fields.next(field) || (field != "TO" && field != "SUBJECT")) {
        return std::nullopt;
    }
    known.WherePutHisKey = std::string(field);
    if (!fields.next(field)) {
        return std::nullopt;
    }
    known.HisKeyForMe = CutCharacters(field, 30);
    // The uncut field is tested, and only for type "H": there it must be empty or one full key
    // such as "KEY000012". For type "O" other text is accepted, cut to 30 characters.
    if (!field.empty() && known.HisKeyType == "H" && !IsValidKey(field)) {
        return std::nullopt;
    }
    if (!fields.next(field)) {
        return std::nullopt;
    }
    // 90 characters hold ten keys of nine. The check follows the cut, so the limit must stay a
    // multiple of kKeyLength, or the cut would split a key and a long chain would be refused.
    known.MyKeyForHim = CutCharacters(field, 90);
    if (!IsValidKeyChain(known.MyKeyForHim)) {
        return std::nullopt;
    }
    // The comment is the rest of the line, so tabs inside it do not end it; they turn into blanks
    // at the next save.
    known.FriendComment = CutCharacters(fields.rest(), 100);
    return known;
}

}  // namespace

void LoadKnown(KnownList& list, const DataDirectory& dir, UserInterface& ui,
               const std::string& legacyCodePage) {
    list.assign({});
    ListFileContent content;
    const auto outcome = readListForLoading(dir.file(kKnownFileName), legacyCodePage, content);
    if (outcome == ListFileOutcome::Unreadable) {
        ui.showError(std::string(texts::msg::kKnownCantRead) + kKnownFileName);
    } else if (outcome == ListFileOutcome::Read) {
        std::vector<AFriend> friends;
        for (const ListFileLine& line : content.records) {
            auto known = parseKnownLine(line.text);
            if (!known) {
                reportBadListLine(ui, texts::msg::kKnownBadFormat, line.number);
                continue;
            }
            friends.push_back(std::move(*known));
        }
        list.assign(std::move(friends));
    }
    // Lines dropped as bad do not count as a change: they stay in the file until something else
    // causes a save, which then writes only the records in the list.
    list.setChanged(false);
}

bool SaveKnown(KnownList& list, const DataDirectory& dir, UserInterface& ui,
               const FileFaultHooks* hooks) {
    std::vector<std::vector<std::string>> records;
    {
        auto held = list.lock();
        records.reserve(list.friends().size());
        for (const AFriend& known : list.friends()) {
            records.push_back({OneLineField(known.FriendName), OneLineField(known.FriendEMail),
                               OneLineField(known.HisKeyType), OneLineField(known.WherePutHisKey),
                               OneLineField(known.HisKeyForMe), OneLineField(known.MyKeyForHim),
                               OneLineField(known.FriendComment)});
        }
        list.setChanged(false);
    }
    if (!saveListWithMessages(dir.file(kKnownFileName), kKnownFileName, records, ui, hooks)) {
        // The mark went off when the snapshot was taken, so a failed write must turn it on again
        // or the unsaved changes would look saved.
        list.setChanged(true);
        return false;
    }
    return true;
}

}  // namespace kestrova
