#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_io.h"
#include "platform/list_file.h"

namespace kestrova {

class UserInterface;

// What the loaders of Keys.dat, Known.dat and WelcomeRules.dat share.

enum class ListFileOutcome { Missing, Read, Unreadable };

// Reads `file` (or its backup when it is missing or empty). Missing: neither exists.
ListFileOutcome readListForLoading(const std::filesystem::path& file,
                                   const std::string& legacyCodePage, ListFileContent& content);

// A whole decimal number, optionally negative, nothing else around it, in 32-bit range.
bool parseListNumber(std::string_view text, std::int32_t& value);

// At most `count` characters (UTF-8 sequences; a byte that is not UTF-8 counts as one).
std::string CutCharacters(std::string_view text, std::size_t count);
// `field` with tab, CR and LF replaced by blanks, so that it stays one field of a line.
std::string OneLineField(std::string_view field);

// Takes the fields of one record line in turn: next() gives the text up to the next
// tab and steps over it; false when no tab is left (rest() then holds the last field).
class TabFields {
  public:
    explicit TabFields(std::string_view line) : m_line(line) {}
    bool next(std::string_view& field) {
        const std::size_t tab = m_line.find('\t');
        if (tab == std::string_view::npos) {
            return false;
        }
        field = m_line.substr(0, tab);
        m_line.remove_prefix(tab + 1);
        return true;
    }
    std::string_view rest() const { return m_line; }

  private:
    std::string_view m_line;
};

// Shows the bad-line message: `message` followed by the line number.
void reportBadListLine(UserInterface& ui, std::string_view message, int lineNumber);

// Writes the version line and `records` to `file` atomically, keeping the old file as
// the backup. Shows "Can't create backup copy of file " + `fileName` when the old backup
// could not be removed (the save goes on), and "Error during save file: " + `fileName` +
// CR LF + the reason when the save failed (the old file stays). True when saved.
// `mode` is the new file's mode.
bool saveListWithMessages(const std::filesystem::path& file, std::string_view fileName,
                          const std::vector<std::vector<std::string>>& records, UserInterface& ui,
                          const FileFaultHooks* hooks, unsigned mode = 0644);

}  // namespace kestrova
