/*
 * Checks the parsers that turn clipboard text from two mail programs, or the text of a quoted CSV
 * file, into address rows, and the e-mail test that decides whether a piece of text holds an
 * address. Each table entry pairs an input text with the rows, the two counts and the error text
 * it must give. One helper runs a parser through a function pointer and compares all of these, so
 * a new case needs only a table entry. The error text is for input refused as a whole, while an
 * entry without a usable address only raises the rejected count.
 */
#include "maintenance/import_parsers.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kestrova {
namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

// In each case here good equals the number of rows, and rejected counts entries that were
// recognised but gave no row. An entry that is not recognised at all changes neither count.
struct ParseCase {
    const char* name;
    std::string text;
    Rows rows;  // name, e-mail
    int good;
    int rejected;
    std::string error;
};

// Keeps the parser's row order, so a parser that found the right addresses in another order would
// fail the comparison.
Rows rowsOf(const ImportParseResult& result) {
    Rows rows;
    for (const ImportAddressRow& row : result.rows) {
        rows.emplace_back(row.FriendName, row.FriendEMail);
    }
    return rows;
}

void expectParse(const ParseCase& c, ImportParseResult (*parse)(std::string_view)) {
    SCOPED_TRACE(c.name);
    const ImportParseResult result = parse(c.text);
    EXPECT_EQ(rowsOf(result), c.rows);
    EXPECT_EQ(result.good, c.good);
    EXPECT_EQ(result.rejected, c.rejected);
    EXPECT_EQ(result.error, c.error);
    // The imported texts carry no keys, so every row must come out with these placeholder values,
    // whichever parser made it.
    for (const ImportAddressRow& row : result.rows) {
        EXPECT_EQ(row.FriendKey, "0nokey");
        EXPECT_EQ(row.FriendKeyFor, "Leave without key");
    }
}

// The pattern may match anywhere in the text, so "Name <a@b>" passes. What counts is the character
// on each side of an @: "a+b@c" passes on its b, while "+@example.com" and "john@.com" fail. A
// failed @ does not end the search: "first@ x.y@ok" passes on its second one.
TEST(ImportEMailTest, MatchesWhereThePatternWould) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"john@example.com", true},
        {"Name <a@b>", true},
        {"x.@-", true},
        {"a+b@c", true},
        {"_@_", true},
        {"@example.com", false},
        {"john@", false},
        {"john@.com", false},
        {"+@example.com", false},
        {"john @example.com", false},
        {"иван@пример.рф", false},
        {"", false},
        {"first@ @second", false},
        {"first@ x.y@ok", true},
    };
    for (const auto& [text, passes] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ImportEMailPasses(text), passes);
    }
}

// An entry is a name line, a label line and an address line, and reading resumes only after the
// next empty line. That is why Eve, who follows Dave without one, is lost and not counted.
// "(none)" under a label counts as rejected, while Frank's block ends too early to count at all.
// The name limit is in characters, not bytes: the 50 characters kept of the long name take 96
// bytes in UTF-8.
TEST(ImportParsersTest, OutlookClipboard) {
    const std::vector<ParseCase> cases = {
        {"English and Russian labels",
         "John Smith\r\nE-mail Address:\r\njohn@example.com\r\n\r\nИван Петров\r\n"
         "Адреса электронной почты\r\nivan@example.ru\r\n",
         {{"John Smith", "john@example.com"}, {"Иван Петров", "ivan@example.ru"}},
         2,
         0,
         ""},
        {"label without an address counts one address without e-mail",
         "Jane Doe\r\nE-mail Address\r\n(none)\r\n\r\nBob\r\nE-mail Address\r\nbob@example.com",
         {{"Bob", "bob@example.com"}},
         1,
         1,
         ""},
        {"a block without the label is skipped to the next empty line",
         "Acme Corp\r\nBusiness Phone\r\n+1 555 0100\r\nE-mail Address\r\nfake@example.com\r\n"
         "\r\nBob\r\nE-mail Address\r\nbob@example.com\r\n",
         {{"Bob", "bob@example.com"}},
         1,
         1,
         ""},
        {"the address line is taken whole after trimming; LF line ends",
         "  Carol  \n\tE-mail Address: \n  Carol <carol@example.com>  \n",
         {{"Carol", "Carol <carol@example.com>"}},
         1,
         0,
         ""},
        {"the rest of a block after its first line is skipped",
         "Dave\r\nE-mail Address\r\ndave@example.com\r\nE-mail Address 2\r\nd2@example.com\r\n"
         "Eve\r\nE-mail Address\r\neve@example.com\r\n",
         {{"Dave", "dave@example.com"}},
         1,
         0,
         ""},
        {"a block that starts two lines before the end is not read",
         "Frank\r\nE-mail Address\r\n",
         {},
         0,
         0,
         ""},
        {"names longer than the table's field are cut to 50 characters",
         "Анна-Мария Александровна Константинопольская-Кржижановская\r\nE-mail Address\r\n"
         "anna@example.ru",
         {{"Анна-Мария Александровна Константинопольская-Кржиж", "anna@example.ru"}},
         1,
         0,
         ""},
        {"empty clipboard", "", {}, 0, 0, "There is no text on the Clipboard"},
    };
    for (const ParseCase& c : cases) {
        expectParse(c, &ParseOutlookClipboard);
    }
}

// A good entry makes the parser jump over two lines, normally its cn and mail lines, so of the dn
// lines A, B, C and D only A and D are read. A rejected entry causes no jump, which is why three
// bad dn lines in a row give a count of 3. Only the address loses its backslashes; the name
// O\'Brien keeps its own.
TEST(ImportParsersTest, TheBatClipboard) {
    // The marker must be there for the text to be accepted. Without it even a well-formed dn line
    // gives the format error and both counts stay 0.
    const std::string marker = "$$$ LDIF Clipboard format $$$\r\n";
    const std::vector<ParseCase> cases = {
        {"two entries",
         marker + "dn: cn=John Smith,mail=john@example.com\r\ncn: John Smith\r\n"
                  "mail: john@example.com\r\n"
                  "dn: cn= Мария Иванова ,mail=maria@example.ru\r\ncn: Мария Иванова\r\n"
                  "mail: maria@example.ru\r\n",
         {{"John Smith", "john@example.com"}, {"Мария Иванова", "maria@example.ru"}},
         2,
         0,
         ""},
        {"backslashes are removed and the address extracted",
         marker + "dn: cn=O\\'Brien,mail= Sean <o\\.brien@example.ie> \r\n",
         {{"O\\'Brien", "o.brien@example.ie"}},
         1,
         0,
         ""},
        {"the two lines after a good entry are skipped",
         marker + "dn: cn=A,mail=a@example.com\r\ndn: cn=B,mail=b@example.com\r\n"
                  "dn: cn=C,mail=c@example.com\r\ndn: cn=D,mail=d@example.com\r\n",
         {{"A", "a@example.com"}, {"D", "d@example.com"}},
         2,
         0,
         ""},
        {"marker but no dn lines", marker + "cn: John\r\nmail: john@example.com\r\n", {}, 0, 0, ""},
        {"entries without mail= or without a comma are rejected",
         marker + "dn: cn=No Mail,o=Example\r\ndn: cn=No Comma mail=x@example.com\r\n"
                  "dn: cn=Bad,mail=not an address\r\n",
         {},
         0,
         3,
         ""},
        {"an empty name is not an entry", marker + "dn: cn=,mail=x@example.com\r\n", {}, 0, 0, ""},
        {"text of another kind",
         "dn: cn=John,mail=john@example.com\r\n",
         {},
         0,
         0,
         "Unsupported format of data on the Clipboard!\r\nAre you sure that \"The Bat's\" "
         "addresses have been copied?"},
        {"empty clipboard", "", {}, 0, 0, "There is no text on the Clipboard"},
    };
    for (const ParseCase& c : cases) {
        expectParse(c, &ParseTheBatClipboard);
    }
}

// Only the second quoted field is tried as the address, so an address in a third field does not
// save the line. Blank lines count as nothing, but a line without quotes counts as rejected.
TEST(ImportParsersTest, EudoraCsv) {
    const std::vector<ParseCase> cases = {
        {"name and address per line",
         "\"John Smith\",\"john@example.com\"\r\n\"Анна Петрова\",\"anna@example.ru\"",
         {{"John Smith", "john@example.com"}, {"Анна Петрова", "anna@example.ru"}},
         2,
         0,
         ""},
        {"a comma inside the quoted name",
         "\"Smith, John\",\"js@example.com\"\n",
         {{"Smith, John", "js@example.com"}},
         1,
         0,
         ""},
        {"a line with one quoted field is rejected", "\"Only Name\"\r\n", {}, 0, 1, ""},
        {"a second field without an address is rejected",
         "\"Nick\",\"Nick Name\",\"nick@example.com\"\r\n",
         {},
         0,
         1,
         ""},
        {"blank lines are not entries", "\r\n   \r\n\t\r\n", {}, 0, 0, ""},
        {"an empty first field takes the quote after it (the pattern is lazy, not empty)",
         "\"\",\"x@example.com\"\r\n",
         {},
         0,
         1,
         ""},
        {"unquoted lines have no fields", "John,john@example.com\r\n", {}, 0, 1, ""},
    };
    for (const ParseCase& c : cases) {
        expectParse(c, &ParseCsvAddresses);
    }
}

}  // namespace
}  // namespace kestrova
