// The address-book import: the decoding of a file's or clipboard's bytes, the format
// detection and every parser, on the raw bytes and on their decoded text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "maintenance/import_parsers.h"
#include "maintenance/import_source.h"

namespace kestrova::fuzz {
namespace {

void checkResult(const ImportParseResult& result) {
    require(result.rows.size() == static_cast<std::size_t>(result.good),
            "every good address is one row");
    require(result.rejected >= 0, "the rejected count is a count");
}

ImportParseResult parseWith(unsigned parser, std::string_view text) {
    switch (parser % 7) {
        case 0:
            return ParseOutlookClipboard(text);
        case 1:
            return ParseTheBatClipboard(text);
        case 2:
            return ParseCsvAddresses(text);
        case 3:
            return ParseVCardAddresses(text);
        case 4:
            return ParseThunderbirdCsv(text);
        case 5:
            return ParseLdifAddresses(text);
        default:
            return ParseGoogleCsv(text);
    }
}

void fuzzImport(unsigned selector, std::string_view bytes) {
    std::string error;
    const std::optional<std::string> text = DecodeImportText(bytes, "windows-1251", error);
    if (text) {
        require(isValidUtf8(*text), "decoded import text is UTF-8");
    } else {
        require(!error.empty(), "refused import text says why");
    }
    // The raw bytes as well: the parsers must hold up against text no decoder saw.
    const std::string_view parsed =
        text && (selector & 0x80u) == 0 ? std::string_view(*text) : bytes;
    checkResult(parseWith(selector, parsed));
    static constexpr std::string_view kNames[] = {"book.vcf", "book.ldif", "book.csv", "book"};
    if (const auto format = DetectAddressFileFormat(parsed, kNames[(selector / 7) % 4])) {
        checkResult(ParseAddressFile(*format, parsed));
    }
}

}  // namespace
}  // namespace kestrova::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrova::fuzz;
    const FuzzInput input(data, size);
    fuzzImport(input.selector(), input.rest());
    return 0;
}
