/*
 * Reads LDIF text into address rows, one entry at a time. The lines are first unfolded and freed
 * of comments, then each is split into attribute and value and gathered in one Entry. An empty
 * line, the next "dn" or the end of the text closes that entry, which turns it into rows and
 * resets it for the next one.
 */
#include <string>
#include <string_view>
#include <vector>

#include "core/texts/maintenance.h"
#include "headers/code_page.h"
#include "lists/key_syntax.h"
#include "maintenance/import_detail.h"
#include "maintenance/import_parsers.h"
#include "platform/file_io.h"

namespace kestrova {
namespace {

using import_detail::equalsIgnoringCase;

// What has been gathered since the last reset. Without a dn it gives no rows and is not counted as
// rejected, which covers a leading "version: 1" block.
struct Entry {
    bool hasDn = false;
    std::string cn;
    std::string displayName;
    std::string givenName;
    std::string surname;
    std::vector<std::string> emails;
};

// "attr: value", "attr:: base64" or "attr:< url" (not followed: no value). The
// attribute's options ("cn;lang-ru") are dropped.
bool splitAttribute(std::string_view line, std::string_view& name, std::string& value) {
    // The first colon parts name and value, so later colons stay in the value.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    name = TrimBlanks(line.substr(0, colon));
    if (const std::size_t semicolon = name.find(';'); semicolon != std::string_view::npos) {
        name = name.substr(0, semicolon);
    }
    std::string_view rest = line.substr(colon + 1);
    if (!rest.empty() && rest.front() == ':') {
        value = import_detail::decodeBase64(rest.substr(1)).value_or(std::string());
    } else if (!rest.empty() && rest.front() == '<') {
        value.clear();
    } else {
        value = std::string(TrimBlanks(rest));
    }
    // Checked after decoding, because base64 can carry arbitrary bytes.
    if (!isValidUtf8(value)) {
        value = CharsetToUtf8(value, "UTF-8");
    }
    return true;
}

void finishEntry(ImportParseResult& result, Entry& entry) {
    if (entry.hasDn) {
        std::string name = entry.cn;
        if (name.empty()) {
            name = entry.displayName;
        }
        if (name.empty()) {
            name = import_detail::joinNames({entry.givenName, entry.surname});
        }
        // Views into entry.emails, so the entry may be reset only after addEntry is done.
        std::vector<std::string_view> emails;
        for (const std::string& email : entry.emails) {
            emails.push_back(TrimBlanks(email));
        }
        import_detail::addEntry(result, TrimBlanks(name), emails);
    }
    entry = Entry{};
}

// The text's lines with continuation lines (starting with one blank) joined and
// comments left out.
std::vector<std::string> joinedLines(std::string_view text) {
    std::vector<std::string> lines;
    bool inComment = false;
    for (const std::string_view line : import_detail::splitLines(text)) {
        if (!line.empty() && line.front() == ' ') {
            if (!inComment && !lines.empty() && !lines.back().empty()) {
                lines.back().append(line.substr(1));
            }
            continue;
        }
        inComment = !line.empty() && line.front() == '#';
        if (!inComment) {
            lines.emplace_back(line);
        }
    }
    return lines;
}

}  // namespace

ImportParseResult ParseLdifAddresses(std::string_view text) {
    ImportParseResult result;
    bool anyEntry = false;
    Entry entry;
    for (const std::string& line : joinedLines(text)) {
        if (TrimBlanks(line).empty()) {
            finishEntry(result, entry);
            continue;
        }
        std::string_view name;
        std::string value;
        if (!splitAttribute(line, name, value)) {
            continue;
        }
        if (equalsIgnoringCase(name, "dn")) {
            if (entry.hasDn) {
                finishEntry(result, entry);  // entries not parted by an empty line
            }
            entry.hasDn = true;
            anyEntry = true;
        } else if (equalsIgnoringCase(name, "cn")) {
            // An entry may repeat cn, and the first non-empty one stays. For the other name
            // attributes the last one counts.
            if (entry.cn.empty()) {
                entry.cn = std::move(value);
            }
        } else if (equalsIgnoringCase(name, "displayName")) {
            entry.displayName = std::move(value);
        } else if (equalsIgnoringCase(name, "givenName")) {
            entry.givenName = std::move(value);
        } else if (equalsIgnoringCase(name, "sn")) {
            entry.surname = std::move(value);
        } else if (equalsIgnoringCase(name, "mail") ||
                   equalsIgnoringCase(name, "mozillaSecondEmail")) {
            entry.emails.push_back(std::move(value));
        }
    }
    // The last entry may have no empty line after it.
    finishEntry(result, entry);
    // Without a single dn the text is not LDIF, which is an error and not an empty result.
    if (!anyEntry) {
        result.error = std::string(texts::msg::kImportNotInChosenFormat);
    }
    return result;
}

}  // namespace kestrova
