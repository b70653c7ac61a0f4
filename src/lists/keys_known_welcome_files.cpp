/*
 * Shared helpers for loading and saving the tab-separated list files. On loading,
 * readListForLoading tells an absent file from one that cannot be opened, and parseListNumber and
 * CutCharacters turn fields into values. On saving, OneLineField prepares the texts and
 * saveListWithMessages composes and writes the file, turning failures into messages for the user.
 */
#include "lists/keys_known_welcome_files.h"

#include <charconv>

#include "core/texts.h"
#include "platform/file_io.h"
#include "platform/user_interface.h"
#include "platform/version.h"

namespace kestrova {

ListFileOutcome readListForLoading(const std::filesystem::path& file,
                                   const std::string& legacyCodePage, ListFileContent& content) {
    std::error_code error;
    // The overloads taking an error code do not throw; a path that cannot be examined counts as
    // not existing.
    if (!std::filesystem::exists(file, error) &&
        !std::filesystem::exists(backupPathOf(file), error)) {
        return ListFileOutcome::Missing;
    }
    content = readListFile(file, legacyCodePage);
    return content.opened ? ListFileOutcome::Read : ListFileOutcome::Unreadable;
}

bool parseListNumber(std::string_view text, std::int32_t& value) {
    if (text.empty()) {
        return false;
    }
    const char* first = text.data();
    const char* last = text.data() + text.size();
    std::int32_t parsed = 0;
    const auto [end, error] = std::from_chars(first, last, parsed);
    // `end` must reach `last`, so "12a" is refused, as is a number beyond 32 bits, which sets
    // `error`. `value` is written only after both tests and keeps its old content on failure.
    if (error != std::errc() || end != last) {
        return false;
    }
    value = parsed;
    return true;
}

std::string CutCharacters(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    // A pass takes one byte and the continuation bytes after it, so a cut never splits a UTF-8
    // character: with `count` 2, "aéb" gives "aé", which is three bytes.
    for (std::size_t taken = 0; taken < count && at < text.size(); ++taken) {
        ++at;
        // Continuation bytes belong to the character before them.
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) {
            ++at;
        }
    }
    return std::string(text.substr(0, at));
}

std::string OneLineField(std::string_view field) {
    std::string result(field);
    for (char& c : result) {
        if (c == '\t' || c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return result;
}

void reportBadListLine(UserInterface& ui, std::string_view message, int lineNumber) {
    ui.showError(std::string(message) + std::to_string(lineNumber));
}

bool saveListWithMessages(const std::filesystem::path& file, std::string_view fileName,
                          const std::vector<std::vector<std::string>>& records, UserInterface& ui,
                          const FileFaultHooks* hooks, unsigned mode) {
    const std::string content = composeListFile(kVersionText, records);
    const AtomicSaveResult result = saveFileAtomically(file, content, mode, hooks);
    // A failed backup is reported but does not affect the answer, which depends on `ok` alone; one
    // call can show both messages.
    if (result.backupFailed) {
        ui.showError(std::string(texts::msg::kListCantCreateBackupCopy) + std::string(fileName));
    }
    if (!result.ok) {
        ui.showError(std::string(texts::msg::kListErrorDuringSave) + std::string(fileName) +
                     "\r\n" + result.error);
        return false;
    }
    return true;
}

}  // namespace kestrova
