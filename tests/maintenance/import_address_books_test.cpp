/*
 * Runs the address-book parsers over tables of sample inputs and compares the name and address
 * rows, the two counts and the presence of an error with what is expected. The tests for vCard,
 * Thunderbird CSV, LDIF and Google CSV hand their cases to one shared check, which takes the
 * parser as a function pointer. Larger samples are read from files stored beside this source, and
 * short edge cases are written inline. The last test covers the step before parsing, choosing a
 * format from text and file name, and then the call that parses by a given format.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "maintenance/import_parsers.h"

namespace kestrova {
namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

// The path is built from this source file's own location, so the working directory of the test run
// doesn't matter.
std::string fixture(const std::string& name) {
    const std::filesystem::path file =
        std::filesystem::path(__FILE__).parent_path() / "fixtures" / "import" / name;
    // Binary mode keeps CR LF pairs as they are stored; text mode would change them on Windows,
    // and the parsers would see other input.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // A file that can't be opened also ends up as empty text, so this check covers both cases and
    // prints the path. It is not fatal: the caller still gets the empty string.
    EXPECT_FALSE(text.str().empty()) << file;
    return text.str();
}

// Reduces a result to name and address pairs, keeping order and duplicates, so a case also fixes
// the order of the rows. The key fields of a row are not compared.
Rows rowsOf(const ImportParseResult& result) {
    Rows rows;
    for (const ImportAddressRow& row : result.rows) {
        rows.emplace_back(row.FriendName, row.FriendEMail);
    }
    return rows;
}

struct ParseCase {
    const char* name;
    std::string text;
    Rows rows;
    // Counts rows, not contacts: a person with two addresses gives two rows and adds two here.
    int good;
    // Counts entries that gave no row. In the vCard case without names, the bad address "nobody"
    // sits beside a good one and is not counted, while the card with only "not-an-address" counts
    // as 1.
    int rejected;
    bool error = false;
};

// The parser gets a view into the case's text, which stays alive for the whole call. The trace
// adds the case name to a failure, as the cases of a table share these lines.
void expectParse(const ParseCase& c, ImportParseResult (*parse)(std::string_view)) {
    SCOPED_TRACE(c.name);
    const ImportParseResult result = parse(c.text);
    EXPECT_EQ(rowsOf(result), c.rows);
    EXPECT_EQ(result.good, c.good);
    EXPECT_EQ(result.rejected, c.rejected);
    // Only the presence of an error is checked, so its wording can change freely; the text is
    // printed when the check fails.
    EXPECT_EQ(result.error.empty(), !c.error) << result.error;
}

TEST(ImportAddressBooksTest, VCard) {
    // Two values are worth tracing. A fold drops both the line break and the one tab after it, so
    // "Zoë" and "Saldana" join without a space. For the windows-1251 name, quoted-printable is
    // undone first, giving the bytes CF E5 F2 F0, and these are then converted to "Петр".
    const std::vector<ParseCase> cases = {
        {"GNOME, 4.0 and 2.1 cards",
         fixture("contacts.vcf"),
         {{"Пётр Иванов", "petr@example.ru"},
          {"Пётр Иванов", "p.ivanov@work.example"},
          {"Anna-Lena Müller, Dr.", "anna-lena.mueller@firma.example.de"},
          {"John Q. Smith", "john.smith@example.org"},
          {"Ольга Петрова", "olga@example.net"}},
         5,
         1},
        {"LF line ends, lower-case names, a tab folds",
         "begin:vcard\nversion:3.0\nfn:Zoë\n\tSaldana\nemail:zoe@example.com\nend:vcard\n",
         {{"ZoëSaldana", "zoe@example.com"}},
         1,
         0},
        {"no name: the address names the row; an invalid address is no address",
         "BEGIN:VCARD\r\nEMAIL:nobody\r\nEMAIL:mail@example.com\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nFN:Only Bad\r\nEMAIL:not-an-address\r\nEND:VCARD\r\n",
         {{"mail@example.com", "mail@example.com"}},
         1,
         1},
        {"a charset parameter converts the name",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=windows-1251;ENCODING=QUOTED-PRINTABLE:"
         "=CF=E5=F2=F0\r\nEMAIL;PREF;INTERNET:petr@example.ru\r\nEND:VCARD\r\n",
         {{"Петр", "petr@example.ru"}},
         1,
         0},
        {"a card inside a card is not read on its own",
         "BEGIN:VCARD\r\nFN:Boss\r\nAGENT:\r\nBEGIN:VCARD\r\nFN:Secretary\r\n"
         "EMAIL:sec@example.com\r\nEND:VCARD\r\nEMAIL:boss@example.com\r\nEND:VCARD\r\n",
         {{"Boss", "boss@example.com"}},
         1,
         0},
        {"a file cut off inside its last card",
         "BEGIN:VCARD\r\nFN:Cut\r\nEMAIL:cut@example.com\r\n",
         {{"Cut", "cut@example.com"}},
         1,
         0},
        {"not a vCard", "Name,E-mail\r\nJohn,john@example.com\r\n", {}, 0, 0, true},
    };
    // The checks inside are not fatal, so one failing case doesn't hide the results of those after
    // it.
    for (const ParseCase& c : cases) {
        expectParse(c, &ParseVCardAddresses);
    }
}

TEST(ImportAddressBooksTest, ThunderbirdCsv) {
    // The name falls back in steps: with no display name, "Jürgen" and "Groß" are joined, and with
    // those empty too the nickname is used. Under a translated header the columns are taken by
    // position. A lone data line without a header is an error, not a row.
    const std::vector<ParseCase> cases = {
        {"export with quoted commas and a note over two lines",
         fixture("thunderbird.csv"),
         {{"John Smith", "john@example.com"},
          {"Doe, Jane", "jane.doe@example.org"},
          {"Doe, Jane", "jd@home.example"},
          {"Søren Kierkegaard", "soren@example.dk"}},
         4,
         1},
        {"a translated header row uses Thunderbird's column order",
         "Vorname,Nachname,Anzeigename,Spitzname,Primäre E-Mail-Adresse,Sekundäre E-Mail-Adresse,"
         "Notizen\nJürgen,Groß,,,juergen@example.de,,\n",
         {{"Jürgen Groß", "juergen@example.de"}},
         1,
         0},
        {"semicolons between the fields",
         "First Name;Last Name;Display Name;Nickname;Primary Email;Secondary Email\r\n"
         ";;;Nicky;nick@example.com;\r\n",
         {{"Nicky", "nick@example.com"}},
         1,
         0},
        {"not a Thunderbird export", "\"John\",\"john@example.com\"\r\n", {}, 0, 0, true},
        {"empty", "", {}, 0, 0, true},
    };
    for (const ParseCase& c : cases) {
        expectParse(c, &ParseThunderbirdCsv);
    }
}

TEST(ImportAddressBooksTest, Ldif) {
    // Covers what ends an entry and what names it. A new "dn:" starts the next entry even without
    // an empty line, and an option such as ";type=work" doesn't hide the mail attribute. When
    // "!!!" fails to decode, the entry has no name left, so its address takes that place, but the
    // entry is kept.
    const std::vector<ParseCase> cases = {
        {"Thunderbird export: base64 values, continuation lines, comments, a list",
         fixture("thunderbird.ldif"),
         {{"John Smith", "john@example.com"},
          {"John Smith", "john.smith@home.example"},
          {"Ömer Güler", "oemer@example.de"},
          {"Long Name Person", "long@example.com"}},
         4,
         1},
        {"displayName, then given name and surname, name the entry",
         "version: 1\n\ndn: uid=1\ndisplayName: Display\nmail: d@example.com\n\n"
         "dn: uid=2\ngivenName: Given\nsn: Sur\nmail;type=work: g@example.com\n",
         {{"Display", "d@example.com"}, {"Given Sur", "g@example.com"}},
         2,
         0},
        {"entries not parted by an empty line",
         "dn: cn=A\ncn: A\nmail: a@example.com\ndn: cn=B\ncn: B\nmail: b@example.com\n",
         {{"A", "a@example.com"}, {"B", "b@example.com"}},
         2,
         0},
        {"broken base64 gives no value",
         "dn: cn=X\ncn:: !!!\nmail: x@example.com\n",
         {{"x@example.com", "x@example.com"}},
         1,
         0},
        {"no entries", "version: 1\n# nothing here\n", {}, 0, 0, true},
    };
    for (const ParseCase& c : cases) {
        expectParse(c, &ParseLdifAddresses);
    }
}

TEST(ImportAddressBooksTest, GoogleCsv) {
    // In the newer layout the address comes from the Value column, not from the Label beside it,
    // which holds "* Home". An empty middle name leaves a single space in "Мария Иванова". Without
    // an address column the whole file is an error, and John's row is not counted as rejected.
    const std::vector<ParseCase> cases = {
        {"older export: Name, Given Name / Family Name, several addresses in a cell",
         fixture("google.csv"),
         {{"José Álvarez", "jose@example.es"},
          {"José Álvarez", "jose.alvarez@example.com"},
          {"José Álvarez", "jalvarez@work.example"},
          {"Li Wei", "li.wei@example.cn"}},
         4,
         1},
        {"newer export: First Name / Middle Name / Last Name and labels",
         "First Name,Middle Name,Last Name,Phonetic First Name,Nickname,E-mail 1 - Label,"
         "E-mail 1 - Value,Phone 1 - Label,Phone 1 - Value\r\n"
         "Мария,,Иванова,,,* Home,maria@example.ru,Mobile,+7 900\r\n"
         ",,,,Ники,,nicky@example.com,,\r\n",
         {{"Мария Иванова", "maria@example.ru"}, {"Ники", "nicky@example.com"}},
         2,
         0},
        {"no address columns", "Name,Phone 1 - Value\r\nJohn,123\r\n", {}, 0, 0, true},
    };
    for (const ParseCase& c : cases) {
        expectParse(c, &ParseGoogleCsv);
    }
}

TEST(ImportAddressBooksTest, DetectsTheFormatByContentThenByName) {
    struct DetectCase {
        const char* name;
        std::string text;
        std::string fileName;
        // Empty when neither the text nor the file name settles the format.
        std::optional<AddressFileFormat> format;
    };
    // Where both give a hint, the text wins: LDIF in a .csv is still LDIF. The name decides when
    // the text is empty or has no telling header, as with the Eudora sample, the same line that
    // the Thunderbird parser refuses above.
    const std::vector<DetectCase> cases = {
        {"vCard in a .txt", fixture("contacts.vcf"), "export.txt", AddressFileFormat::VCard},
        {"LDIF in a .csv", fixture("thunderbird.ldif"), "book.csv", AddressFileFormat::Ldif},
        {"Thunderbird CSV", fixture("thunderbird.csv"), "book.csv",
         AddressFileFormat::ThunderbirdCsv},
        {"Google CSV", fixture("google.csv"), "contacts.csv", AddressFileFormat::GoogleCsv},
        {"Eudora CSV by its name", "\"John\",\"john@example.com\"\r\n", "Eudora.CSV",
         AddressFileFormat::EudoraCsv},
        {"empty .vcf", "", "empty.vcf", AddressFileFormat::VCard},
        {"empty .ldi", "", "x.ldi", AddressFileFormat::Ldif},
        {"unknown", "hello\r\n", "notes.txt", std::nullopt},
    };
    for (const DetectCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DetectAddressFileFormat(c.text, c.fileName), c.format);
    }
    // Gives the same count as the direct LDIF test on this fixture, so the call by format reaches
    // that parser.
    EXPECT_EQ(ParseAddressFile(AddressFileFormat::Ldif, fixture("thunderbird.ldif")).good, 4);
    // The text has no line end, and its last line must still count.
    EXPECT_EQ(ParseAddressFile(AddressFileFormat::EudoraCsv, "\"A\",\"a@example.com\"").good, 1);
}

}  // namespace
}  // namespace kestrova
