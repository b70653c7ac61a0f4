#pragma once

#include <optional>
#include <string_view>

#include "maintenance/import_table.h"

namespace kestrova {

// Every parser is a pure function of the source's text (UTF-8, already decoded):
// rows in source order, the good and rejected counters, and `error` when the text is not
// of the parser's kind at all. A row passes when its e-mail text holds an address
// ("[_a-zA-Z\d\-\.]+@[_a-zA-Z\d\-]+(\.[_a-zA-Z\d\-]+)*" matches somewhere in it).

// True when that expression matches somewhere in `text`.
bool ImportEMailPasses(std::string_view text);

// Addresses copied from Outlook / Outlook Express: blocks of name, label, address.
ImportParseResult ParseOutlookClipboard(std::string_view text);
// The LDIF-like clipboard text of The Bat! (needs the "$$$ LDIF Clipboard format $$$" marker).
ImportParseResult ParseTheBatClipboard(std::string_view text);
// Eudora's CSV export: the first two double-quoted fields of each line.
ImportParseResult ParseCsvAddresses(std::string_view text);

// Address books of Linux desktops, parsed into the same rows.
// vCard 3.0 / 4.0: several cards, folded lines, FN (else N) and one row per EMAIL.
ImportParseResult ParseVCardAddresses(std::string_view text);
// Thunderbird's address-book CSV export (header row; "First Name", "Last Name",
// "Display Name", "Primary Email", "Secondary Email"), quoted fields with commas.
ImportParseResult ParseThunderbirdCsv(std::string_view text);
// LDIF (Thunderbird's export and other directory dumps): cn and every mail of each entry,
// base64 values ("attr:: ...") decoded, continuation lines joined.
ImportParseResult ParseLdifAddresses(std::string_view text);
// Google Contacts CSV ("Name" or "First Name"/"Last Name", "E-mail N - Value" columns
// whose values may hold several addresses joined with " ::: ").
ImportParseResult ParseGoogleCsv(std::string_view text);

// The address-book files a user can pick besides the clipboard sources.
enum class AddressFileFormat { EudoraCsv, VCard, ThunderbirdCsv, Ldif, GoogleCsv };

// Which format a file's text is, by its content first (a vCard's BEGIN:VCARD, an LDIF's
// "dn:" lines, the header row of a Thunderbird or Google CSV) and its name's extension
// second; nullopt when neither tells.
std::optional<AddressFileFormat> DetectAddressFileFormat(std::string_view text,
                                                         std::string_view fileName);
ImportParseResult ParseAddressFile(AddressFileFormat format, std::string_view text);

}  // namespace kestrova
