/*
 * Turns clipboard text copied from Outlook or The Bat! into import rows of a name and an address.
 * Both parsers cut the text into trimmed lines and walk them by index, adding good entries through
 * import_detail::addRow and counting entries with a missing or unusable part in rejected. Empty
 * text sets an error instead of giving a plain empty result, and so does The Bat! text without its
 * marker line.
 */
#include <string>
#include <string_view>
#include <vector>

#include "core/texts/maintenance.h"
#include "headers/email_address.h"
#include "lists/key_syntax.h"
#include "maintenance/import_detail.h"
#include "maintenance/import_parsers.h"

namespace kestrova {
namespace {

// The label line under a contact's name in an English and in a Russian Outlook.
constexpr std::string_view kOutlookEmailLabel = "E-mail Address";
constexpr std::string_view kOutlookEmailLabelRussian = "Адреса электронной почты";
constexpr std::string_view kTheBatMarker = "$$$ LDIF Clipboard format $$$";

// Covers ASCII only, whatever the locale, so an "@" right after a Cyrillic letter does not pass as
// an address.
bool isWordCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// The clipboard's lines, each trimmed.
std::vector<std::string_view> trimmedLines(std::string_view text) {
    // The lines are views, so the clipboard text has to outlive them.
    std::vector<std::string_view> lines = import_detail::splitLines(text);
    for (std::string_view& line : lines) {
        line = TrimBlanks(line);
    }
    return lines;
}

// Searches within the line, so a colon or other text around the label does no harm.
bool hasOutlookLabel(std::string_view line) {
    return line.find(kOutlookEmailLabel) != std::string_view::npos ||
           line.find(kOutlookEmailLabelRussian) != std::string_view::npos;
}

}  // namespace

// Looks only at the two neighbours of each "@": "a@b" passes, "a@.b" does not, because a dot may
// stand before the sign but not after it.
bool ImportEMailPasses(std::string_view text) {
    // "[_a-zA-Z\d\-\.]+@[_a-zA-Z\d\-]+(...)*" matches somewhere exactly when some "@" has
    // one character of the first class before it and one of the second after it.
    for (std::size_t at = text.find('@'); at != std::string_view::npos;
         at = text.find('@', at + 1)) {
        if (at > 0 && at + 1 < text.size() &&
            (isWordCharacter(text[at - 1]) || text[at - 1] == '.') &&
            isWordCharacter(text[at + 1])) {
            return true;
        }
    }
    return false;
}

ImportParseResult ParseOutlookClipboard(std::string_view text) {
    ImportParseResult result;
    if (text.empty()) {
        result.error = std::string(texts::msg::kNoTextOnClipboard);
        return result;
    }
    const std::vector<std::string_view> lines = trimmedLines(text);
    // A block is a name line, the label line and the address line; the rest of a block
    // after its first line is skipped up to the next empty line.
    bool inBlock = false;
    std::size_t i = 0;
    // A block needs three lines, so a shorter remainder at the end is neither added nor counted as
    // rejected.
    while (i + 2 < lines.size()) {
        if (inBlock) {
            if (lines[i].empty()) {
                inBlock = false;
            }
            ++i;
            continue;
        }
        if (lines[i].empty()) {
            ++i;
            continue;
        }
        // Set before the checks, so a block counts at most once, whether it is added or rejected,
        // and its remaining lines are not taken for new names.
        inBlock = true;
        if (!hasOutlookLabel(lines[i + 1])) {
            ++result.rejected;
            ++i;
            continue;
        }
        if (ImportEMailPasses(lines[i + 2])) {
            import_detail::addRow(result, lines[i], lines[i + 2]);
        } else {
            ++result.rejected;
        }
        i += 3;
    }
    return result;
}

ImportParseResult ParseTheBatClipboard(std::string_view text) {
    ImportParseResult result;
    if (text.empty()) {
        result.error = std::string(texts::msg::kNoTextOnClipboard);
        return result;
    }
    if (text.find(kTheBatMarker) == std::string_view::npos) {
        result.error = std::string(texts::msg::kUnsupportedClipboardFormat);
        result.error += texts::msg::kImportLineBreak;
        result.error += texts::msg::kAreTheBatAddressesCopied;
        return result;
    }
    const std::vector<std::string_view> lines = trimmedLines(text);
    std::size_t i = 0;
    while (i < lines.size()) {
        const std::string_view line = lines[i];
        const std::size_t cn = line.find("cn=");
        // Lines without both parts are passed over and not counted as rejected; neither are those
        // with an empty name, below.
        if (line.find("dn:") == std::string_view::npos || cn == std::string_view::npos) {
            ++i;
            continue;
        }
        const std::size_t nameStart = cn + 3;
        const std::size_t comma = line.find(',', nameStart);
        if (comma == nameStart) {
            ++i;
            continue;
        }
        const std::size_t mail = line.find("mail=");
        std::string email;
        if (mail != std::string_view::npos) {
            for (const char c : TrimBlanks(line.substr(mail + 5))) {
                if (c != '\\') {
                    email.push_back(c);
                }
            }
            email = ExtractEmailAddress(email);
        }
        if (comma != std::string_view::npos && mail != std::string_view::npos &&
            ImportEMailPasses(email)) {
            import_detail::addRow(result, TrimBlanks(line.substr(nameStart, comma - nameStart)),
                                  email);
            // The two lines after an accepted entry are passed over unread; after a rejected one,
            // reading goes on with the very next line.
            i += 3;
        } else {
            ++result.rejected;
            ++i;
        }
    }
    return result;
}

}  // namespace kestrova
