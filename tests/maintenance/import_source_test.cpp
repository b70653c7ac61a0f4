/*
 * Checks the steps between a clipboard or file and the parsed addresses: decoding bytes to UTF-8,
 * refusing data that is not text, reading a file, and telling the user the outcome. ReadImportFile
 * hands the file's bytes to the decoder and returns either text or a reason in an ImportInput.
 * ImportAddresses takes that input, picks the parser by source, shows its message boxes and
 * returns the rows for the wizard. Text and read error can both be set, when a file was read only
 * in part, and then the boxes appear but no rows are returned.
 */
#include "maintenance/import_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/user_interface.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

// The order of the attempts matters, because a single-byte code page gives some text for almost
// any bytes. Were it tried before UTF-8, "Zoë" would come out garbled. The bytes CF E5 F2 F0 do
// reach the code page: CF opens a two-byte UTF-8 sequence, but E5 cannot continue it. An empty
// code page name means windows-1251.
TEST(ImportSourceTest, DecodesByByteOrderMarkThenUtf8ThenLegacyCodePage) {
    struct DecodeCase {
        const char* name;
        std::string bytes;
        std::string legacy;
        std::string text;
    };
    // The UTF-16 samples give their length, since a string built from the bare literal would end
    // at its first zero byte. The last sample shows that one stray control byte in a long text is
    // tolerated.
    const std::vector<DecodeCase> cases = {
        {"UTF-8 with a mark", "\xEF\xBB\xBFПётр,petr@example.ru", "windows-1251",
         "Пётр,petr@example.ru"},
        {"UTF-16LE with a mark",
         std::string("\xFF\xFE\x1F\x04\x35\x04\x42\x04\x40\x04\x0D\x00\x0A\x00", 14),
         "windows-1251", "Петр\r\n"},
        {"UTF-16BE with a mark", std::string("\xFE\xFF\x04\x1F\x00\x61", 6), "windows-1251", "Пa"},
        {"valid UTF-8 stays", "Zoë <zoe@example.com>", "windows-1251", "Zoë <zoe@example.com>"},
        {"windows-1251", "\"\xCF\xE5\xF2\xF0\",\"p@example.ru\"", "windows-1251",
         "\"Петр\",\"p@example.ru\""},
        {"KOI8-R when the setting says so", "\xF0\xC5\xD4\xD2", "KOI8-R", "Петр"},
        {"the legacy page defaults to windows-1251", "\xCF\xE5\xF2\xF0", "", "Петр"},
        {"tabs, form feeds and a stray control byte in a long text",
         "a\tb\fc\vd\x01" + std::string(200, 'x'), "windows-1251",
         "a\tb\fc\vd\x01" + std::string(200, 'x')},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const auto text = DecodeImportText(c.bytes, c.legacy, error);
        // Stops the test before the empty optional would be read below, and prints the decoder's
        // reason.
        ASSERT_TRUE(text.has_value()) << error;
        EXPECT_EQ(*text, c.text);
        EXPECT_EQ(error, "");
    }
}

// A single NUL is enough to refuse unmarked data, unlike the single 01 byte accepted in the test
// above. This also catches UTF-16 without a mark, whose Latin letters each carry a zero byte.
// Marked UTF-16 is judged by its decoded characters, so U+0001 to U+0003 are refused there too.
TEST(ImportSourceTest, RefusesBinaryAndOversizedText) {
    struct RefuseCase {
        const char* name;
        std::string bytes;
        std::string error;
    };
    const std::vector<RefuseCase> cases = {
        {"a NUL byte", std::string("John\0Smith", 10),
         "The data is not text, so it holds no addresses."},
        {"UTF-16 without a mark", std::string("J\0o\0h\0n\0", 8),
         "The data is not text, so it holds no addresses."},
        {"control bytes", "\x01\x02\x03\x04 PNG \x05\x06",
         "The data is not text, so it holds no addresses."},
        {"UTF-16LE that decodes to control characters",
         std::string("\xFF\xFE\x01\x00\x02\x00\x03\x00", 8),
         "The data is not text, so it holds no addresses."},
        {"one byte more than the limit", std::string(kMaxImportTextBytes + 1, 'a'),
         "The text is too large for an address book (more than 32 MB)."},
    };
    for (const RefuseCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(DecodeImportText(c.bytes, "windows-1251", error).has_value());
        EXPECT_EQ(error, c.error);
    }
}

// A failed read names the path and, on a second line, the system's reason. When the file opens but
// its content is refused, the decoder's message arrives unchanged, without the path.
TEST(ImportSourceTest, ReadsFilesAndSaysWhyOneCannotBeRead) {
    test::TempDataDir data;
    data.write("book.csv", "\"\xCF\xE5\xF2\xF0\",\"p@example.ru\"\r\n");
    const ImportInput read = ReadImportFile(data.path("book.csv"), "windows-1251");
    ASSERT_TRUE(read.text.has_value());
    EXPECT_EQ(*read.text, "\"Петр\",\"p@example.ru\"\r\n");
    EXPECT_EQ(read.readError, "");

    const ImportInput missing = ReadImportFile(data.path("missing.csv"), "windows-1251");
    EXPECT_FALSE(missing.text.has_value());
    EXPECT_EQ(missing.readError, "Can't read the file " + data.path("missing.csv").string() +
                                     "\r\nNo such file or directory");

    // Only the start of the message is compared, so the test does not depend on the reason given
    // for a folder.
    const ImportInput folder = ReadImportFile(data.root(), "windows-1251");
    EXPECT_FALSE(folder.text.has_value());
    EXPECT_NE(folder.readError.find("Can't read the file "), std::string::npos);

    // The length of 16 keeps the three zero bytes of the sample, which a plain literal would cut
    // off.
    data.write("picture.vcf", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
    const ImportInput binary = ReadImportFile(data.path("picture.vcf"), "windows-1251");
    EXPECT_FALSE(binary.text.has_value());
    EXPECT_EQ(binary.readError, "The data is not text, so it holds no addresses.");
}

TEST(ImportSourceTest, WizardTitles) {
    const std::vector<std::pair<ImportSource, std::string>> cases = {
        {ImportSource::Outlook, "Import addresses from Microsoft Outlook"},
        {ImportSource::TheBat, "Import addresses from The Bat!"},
        {ImportSource::EudoraCsv, "Import addresses from CSV (CSV file format)"},
        {ImportSource::VCard, "Import addresses from vCard (VCF file)"},
        {ImportSource::ThunderbirdCsv, "Import addresses from Thunderbird (CSV file)"},
        {ImportSource::Ldif, "Import addresses from LDIF (LDIF file)"},
        {ImportSource::GoogleCsv, "Import addresses from Google Contacts (CSV file)"},
    };
    for (const auto& [source, title] : cases) {
        SCOPED_TRACE(title);
        EXPECT_EQ(ImportWizardTitle(source), title);
    }
    // File formats and import sources are separate types, and this mapping joins them so that a
    // chosen file format leads to the matching title and parser.
    EXPECT_EQ(ImportSourceOf(AddressFileFormat::VCard), ImportSource::VCard);
    EXPECT_EQ(ImportSourceOf(AddressFileFormat::GoogleCsv), ImportSource::GoogleCsv);
}

// The cases fix which boxes appear and in what order. Input that cannot be parsed gives one error
// box and no result box. Parsed input gives the result box even with no good address, and a read
// error follows it.
TEST(ImportSourceTest, ImportAddressesShowsErrorsTheResultBoxAndAReadError) {
    using Box = std::tuple<MessageIcon, std::string, std::string>;
    const std::string result1And1 =
        "Import of addresses was finished.\r\nGood addresses were found: 1\r\n"
        "Addresses without E-Mails were found: 1";
    const std::string result0And1 =
        "Import of addresses was finished.\r\nGood addresses were found: 0\r\n"
        "Addresses without E-Mails were found: 1";
    // The input lists the text first and the read error second. The last member is the number of
    // rows returned, which can be below the good count in the box: the file read part way reports
    // 1 good address but returns 0 rows.
    struct ImportCase {
        const char* name;
        ImportSource source;
        ImportInput input;
        std::vector<Box> boxes;
        std::size_t rows;
    };
    // The first line gives the one good address, and the second, with a single quoted field, the
    // one rejected.
    const std::string csv = "\"John\",\"john@example.com\"\r\n\"Only Name\"\r\n";
    const std::vector<ImportCase> cases = {
        {"Outlook clipboard without text",
         ImportSource::Outlook,
         {std::nullopt, ""},
         {{MessageIcon::Error, "There is no text on the Clipboard", "Error"}},
         0},
        {"The Bat! clipboard of another kind",
         ImportSource::TheBat,
         {std::string("John <john@example.com>"), ""},
         {{MessageIcon::Error,
           "Unsupported format of data on the Clipboard!\r\nAre you sure that \"The Bat's\" "
           "addresses have been copied?",
           "Error"}},
         0},
        {"a clipboard error keeps its text",
         ImportSource::TheBat,
         {std::nullopt, "The data is not text, so it holds no addresses."},
         {{MessageIcon::Error, "The data is not text, so it holds no addresses.", "Error"}},
         0},
        {"good and rejected addresses",
         ImportSource::EudoraCsv,
         {csv, ""},
         {{MessageIcon::Information, result1And1, "Information"}},
         1},
        {"nothing good: only the result box",
         ImportSource::EudoraCsv,
         {std::string("\"Only Name\"\r\n"), ""},
         {{MessageIcon::Information, result0And1, "Information"}},
         0},
        {"a file read part way: the result box, then the read error, no wizard",
         ImportSource::EudoraCsv,
         {csv, "Can't read the file book.csv\r\nInput/output error"},
         {{MessageIcon::Information, result1And1, "Information"},
          {MessageIcon::Error, "Can't read the file book.csv\r\nInput/output error", "Error"}},
         0},
        {"a file not read at all",
         ImportSource::VCard,
         {std::nullopt, "Can't read the file a.vcf\r\nPermission denied"},
         {{MessageIcon::Error, "Can't read the file a.vcf\r\nPermission denied", "Error"}},
         0},
        {"a file of another format",
         ImportSource::Ldif,
         {std::string("\"John\",\"john@example.com\""), ""},
         {{MessageIcon::Error, "The file does not hold addresses in the chosen format.", "Error"}},
         0},
    };
    for (const ImportCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new interface for each case, so that boxes recorded for one case are not counted in
        // the next.
        ScriptedUserInterface ui;
        const std::vector<ImportAddressRow> rows = ImportAddresses(c.source, c.input, ui);
        EXPECT_EQ(rows.size(), c.rows);
        std::vector<Box> boxes;
        for (const auto& message : ui.messages()) {
            boxes.emplace_back(message.icon, message.text, message.caption);
        }
        EXPECT_EQ(boxes, c.boxes);
    }
}

}  // namespace
}  // namespace kestrova
