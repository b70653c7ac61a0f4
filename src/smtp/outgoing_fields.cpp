/*
 * Edits a mail header in place: a key goes into the display name of one mailbox of an address
 * field, text is added to a field's phrase, and a mailer name is put in. For a key, findMailbox
 * picks one mailbox out of the field's value, shapeOf locates its quotes and "<", and the
 * rewritten mailbox replaces the old one. GetHeaderField gives positions counted from 1 with an
 * inclusive end, and start 0 for no field, so they are converted to 0-based offsets here. The
 * editing functions that return bool leave the header as it was when they return false.
 */
#include "smtp/outgoing_fields.h"

#include <cctype>
#include <cstring>
#include <optional>
#include <vector>

#include "headers/email_address.h"
#include "headers/encoded_word.h"
#include "headers/header_field.h"
#include "lists/key_syntax.h"

namespace kestrova {

namespace {

struct Span {
    std::size_t begin = 0;  // 0-based, within the text it was found in
    std::size_t end = 0;    // one past the last character
};

// The positions of the top-level structure of one mailbox: its first quote that opens a
// display name, the quote that closes it, and its "<".
struct MailboxShape {
    std::optional<std::size_t> openQuote;
    std::optional<std::size_t> closeQuote;
    std::optional<std::size_t> angle;
};

// Walks an address list and calls `onChar(i, topLevel)` for each character; quoted
// strings (with backslash escapes), comments (nested) and angle addresses are not
// top level.
template <typename OnChar>
void walkAddressList(std::string_view text, OnChar onChar) {
    bool inQuote = false;
    int commentDepth = 0;
    bool inAngle = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool topLevel = !inQuote && commentDepth == 0 && !inAngle;
        // Called before the state changes, so an opening quote, "(" or "<" still counts as top
        // level while the character that closes it does not.
        onChar(i, topLevel);
        if ((inQuote || commentDepth > 0) && c == '\\') {
            // The escaped character is never reported to `onChar`, so \" cannot end a quoted
            // string and \) cannot end a comment.
            ++i;
            continue;
        }
        if (inQuote) {
            inQuote = c != '"';
        } else if (commentDepth > 0) {
            commentDepth += c == '(' ? 1 : (c == ')' ? -1 : 0);
        } else if (inAngle) {
            inAngle = c != '>';
        } else if (c == '"') {
            inQuote = true;
        } else if (c == '(') {
            commentDepth = 1;
        } else if (c == '<') {
            inAngle = true;
        }
    }
}

// The mailboxes of an address list, cut at top-level commas and semicolons; blank
// pieces are left out.
std::vector<Span> splitMailboxes(std::string_view list) {
    std::vector<Span> spans;
    std::size_t begin = 0;
    auto close = [&](std::size_t end) {
        if (!TrimBlanks(list.substr(begin, end - begin)).empty()) {
            spans.push_back({begin, end});
        }
        begin = end + 1;
    };
    walkAddressList(list, [&](std::size_t i, bool topLevel) {
        if (topLevel && (list[i] == ',' || list[i] == ';')) {
            close(i);
        }
    });
    // The last mailbox has no separator after it, so the end of the list closes it.
    close(list.size());
    return spans;
}

MailboxShape shapeOf(std::string_view mailbox) {
    MailboxShape shape;
    bool quoteOpen = false;
    walkAddressList(mailbox, [&](std::size_t i, bool topLevel) {
        // Escaped characters are skipped by the walk, so a quote met inside the name ends it.
        if (quoteOpen && !shape.closeQuote && mailbox[i] == '"') {
            shape.closeQuote = i;
        }
        // The closing quote is not top level, so it had to be looked at before this return. Once
        // "<" is found, nothing later can become the opening quote.
        if (!topLevel || shape.angle) {
            return;
        }
        if (mailbox[i] == '"' && !shape.openQuote) {
            shape.openQuote = i;
            quoteOpen = true;
        } else if (mailbox[i] == '<') {
            shape.angle = i;
        }
    });
    return shape;
}

bool containsNoCase(std::string_view text, std::string_view part) {
    return UpperAscii(text).find(UpperAscii(part)) != std::string::npos;
}

bool holdsKey(std::string_view mailbox, std::string_view key) {
    if (containsNoCase(mailbox, key)) {
        return true;
    }
    // A key inside an encoded word does not show in the raw text, so the mailbox is also compared
    // in decoded form.
    return mailbox.find("=?") != std::string_view::npos &&
           containsNoCase(DecodeEncodedWords(mailbox).text, key);
}

// Bytes from 0x80 up pass, so UTF-8 text alone does not force quotes. The parameter is unsigned
// because std::isalnum must not be given a negative char.
bool isPhraseChar(unsigned char c) {
    return std::isalnum(c) || c >= 0x80 || c == ' ' || c == '.' ||
           std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr;
}

// `text` as it may stand inside a quoted string.
std::string quotedContent(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

// `text` as words of a display name: as it is when it holds only atoms, else quoted.
std::string phraseWords(std::string_view text) {
    for (char c : text) {
        if (!isPhraseChar(static_cast<unsigned char>(c))) {
            // A comma left bare would split the address list, so a key such as a,b goes in as
            // "a,b" with its quotes.
            return "\"" + quotedContent(text) + "\"";
        }
    }
    return std::string(text);
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    return UpperAscii(a) == UpperAscii(b);
}

}  // namespace

std::string MailboxAddress(std::string_view mailbox) {
    const MailboxShape shape = shapeOf(mailbox);
    if (shape.angle) {
        // Without a closing ">" everything after the "<" is taken as the inside.
        const std::size_t close = mailbox.find('>', *shape.angle);
        std::string_view inside = mailbox.substr(*shape.angle + 1, close == std::string_view::npos
                                                                       ? std::string_view::npos
                                                                       : close - *shape.angle - 1);
        std::string address = ExtractEmailAddress(inside);
        // When no address can be extracted, the trimmed text between the brackets is returned, so
        // the mailbox can still be matched by it.
        return address.empty() ? std::string(TrimBlanks(inside)) : address;
    }
    return ExtractEmailAddress(mailbox);
}

namespace {

// The mailbox of the field's value `value` whose address is `recipient`, or the first
// one when `recipient` is empty.
std::optional<Span> findMailbox(std::string_view value, std::string_view recipient) {
    for (const Span& span : splitMailboxes(value)) {
        const std::string_view mailbox = value.substr(span.begin, span.end - span.begin);
        // An empty `recipient` matches the first mailbox; otherwise the addresses are compared
        // without regard to ASCII case.
        if (recipient.empty() || equalsNoCase(MailboxAddress(mailbox), recipient)) {
            return span;
        }
    }
    return std::nullopt;
}

}  // namespace

bool AddressFieldHolds(std::string_view header, std::string_view fieldName,
                       std::string_view address) {
    const HeaderField field = GetHeaderField(header, fieldName);
    // The test for an empty `address` is needed because findMailbox would take it as a request for
    // the first mailbox.
    return field.start != 0 && !address.empty() &&
           findMailbox(header.substr(field.start - 1, field.end - field.start + 1), address);
}

// Puts `key`, followed by `suffix`, into the display name of the mailbox of `recipient`. False
// when the field, the key or the mailbox is missing, when the key is already there, or when the
// mailbox offers no place for it.
bool PutKeyIntoAddressField(std::string& header, std::string_view fieldName, std::string_view key,
                            std::string_view suffix, std::string_view recipient) {
    const HeaderField field = GetHeaderField(header, fieldName);
    if (field.start == 0 || key.empty()) {
        return false;
    }
    const std::size_t valueStart = field.start - 1;
    const std::string value = header.substr(valueStart, field.end - field.start + 1);
    const std::optional<Span> chosen = findMailbox(value, recipient);
    if (!chosen) {
        return false;
    }
    std::string mailbox = value.substr(chosen->begin, chosen->end - chosen->begin);
    // Keeps a second call with the same key from adding it twice.
    if (holdsKey(mailbox, key)) {
        return false;
    }
    const MailboxShape shape = shapeOf(mailbox);
    if (shape.openQuote && (!shape.angle || *shape.openQuote < *shape.angle)) {
        // With no closing quote the end of the name is unknown, so nothing is inserted.
        if (!shape.closeQuote) {
            return false;
        }
        mailbox.insert(*shape.closeQuote + 1, suffix);
        mailbox.insert(*shape.closeQuote, " " + quotedContent(key) + " ");
    } else if (shape.angle) {
        std::size_t at = *shape.angle;
        if (at > 0 && (mailbox[at - 1] == ' ' || mailbox[at - 1] == '\t')) {
            --at;
        }
        mailbox.insert(at, " " + phraseWords(key) + std::string(suffix) + " ");
    } else {
        const std::string address = ExtractEmailAddress(mailbox);
        const std::size_t at = address.empty() ? std::string::npos : mailbox.find(address);
        if (at == std::string::npos) {
            return false;
        }
        mailbox.replace(
            at, address.size(),
            "\"" + quotedContent(key) + "\"" + std::string(suffix) + " <" + address + ">");
    }
    // The span counts from the start of the value, hence the added valueStart. The old length is
    // used, as `mailbox` has grown by now.
    header.replace(valueStart + chosen->begin, chosen->end - chosen->begin, mailbox);
    return true;
}

bool AppendToHeaderField(std::string& header, std::string_view fieldName,
                         std::string_view addition) {
    const HeaderField field = GetHeaderField(header, fieldName);
    if (field.start == 0) {
        return false;
    }
    const std::size_t length = field.end - field.start + 1;
    const std::string value = header.substr(field.start - 1, length);
    std::string changed = AppendToPhrase(value, addition, "");
    // An unchanged value is reported as false, like a missing field.
    if (changed == value) {
        return false;
    }
    header.replace(field.start - 1, length, changed);
    return true;
}

// Puts `mailer` in front of the value of an existing X-Mailer field, or adds the field at the end.
// Empty lines do not stop the search, so `header` must not carry a message body.
void AddXMailer(std::string& header, std::string_view mailer) {
    if (header.empty()) {
        return;
    }
    static constexpr std::string_view kField = "X-MAILER:";
    std::size_t lineStart = 0;
    while (lineStart < header.size()) {
        // Compared only at the start of a line, so the same words within another field's value do
        // not match.
        if (header.size() - lineStart >= kField.size() &&
            equalsNoCase(std::string_view(header).substr(lineStart, kField.size()), kField)) {
            // The old value is kept after the new one: "X-Mailer: Foo" with Bar becomes "X-Mailer:
            // Bar  Foo".
            header.insert(lineStart + kField.size(), " " + std::string(mailer) + " ");
            return;
        }
        const std::size_t lineEnd = header.find_first_of("\r\n", lineStart);
        if (lineEnd == std::string::npos) {
            break;
        }
        lineStart = lineEnd + 1;
        // CR LF counts as one line end; a lone CR or a lone LF ends a line too.
        if (header[lineEnd] == '\r' && lineStart < header.size() && header[lineStart] == '\n') {
            ++lineStart;
        }
    }
    // The added line brings its CR LF in front and has none after it, which suits a header whose
    // last line is not ended.
    header += "\r\nX-Mailer: ";
    header += mailer;
}

}  // namespace kestrova
