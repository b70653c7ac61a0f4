/*
 * Splits address-book text into lines, records and fields and collects the resulting rows for the
 * parsers. The delimiter guess feeds the record splitter; findColumn turns a header name into an
 * index, and fieldAt accepts that index even when it is -1, so callers need no check of their own
 * for a missing column. addEntry tests the addresses and passes the good ones to addRow. The
 * string_view results point into the caller's text or record, which must outlive them.
 */
#include "maintenance/import_detail.h"
#include "platform/utf8.h"

#include <array>
#include <cctype>
#include <cstdint>

#include "lists/key_syntax.h"
#include "lists/keys_known_welcome_files.h"
#include "maintenance/import_parsers.h"

namespace kestrova::import_detail {
namespace {

constexpr std::size_t kRowFieldCharacters = 50;

// An empty line reaches this test as a record with one empty field and is dropped through it.
bool allBlank(const std::vector<std::string>& record) {
    for (const std::string& field : record) {
        if (!TrimBlanks(field).empty()) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // Without an LF `end` is npos, and substr takes the whole rest as the last line.
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        // A text that ends with LF leaves nothing over here: "a\r\nb\n" gives "a" and "b", with no
        // empty third line.
        text.remove_prefix(end + 1);
    }
    return lines;
}

void addRow(ImportParseResult& result, std::string_view name, std::string_view email) {
    ImportAddressRow row;
    row.FriendName = CutCharacters(name, kRowFieldCharacters);
    row.FriendEMail = CutCharacters(email, kRowFieldCharacters);
    result.rows.push_back(std::move(row));
    ++result.good;
}

void addEntry(ImportParseResult& result, std::string_view name,
              const std::vector<std::string_view>& emails) {
    bool any = false;
    for (const std::string_view email : emails) {
        if (ImportEMailPasses(email)) {
            addRow(result, name.empty() ? email : name, email);
            any = true;
        }
    }
    // The good counter counts rows, the rejected counter entries. Two passing addresses add 2 to
    // good; one passing and one failing add 1 and reject nothing; an entry without addresses is
    // rejected once.
    if (!any) {
        ++result.rejected;
    }
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool containsIgnoringCase(std::string_view text, std::string_view part) {
    return lowerAscii(text).find(lowerAscii(part)) != std::string::npos;
}

std::string decodeQuotedPrintable(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '=') {
            bytes.push_back(c);
            continue;
        }
        // Both hex digits must be there: "=41" gives 4 * 16 + 1 = 65, the letter "A".
        if (i + 2 < text.size() && hexDigitValue(text[i + 1]) >= 0 &&
            hexDigitValue(text[i + 2]) >= 0) {
            bytes.push_back(
                static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2])));
            i += 2;
        } else if (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n')) {
            // A soft line break.
            ++i;
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else if (i + 1 == text.size()) {
            // A soft break whose line end was already taken off.
        } else {
            // A "=" that starts neither an escape nor a soft break is kept, so "=zz" comes out
            // unchanged.
            bytes.push_back(c);
        }
    }
    return bytes;
}

std::vector<std::vector<std::string>> parseDelimitedRecords(std::string_view text, char delimiter) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    // `quoted` holds between an opening and a closing quote. `fieldStarted` is set by the first
    // non-blank character, so a quote opens a quoted field after leading blanks but is plain text
    // in the middle of a field.
    bool quoted = false;
    bool fieldStarted = false;
    auto endField = [&] {
        record.push_back(std::move(field));
        // A moved-from string has no specified content, so it is cleared before the next field
        // uses it. The same goes for `record` in endRecord.
        field.clear();
        fieldStarted = false;
    };
    auto endRecord = [&] {
        endField();
        if (!allBlank(record)) {
            records.push_back(std::move(record));
        }
        record.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                // A doubled quote stands for one: "a""b" gives a"b, and the field stays open.
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field.push_back('"');
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field.push_back(c);
            }
            continue;
        }
        if (c == '"' && !fieldStarted) {
            quoted = true;
            fieldStarted = true;
        } else if (c == delimiter) {
            endField();
        } else if (c == '\n') {
            endRecord();
        } else if (c == '\r') {
            // The CR of a CR LF pair is skipped because the LF ends the record; a CR on its own
            // ends it here.
            if (i + 1 >= text.size() || text[i + 1] != '\n') {
                endRecord();
            }
        } else {
            field.push_back(c);
            if (c != ' ' && c != '\t') {
                fieldStarted = true;
            }
        }
    }
    // The last record may lack a line end. A quote that was not closed also ends here, with the
    // rest of the text in its field.
    if (!field.empty() || !record.empty()) {
        endRecord();
    }
    return records;
}

char guessDelimiter(std::string_view text) {
    constexpr std::array<char, 3> kCandidates = {',', ';', '\t'};
    std::array<int, 3> counts{};
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') {
            // A doubled quote inside a quoted field flips this twice and so leaves it as it was.
            quoted = !quoted;
        } else if (!quoted && (c == '\n' || c == '\r')) {
            break;
        } else if (!quoted) {
            for (std::size_t i = 0; i < kCandidates.size(); ++i) {
                if (c == kCandidates[i]) {
                    ++counts[i];
                }
            }
        }
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < kCandidates.size(); ++i) {
        // The strict comparison lets the earlier candidate win a tie: comma, then semicolon, then
        // tab. "a;b;c,d" counts 1, 2 and 0 and gives the semicolon.
        if (counts[i] > counts[best]) {
            best = i;
        }
    }
    return kCandidates[best];
}

int findColumn(const std::vector<std::string>& header, std::string_view name) {
    for (std::size_t i = 0; i < header.size(); ++i) {
        // With two columns of the same name the first one is taken.
        if (equalsIgnoringCase(TrimBlanks(header[i]), name)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::string_view fieldAt(const std::vector<std::string>& record, int column) {
    if (column < 0 || static_cast<std::size_t>(column) >= record.size()) {
        return {};
    }
    return TrimBlanks(record[static_cast<std::size_t>(column)]);
}

bool isGoogleEmailColumn(std::string_view name) {
    name = TrimBlanks(name);
    constexpr std::string_view kStart = "E-mail ";
    constexpr std::string_view kEnd = " - Value";
    // The size test keeps the subtraction below from wrapping around for short names. "E-mail 1 -
    // Type" has the right start but fails on its end.
    return startsWithIgnoringCase(name, kStart) && name.size() > kEnd.size() &&
           equalsIgnoringCase(name.substr(name.size() - kEnd.size()), kEnd);
}

std::string joinNames(std::initializer_list<std::string_view> parts) {
    std::string joined;
    for (const std::string_view part : parts) {
        const std::string_view trimmed = TrimBlanks(part);
        if (trimmed.empty()) {
            continue;
        }
        // The blank goes in only once something was added, so empty parts leave no double or
        // leading blanks.
        if (!joined.empty()) {
            joined.push_back(' ');
        }
        joined.append(trimmed);
    }
    return joined;
}

}  // namespace kestrova::import_detail
