#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "headers/text_util.h"
#include "maintenance/import_table.h"

// Text helpers shared by the address-book parsers; no other folder includes this file.
namespace kestrova::import_detail {

// The lines of `text`, split at LF with a CR before it dropped; a last line without a
// line end counts too.
std::vector<std::string_view> splitLines(std::string_view text);

// Appends a row (name and e-mail cut to the table's 50 characters) and counts it good.
void addRow(ImportParseResult& result, std::string_view name, std::string_view email);

// One entry of an address book: a row for each of its addresses that passes the e-mail
// test (named by the address itself when the entry has no name), or one rejected entry
// when none does.
void addEntry(ImportParseResult& result, std::string_view name,
              const std::vector<std::string_view>& emails);

using detail::equalsIgnoringCase;
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix);
bool containsIgnoringCase(std::string_view text, std::string_view part);
using detail::lowerAscii;

// Lenient base64 (blanks and line ends skipped, padding optional).
using detail::decodeBase64;
// Quoted-printable: "=XX" gives that byte, "=" at a line end joins the lines.
std::string decodeQuotedPrintable(std::string_view text);

// The records of a delimiter-separated text: fields may be double-quoted ("" inside a
// quoted field is one quote) and then hold delimiters and line ends. Records whose
// fields are all blank are dropped.
std::vector<std::vector<std::string>> parseDelimitedRecords(std::string_view text, char delimiter);
// The delimiter of a CSV export judged by its first line: comma, semicolon or tab,
// whichever occurs most often outside quotes (comma when none does).
char guessDelimiter(std::string_view text);

// A header row's column named `name` (letter case aside), or -1.
int findColumn(const std::vector<std::string>& header, std::string_view name);
// The trimmed field `column` of `record`, "" when the column is missing.
std::string_view fieldAt(const std::vector<std::string>& record, int column);

// True for a Google Contacts column of addresses ("E-mail 1 - Value", ...).
bool isGoogleEmailColumn(std::string_view name);

// The non-empty texts joined by single blanks.
std::string joinNames(std::initializer_list<std::string_view> parts);

}  // namespace kestrova::import_detail
