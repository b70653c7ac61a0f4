/*
 * Reads address entries out of vCard text in one pass. The text is first unfolded into logical
 * lines, each line is split into name, parameters and value, and the values of FN, N and EMAIL are
 * decoded into the card being collected. When the outer card ends, it goes to
 * import_detail::addEntry, which receives the shared result. The split pieces are views into the
 * line or decoded string they came from, so that string must outlive them.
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

// Splits at `separator` outside double quotes.
std::vector<std::string_view> splitOutsideQuotes(std::string_view text, char separator) {
    // The result has at least one part, even for empty text, so callers may take front()
    // unchecked. `X;P="a;b"` gives two parts, `X` and `P="a;b"`; after an unclosed quote the rest
    // stays one part.
    std::vector<std::string_view> parts;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') {
            quoted = !quoted;
        } else if (text[i] == separator && !quoted) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(text.substr(start));
    return parts;
}

// Splits a structured value at ";" that no backslash escapes.
std::vector<std::string_view> splitComponents(std::string_view value) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Skipping the escaped character keeps `a\;b` in one piece. The backslashes stay in the
        // parts, so each part still has to go through unescapeText after the split.
        if (value[i] == '\\') {
            ++i;
        } else if (value[i] == ';') {
            parts.push_back(value.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(value.substr(start));
    return parts;
}

// Undoes backslash escapes: `\,` becomes a comma, while `\n` and `\N` become a blank so that a
// name stays on one line. A lone backslash at the end is kept as it is.
std::string unescapeText(std::string_view value) {
    std::string text;
    text.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            text.push_back(value[i]);
            continue;
        }
        const char next = value[++i];
        text.push_back(next == 'n' || next == 'N' ? ' ' : next);
    }
    return text;
}

// Blanks outside the quotes go, blanks inside them stay. The size check keeps a single quote
// character from counting as both the opening and the closing one.
std::string_view unquote(std::string_view text) {
    text = TrimBlanks(text);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        text = text.substr(1, text.size() - 2);
    }
    return text;
}

// One content line: the property's name (group taken off, upper case), its parameters and
// its value.
struct ContentLine {
    // Only the name is a copy, as it is changed to upper case; the other two fields point into the
    // line given to splitContentLine.
    std::string name;
    std::vector<std::string_view> parameters;
    std::string_view value;
};

bool splitContentLine(std::string_view line, ContentLine& content) {
    bool quoted = false;
    std::size_t colon = std::string_view::npos;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') {
            quoted = !quoted;
        } else if (line[i] == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon == std::string_view::npos) {
        return false;
    }
    std::vector<std::string_view> parts = splitOutsideQuotes(line.substr(0, colon), ';');
    std::string_view name = TrimBlanks(parts.front());
    if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos) {
        name.remove_prefix(dot + 1);
    }
    content.name = UpperAscii(name);
    content.parameters.assign(parts.begin() + 1, parts.end());
    content.value = line.substr(colon + 1);
    return true;
}

// Looks only at the part before the first colon, so the words inside a value don't count.
bool isQuotedPrintable(std::string_view line) {
    const std::size_t colon = line.find(':');
    return import_detail::containsIgnoringCase(line.substr(0, colon), "QUOTED-PRINTABLE");
}

// The value as UTF-8 text: transfer encodings (vCard 2.1's QUOTED-PRINTABLE and BASE64)
// undone, a CHARSET parameter applied, broken UTF-8 repaired.
std::string decodeValue(const ContentLine& content, bool structured) {
    // The order of the steps matters: the transfer encoding hides the bytes the charset applies
    // to, and escapes can be read only once the text is UTF-8.
    std::string_view charset;
    bool quotedPrintable = false;
    bool base64 = false;
    for (const std::string_view parameter : content.parameters) {
        const std::size_t equals = parameter.find('=');
        // A parameter without "=" serves as its own value, so `;QUOTED-PRINTABLE` works like
        // `;ENCODING=QUOTED-PRINTABLE`.
        const std::string_view key = TrimBlanks(parameter.substr(0, equals));
        const std::string_view value =
            equals == std::string_view::npos ? key : unquote(parameter.substr(equals + 1));
        if (equalsIgnoringCase(key, "CHARSET") && equals != std::string_view::npos) {
            charset = value;
        } else if (equalsIgnoringCase(value, "QUOTED-PRINTABLE")) {
            quotedPrintable = true;
        } else if (equalsIgnoringCase(value, "B") || equalsIgnoringCase(value, "BASE64")) {
            base64 = true;
        }
    }
    std::string bytes(content.value);
    if (quotedPrintable) {
        bytes = import_detail::decodeQuotedPrintable(bytes);
    } else if (base64) {
        // Base64 that cannot be decoded yields an empty value instead of ending the import.
        bytes = import_detail::decodeBase64(bytes).value_or(std::string());
    }
    if (!charset.empty()) {
        bytes = CharsetToUtf8(bytes, charset);
    } else if (!isValidUtf8(bytes)) {
        bytes = CharsetToUtf8(bytes, "UTF-8");
    }
    // A structured value keeps its escapes, because splitComponents needs them to tell a separator
    // from a literal ";".
    return structured ? bytes : unescapeText(bytes);
}

// The lines of the text with folded lines unfolded (a line starting with a blank or a
// tab continues the one before it, and so does the line after a quoted-printable line
// ending in a soft break "=").
std::vector<std::string> unfoldedLines(std::string_view text) {
    std::vector<std::string> lines;
    bool quotedPrintable = false;  // the current line's parameters ask for it
    bool softBreak = false;
    for (const std::string_view line : import_detail::splitLines(text)) {
        // Tested before the folding rule, because a blank at the start of such a line belongs to
        // the data and must stay. The "=" is dropped and the line joined: `Jo=` and `hn` give
        // `John`.
        if (!lines.empty() && softBreak) {
            lines.back().pop_back();
            lines.back().append(line);
        } else if (!lines.empty() && !line.empty() &&
                   (line.front() == ' ' || line.front() == '\t')) {
            lines.back().append(line.substr(1));
        } else {
            lines.emplace_back(line);
            quotedPrintable = isQuotedPrintable(line);
        }
        // Worked out anew for every physical line, so a value may run over several soft breaks.
        // Other properties may end in "=", as Base64 padding does, without drawing in the next
        // line.
        softBreak = quotedPrintable && !line.empty() && line.back() == '=';
    }
    return lines;
}

struct Card {
    std::string formattedName;
    std::string structuredName;
    std::vector<std::string> emails;
};

// The formatted name wins; the name built from N serves only when FN is missing or empty. The
// views in `emails` point into `card`, which outlives the call to addEntry.
void finishCard(ImportParseResult& result, const Card& card) {
    const std::string& name = card.formattedName.empty() ? card.structuredName : card.formattedName;
    std::vector<std::string_view> emails;
    for (const std::string& email : card.emails) {
        emails.push_back(TrimBlanks(email));
    }
    import_detail::addEntry(result, TrimBlanks(name), emails);
}

}  // namespace

ImportParseResult ParseVCardAddresses(std::string_view text) {
    ImportParseResult result;
    bool anyCard = false;
    int depth = 0;  // a card may hold another (an AGENT); only the outer one is read
    Card card;
    for (const std::string& line : unfoldedLines(text)) {
        ContentLine content;
        if (!splitContentLine(line, content)) {
            continue;
        }
        const std::string_view value = TrimBlanks(content.value);
        if (content.name == "BEGIN" && equalsIgnoringCase(value, "VCARD")) {
            // Only the step from depth 0 to 1 starts a fresh card; a nested BEGIN just raises the
            // depth, so the outer card's data survives.
            if (depth++ == 0) {
                card = Card{};
                anyCard = true;
            }
            continue;
        }
        if (content.name == "END" && equalsIgnoringCase(value, "VCARD")) {
            // An END without a BEGIN is ignored, which keeps the depth from going below zero.
            if (depth > 0 && --depth == 0) {
                finishCard(result, card);
            }
            continue;
        }
        if (depth != 1) {
            continue;
        }
        if (content.name == "FN") {
            card.formattedName = decodeValue(content, false);
        } else if (content.name == "N") {
            const std::string decoded = decodeValue(content, true);
            std::vector<std::string> parts;
            for (const std::string_view part : splitComponents(decoded)) {
                parts.push_back(unescapeText(part));
            }
            // N may carry fewer than three components; the missing ones become empty strings, so
            // the indexes below are in range. `Doe;John;Q` is passed on as John, Q, Doe.
            parts.resize(3);
            // Family; Given; Additional names.
            card.structuredName = import_detail::joinNames({parts[1], parts[2], parts[0]});
        } else if (content.name == "EMAIL") {
            card.emails.push_back(decodeValue(content, false));
        }
    }
    if (depth > 0) {
        finishCard(result, card);  // a file cut off inside its last card
    }
    // Set only when no card was opened at all. A card without usable data still counts as the
    // right format.
    if (!anyCard) {
        result.error = std::string(texts::msg::kImportNotInChosenFormat);
    }
    return result;
}

}  // namespace kestrova
