/*
 * Decides which parser an address file needs and runs the one chosen. Detection goes through the
 * content first and turns to the file name only when the content gives no answer, so a vCard saved
 * as .csv is still read as a vCard. Nothing is kept between the two public calls; the caller
 * passes the detected format back in.
 */
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lists/key_syntax.h"
#include "maintenance/import_detail.h"
#include "maintenance/import_parsers.h"

namespace kestrova {
namespace {

std::optional<AddressFileFormat> formatByContent(std::string_view text) {
    bool firstLine = true;
    for (const std::string_view rawLine : import_detail::splitLines(text)) {
        const std::string_view line = TrimBlanks(rawLine);
        if (line.empty()) {
            continue;
        }
        if (import_detail::equalsIgnoringCase(line, "BEGIN:VCARD")) {
            return AddressFileFormat::VCard;
        }
        if (import_detail::startsWithIgnoringCase(line, "dn:")) {
            return AddressFileFormat::Ldif;
        }
        // Only the first non-blank line can be a CSV header, while the vCard and LDIF marks are
        // looked for in every line until some test succeeds.
        if (firstLine) {
            firstLine = false;
            const auto records =
                import_detail::parseDelimitedRecords(line, import_detail::guessDelimiter(line));
            // The line went through the parsers' own splitter, so quoted column names and all
            // three delimiters are recognised here too.
            if (!records.empty()) {
                if (import_detail::findColumn(records.front(), "Primary Email") >= 0) {
                    return AddressFileFormat::ThunderbirdCsv;
                }
                for (const std::string& column : records.front()) {
                    if (import_detail::isGoogleEmailColumn(column)) {
                        return AddressFileFormat::GoogleCsv;
                    }
                }
            }
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<AddressFileFormat> DetectAddressFileFormat(std::string_view text,
                                                         std::string_view fileName) {
    if (const auto format = formatByContent(text)) {
        return format;
    }
    // Lower case makes "BOOK.VCF" match; extension() keeps the dot, hence the dots below.
    const std::string extension =
        import_detail::lowerAscii(std::filesystem::path(fileName).extension().string());
    if (extension == ".vcf" || extension == ".vcard") {
        return AddressFileFormat::VCard;
    }
    if (extension == ".ldif" || extension == ".ldi") {
        return AddressFileFormat::Ldif;
    }
    if (extension == ".csv") {
        return AddressFileFormat::EudoraCsv;
    }
    return std::nullopt;
}

ImportParseResult ParseAddressFile(AddressFileFormat format, std::string_view text) {
    switch (format) {
        case AddressFileFormat::EudoraCsv:
            return ParseCsvAddresses(text);
        case AddressFileFormat::VCard:
            return ParseVCardAddresses(text);
        case AddressFileFormat::ThunderbirdCsv:
            return ParseThunderbirdCsv(text);
        case AddressFileFormat::Ldif:
            return ParseLdifAddresses(text);
        case AddressFileFormat::GoogleCsv:
            return ParseGoogleCsv(text);
    }
    // Reached only by a value outside the enum: no rows and no error text.
    return {};
}

}  // namespace kestrova
