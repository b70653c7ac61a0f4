/*
 * Turns a downloaded mail into a MimeMessage: decoded From, To and Subject values, a text page, an
 * HTML page and a list of attachment names. ParseMimeMessage first undoes the dot-stuffing, splits
 * header from body and reads the declared charset, which becomes the fallback for raw 8-bit header
 * text. MessageWalker then recurses through the multipart tree; a text leaf has its transfer
 * encoding, charset and line ends undone in that order before it is stored. Entities and parts are
 * views into the one unstuffed string, so that string has to outlive the walk.
 */
#include "headers/mime_message.h"
#include "platform/utf8.h"

#include <map>
#include <vector>

#include "headers/code_page.h"
#include "headers/encoded_word.h"
#include "headers/header_field.h"
#include "headers/text_util.h"

namespace kestrova {
namespace {

constexpr std::string_view kCrLf = "\r\n";
// RFC 2231 continuations beyond this section number are dropped.
constexpr int kMaxParameterSection = 999;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool allBlank(std::string_view text) {
    for (char c : text) {
        if (!isBlank(c)) {
            return false;
        }
    }
    return true;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool isValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = detail::utf8SequenceLength(text, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

// Undoes the dot-stuffing and stops at the terminating "." line; every line ends in CR LF.
std::string unstuff(std::string_view downloaded) {
    std::string text;
    text.reserve(downloaded.size());
    std::size_t pos = 0;
    while (pos < downloaded.size()) {
        std::size_t end = downloaded.find('\n', pos);
        const std::size_t next = end == std::string_view::npos ? downloaded.size() : end + 1;
        if (end == std::string_view::npos) {
            end = downloaded.size();
        }
        std::string_view line = downloaded.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line == ".") {
            break;
        }
        // The end test above has to come first: a text line "." arrives as ".." and, once
        // stripped, would look like the terminator.
        if (!line.empty() && line.front() == '.') {
            line.remove_prefix(1);
        }
        text += line;
        text += kCrLf;
        pos = next;
    }
    return text;
}

// Both members are views into the text given to splitEntity and are valid only as long as that
// text is.
struct Entity {
    std::string_view header;  // with the CR LF of its last line
    std::string_view body;
};

// A text that opens with CR LF has an empty header, and one without an empty line is all header.
// In "A: b\r\n\r\nhi" the blank line is found at 4, so the header is the first 6 characters and
// the body starts at 8.
Entity splitEntity(std::string_view text) {
    if (startsWith(text, kCrLf)) {
        return {text.substr(0, 0), text.substr(2)};
    }
    const std::size_t blank = text.find("\r\n\r\n");
    if (blank == std::string_view::npos) {
        return {text, {}};
    }
    return {text.substr(0, blank + 2), text.substr(blank + 4)};
}

// Raw text outside encoded words: kept when it is UTF-8, otherwise read in the
// message's own charset when it names one.
std::string rawToUtf8(std::string_view text, std::string_view fallbackCharset) {
    if (isValidUtf8(text)) {
        return std::string(text);
    }
    return fallbackCharset.empty() ? detail::repairUtf8(text)
                                   : CharsetToUtf8(text, fallbackCharset);
}

// Decodes the encoded words of a header text. Blanks between two adjacent words are
// dropped and the bytes of adjacent words in one charset are joined before conversion,
// so a character split over two words comes out whole.
std::string decodeWords(std::string_view text, std::string_view fallbackCharset) {
    std::string out;
    std::string pending;
    std::string pendingCharset;
    auto flush = [&] {
        if (!pending.empty()) {
            out += CharsetToUtf8(pending, pendingCharset);
            pending.clear();
        }
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        const EncodedWordMatch match = FindEncodedWord(text, pos + 1);
        if (!match.found()) {
            break;
        }
        const std::size_t start = match.start - 1;
        const std::string_view between = text.substr(pos, start - pos);
        DecodedWord word = DecodeEncodedWord(match.word);
        // A word that decodes to nothing is kept as written, along with the text before it.
        // Flushing first keeps the output in order, and with pending empty the blanks after this
        // word are kept too.
        if (word.bytes.empty()) {
            flush();
            out += rawToUtf8(text.substr(pos, match.end - pos), fallbackCharset);
        } else if (!pending.empty() && allBlank(between) &&
                   detail::equalsIgnoringCase(word.charset, pendingCharset)) {
            // In "=?utf-8?Q?=C3?= =?UTF-8?Q?=A9?=" the bytes C3 and A9 meet here and are later
            // converted as one character; neither is valid UTF-8 alone.
            pending += word.bytes;
        } else {
            // This must be read before flush() empties pending. It covers adjacent words in
            // different charsets, which are converted separately but still lose the blanks between
            // them.
            const bool joined = !pending.empty() && allBlank(between);
            flush();
            if (!joined) {
                out += rawToUtf8(between, fallbackCharset);
            }
            pending = std::move(word.bytes);
            pendingCharset = std::move(word.charset);
        }
        pos = match.end;
    }
    flush();
    if (pos < text.size()) {
        out += rawToUtf8(text.substr(pos), fallbackCharset);
    }
    return out;
}

// A header value as shown: line ends removed, tabs as blanks, trimmed.
std::string shownValue(std::string_view header, std::string_view fieldName,
                       std::string_view fallbackCharset) {
    // Decoding comes before the clean-up, so line ends and tabs that were hidden inside encoded
    // words are removed or replaced as well, and the shown value stays on one line.
    const std::string decoded =
        decodeWords(GetHeaderField(header, fieldName).value, fallbackCharset);
    std::string shown;
    shown.reserve(decoded.size());
    for (char c : decoded) {
        if (c == '\t') {
            shown += ' ';
        } else if (c != '\r' && c != '\n') {
            shown += c;
        }
    }
    return std::string(detail::trimAscii(shown));
}

std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The second digit is looked up only when the first is valid, which also means that i + 2
        // is in range. A "%" without two hex digits is copied as it stands.
        const int high = text[i] == '%' && i + 2 < text.size() ? hexDigitValue(text[i + 1]) : -1;
        const int low = high >= 0 ? hexDigitValue(text[i + 2]) : -1;
        if (low >= 0) {
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A structured field such as Content-Type: its lower-cased value before the first ";"
// and its parameters (lower-cased names, values decoded to UTF-8).
struct StructuredField {
    std::string value;
    std::map<std::string, std::string> parameters;

    // Names are stored in lower case, so ask in lower case. An absent parameter and an empty one
    // both give "".
    std::string parameter(const std::string& name) const {
        const auto found = parameters.find(name);
        return found == parameters.end() ? std::string() : found->second;
    }
};

struct RawParameter {
    std::string name;
    std::string value;
};

// Walks the text once with i: skip separators, read a name up to "=", then a quoted or plain value
// up to the next ";". Parameters keep their order and duplicates; the caller decides which one
// counts.
std::vector<RawParameter> splitParameters(std::string_view text) {
    std::vector<RawParameter> parameters;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (isBlank(text[i]) || text[i] == ';')) {
            ++i;
        }
        const std::size_t nameStart = i;
        while (i < text.size() && text[i] != '=' && text[i] != ';') {
            ++i;
        }
        if (i >= text.size() || text[i] == ';') {
            continue;  // a piece without "=" is skipped
        }
        RawParameter parameter{
            detail::lowerAscii(detail::trimAscii(text.substr(nameStart, i - nameStart))), {}};
        ++i;
        while (i < text.size() && isBlank(text[i])) {
            ++i;
        }
        if (i < text.size() && text[i] == '"') {
            // Inside quotes a ";" belongs to the value and a backslash makes the next character
            // literal, so "a\"b;c" in quotes gives a"b;c. A quote that is never closed runs to the
            // end of the text.
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\' && i + 1 < text.size()) {
                    ++i;
                }
                parameter.value += text[i];
            }
            // Whatever stands between the closing quote and the next ";" is ignored.
            while (i < text.size() && text[i] != ';') {
                ++i;
            }
        } else {
            const std::size_t valueStart = i;
            while (i < text.size() && text[i] != ';') {
                ++i;
            }
            parameter.value =
                std::string(detail::trimAscii(text.substr(valueStart, i - valueStart)));
        }
        if (!parameter.name.empty()) {
            parameters.push_back(std::move(parameter));
        }
    }
    return parameters;
}

// Parameters in the forms name=value, name*=charset'lang'%XX and the numbered sections
// name*0, name*1*, ... (RFC 2231); the extended form wins over the plain one.
StructuredField parseStructuredField(std::string_view raw, std::string_view fallbackCharset) {
    std::string unfolded;
    unfolded.reserve(raw.size());
    for (char c : raw) {
        if (c != '\r' && c != '\n') {
            unfolded += c;
        }
    }
    StructuredField field;
    const std::size_t semicolon = unfolded.find(';');
    field.value =
        detail::lowerAscii(detail::trimAscii(std::string_view(unfolded).substr(0, semicolon)));
    if (semicolon == std::string::npos) {
        return field;
    }
    struct Section {
        std::string value;
        bool encoded = false;
    };
    // Keyed by base name, then by section number: the inner map sorts numerically, so sections may
    // arrive in any order and 10 follows 9 rather than 1.
    std::map<std::string, std::map<int, Section>> extended;
    for (RawParameter& parameter :
         splitParameters(std::string_view(unfolded).substr(semicolon + 1))) {
        const std::size_t star = parameter.name.find('*');
        if (star == std::string::npos) {
            // The first of several plain parameters with the same name wins. Encoded words are
            // decoded here too, for senders that use them in parameter values.
            field.parameters.try_emplace(parameter.name,
                                         decodeWords(parameter.value, fallbackCharset));
            continue;
        }
        const std::string base = parameter.name.substr(0, star);
        std::string_view rest = std::string_view(parameter.name).substr(star + 1);
        // Splits the name at its first "*": "name*" is section 0 and encoded, "name*1" is section
        // 1 and literal, "name*1*" is section 1 and encoded.
        const bool encoded = rest.empty() || rest.back() == '*';
        if (!rest.empty() && rest.back() == '*') {
            rest.remove_suffix(1);
        }
        int section = 0;
        if (!rest.empty()) {
            // At most three digits reach std::stoi, so it can neither throw nor overflow. A
            // parameter with any other suffix is dropped.
            if (rest.size() > 3 || rest.find_first_not_of("0123456789") != std::string_view::npos) {
                continue;
            }
            section = std::stoi(std::string(rest));
        }
        if (section <= kMaxParameterSection) {
            extended[base].try_emplace(section, Section{std::move(parameter.value), encoded});
        }
    }
    for (const auto& [base, sections] : extended) {
        std::string bytes;
        std::string charset;
        bool first = true;
        for (const auto& [number, section] : sections) {
            std::string_view value = section.value;
            // Only the first section can name the charset. For utf-8'en'%C3%A9 the quotes are at 5
            // and 8, so the charset is "utf-8" and "%C3%A9" remains to be decoded. Without two
            // quotes the whole value is taken as text.
            if (first && section.encoded) {
                // charset'language'text
                const std::size_t quote = value.find('\'');
                const std::size_t second =
                    quote == std::string_view::npos ? quote : value.find('\'', quote + 1);
                if (second != std::string_view::npos) {
                    charset = std::string(value.substr(0, quote));
                    value.remove_prefix(second + 1);
                }
            }
            bytes += section.encoded ? percentDecode(value) : std::string(value);
            first = false;
        }
        // The sections' bytes are converted together, so a character split over two of them
        // survives. Plain assignment replaces a value stored by the loop above, which is how the
        // extended form wins.
        field.parameters[base] =
            charset.empty() ? rawToUtf8(bytes, fallbackCharset) : CharsetToUtf8(bytes, charset);
    }
    return field;
}

// Lenient base64: characters outside the alphabet are skipped, "=" ends the data.
std::string decodeBase64Body(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    // bits collects six bits per character and count tells how many are not yet written; older
    // bits shifted out at the top no longer matter. For "TWE=" the values 19, 22 and 4 give "M"
    // after 12 bits and "a" after 6 more, and the 2 bits left over are dropped.
    unsigned int bits = 0;
    int count = 0;
    for (char c : text) {
        int value = -1;
        if (c >= 'A' && c <= 'Z') {
            value = c - 'A';
        } else if (c >= 'a' && c <= 'z') {
            value = c - 'a' + 26;
        } else if (c >= '0' && c <= '9') {
            value = c - '0' + 52;
        } else if (c == '+') {
            value = 62;
        } else if (c == '/') {
            value = 63;
        } else if (c == '=') {
            break;
        }
        if (value < 0) {
            continue;
        }
        bits = (bits << 6) | static_cast<unsigned int>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

// Quoted-printable: "=" at a line end joins the lines, "=XX" gives that byte, a "="
// followed by anything else stays as it is.
std::string decodeQuotedPrintable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '=') {
            out += text[i];
            continue;
        }
        // Each branch skips only the characters after the "=", since the loop's own ++i steps over
        // the "=" itself.
        if (startsWith(text.substr(i + 1), kCrLf)) {
            i += 2;
        } else if (i + 1 < text.size() && text[i + 1] == '\n') {
            i += 1;
        } else if (i + 2 < text.size() && hexDigitValue(text[i + 1]) >= 0 &&
                   hexDigitValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2]));
            i += 2;
        } else {
            out += '=';
        }
    }
    return out;
}

// Any other encoding name, or none, leaves the body unchanged.
std::string decodeTransfer(std::string_view body, std::string_view encoding) {
    const std::string name = detail::lowerAscii(detail::trimAscii(encoding));
    if (name == "base64") {
        return decodeBase64Body(body);
    }
    if (name == "quoted-printable") {
        return decodeQuotedPrintable(body);
    }
    return std::string(body);
}

// CR LF and lone CR become LF.
std::string toDisplay(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            out += text[i];
        }
    }
    return out;
}

// Control characters of a file name are shown as blanks.
std::string shownName(std::string_view name) {
    std::string out(detail::trimAscii(name));
    for (char& c : out) {
        // The cast matters where char is signed: bytes from 0x80 up would be negative there and
        // UTF-8 letters would turn into blanks.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = ' ';
        }
    }
    return out;
}

// The parts of a multipart body between its delimiter lines; preamble and epilogue
// are left out, an unclosed last part runs to the end.
std::vector<std::string_view> splitParts(std::string_view body, std::string_view boundary) {
    const std::string delimiter = "--" + std::string(boundary);
    std::vector<std::string_view> parts;
    std::size_t partStart = std::string_view::npos;
    std::size_t pos = 0;
    while (pos < body.size()) {
        std::size_t end = body.find(kCrLf, pos);
        if (end == std::string_view::npos) {
            end = body.size();
        }
        const std::string_view line = body.substr(pos, end - pos);
        const std::size_t next = std::min(end + 2, body.size());
        if (startsWith(line, delimiter)) {
            std::string_view rest = line.substr(delimiter.size());
            const bool closing = startsWith(rest, "--");
            if (closing) {
                rest.remove_prefix(2);
            }
            // Only blanks may follow the boundary, so with boundary "b" a line "--bc" stays part
            // of the content.
            if (allBlank(rest)) {
                if (partStart != std::string_view::npos) {
                    // The CR LF before a delimiter belongs to the delimiter, not to the part. In
                    // "--b\r\nhi\r\n--b--" the part starts at 5 and the closing line at 9, so it
                    // ends at 7 and holds "hi". Two delimiter lines in a row leave nothing to cut
                    // and give an empty part.
                    const std::size_t partEnd = pos >= partStart + 2 ? pos - 2 : partStart;
                    parts.push_back(body.substr(partStart, partEnd - partStart));
                }
                if (closing) {
                    return parts;
                }
                partStart = next;
            }
        }
        pos = next;
    }
    if (partStart != std::string_view::npos && partStart < body.size()) {
        parts.push_back(body.substr(partStart));
    }
    return parts;
}

// The first "<html>", "<head>" or "<body" in any case; npos when there is none.
std::size_t htmlStart(std::string_view text) {
    const std::string upper = detail::upperAscii(text);
    std::size_t first = std::string::npos;
    // "<BODY" has no ">" so that a tag with attributes matches. npos is the largest value, so
    // min() passes over tokens that are not found. The result is applied to the original text,
    // which relies on upper-casing to keep positions.
    for (std::string_view token : {"<HTML>", "<HEAD>", "<BODY"}) {
        first = std::min(first, upper.find(token));
    }
    return first;
}

// Fills one MimeMessage during a depth-first walk. The leaf count and m_plainSeen are shared by
// the whole recursion, so use a new walker for each message.
class MessageWalker {
  public:
    explicit MessageWalker(MimeMessage& message, std::string fallbackCharset)
        : m_message(message), m_fallbackCharset(std::move(fallbackCharset)) {}

    void entity(const Entity& entity, std::size_t depth) {
        const StructuredField type = parseStructuredField(
            GetHeaderField(entity.header, "CONTENT-TYPE:").value, m_fallbackCharset);
        const std::string mediaType = type.value.empty() ? "text/plain" : type.value;
        const std::string boundary = type.parameter("boundary");
        // A multipart type without a boundary cannot be split and is handled as a leaf below. One
        // nested at the depth limit is dropped with everything in it, which bounds the recursion.
        if (startsWith(mediaType, "multipart/") && !boundary.empty()) {
            if (depth >= kMimeMaxDepth) {
                return;
            }
            for (std::string_view part : splitParts(entity.body, boundary)) {
                // Checked before each part, so the limit holds across all nesting levels.
                // Multipart containers are not counted, only leaves.
                if (m_leaves >= kMimeMaxParts) {
                    return;
                }
                this->entity(splitEntity(part), depth + 1);
            }
            return;
        }
        ++m_leaves;
        const StructuredField disposition = parseStructuredField(
            GetHeaderField(entity.header, "CONTENT-DISPOSITION:").value, m_fallbackCharset);
        std::string name = disposition.parameter("filename");
        if (name.empty()) {
            name = type.parameter("name");
        }
        // A name is enough to make even a text part an attachment. One without a name adds nothing
        // to the list, but its content is kept off the pages as well.
        if (disposition.value == "attachment" || !name.empty() || !startsWith(mediaType, "text/")) {
            name = shownName(name);
            if (!name.empty()) {
                m_message.attachments += ' ';
                m_message.attachments += name;
            }
            return;
        }
        // The order matters: line ends can be hidden by the transfer encoding, and in a charset
        // such as UTF-16 replacing CR and LF bytes before conversion would damage the text.
        const std::string content = toDisplay(CharsetToUtf8(
            decodeTransfer(entity.body,
                           GetHeaderField(entity.header, "CONTENT-TRANSFER-ENCODING:").value),
            detail::trimAscii(type.parameter("charset"))));
        if (depth == 0) {
            // Without parts: the HTML page shows the body from its first HTML tag on.
            m_message.text = content;
            const std::size_t start = htmlStart(content);
            if (start != std::string::npos) {
                m_message.html = content.substr(start);
                m_message.htmlActive = true;
            }
        } else if (mediaType.find("text/html") != std::string::npos) {
            // Both pages are plain text, so HTML source takes the Text page (and the first
            // place) only while no readable text part has been seen.
            m_message.html = content;
            // Makes the order of the alternatives irrelevant: with one HTML and one plain part,
            // the plain one ends up in text and htmlActive is false whichever comes first. Among
            // several plain parts the last one stays.
            if (!m_plainSeen) {
                m_message.text = content;
                m_message.htmlActive = true;
            }
        } else {
            m_message.text = content;
            m_message.htmlActive = false;
            m_plainSeen = true;
        }
    }

  private:
    MimeMessage& m_message;
    std::string m_fallbackCharset;
    std::size_t m_leaves = 0;
    bool m_plainSeen = false;  // a text part other than HTML
};

}  // namespace

MimeMessage ParseMimeMessage(std::string_view downloaded) {
    // Owns the characters that message and the walker's views point into; the result holds strings
    // of its own.
    const std::string text = unstuff(downloaded);
    const Entity message = splitEntity(text);
    // Raw 8-bit header text is read in the charset the message declares for its body.
    const std::string charset(detail::trimAscii(
        parseStructuredField(GetHeaderField(message.header, "CONTENT-TYPE:").value, {})
            .parameter("charset")));
    MimeMessage result;
    result.from = shownValue(message.header, "FROM:", charset);
    result.to = shownValue(message.header, "TO:", charset);
    result.subject = shownValue(message.header, "SUBJECT:", charset);
    MessageWalker(result, charset).entity(message, 0);
    return result;
}

}  // namespace kestrova
