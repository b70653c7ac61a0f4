#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "maintenance/import_parsers.h"
#include "maintenance/import_table.h"

namespace kestrova {

class UserInterface;

// The sources of the import page's "Import" buttons.
enum class ImportSource {
    Outlook,  // clipboard
    TheBat,   // clipboard
    EudoraCsv,
    VCard,
    ThunderbirdCsv,
    Ldif,
    GoogleCsv,
};

// Texts larger than this are refused: no address book comes near it, and a parse of a
// runaway clipboard would keep the window busy for minutes.
inline constexpr std::size_t kMaxImportTextBytes = 32u * 1024u * 1024u;

// What an "Import" button read from its source. `text` is UTF-8; nullopt when the
// clipboard held no text. `readError` is set when a file could not be read to its end
// (`text` then holds what was read before) or could not be read at all (`text` nullopt).
struct ImportInput {
    std::optional<std::string> text;
    std::string readError;
};

// Turns the bytes of a file or clipboard into UTF-8: a UTF-8 or UTF-16 (LE/BE) byte order
// mark decides; otherwise text that is valid UTF-8 stays, and anything else is read in
// `legacyCodePage`. Text larger than kMaxImportTextBytes or holding binary data (NUL and
// other control bytes) is refused: nullopt with `error` set to the message to show.
std::optional<std::string> DecodeImportText(std::string_view bytes, std::string_view legacyCodePage,
                                            std::string& error);

// Reads a whole address-book file and decodes it as above.
ImportInput ReadImportFile(const std::filesystem::path& file, std::string_view legacyCodePage);

// The wizard's title for a source ("Import addresses from Microsoft Outlook", ...).
std::string ImportWizardTitle(ImportSource source);
// The source that parses a file of `format`.
ImportSource ImportSourceOf(AddressFileFormat format);

// An "Import" button after its source was read: runs the source's parser, shows the
// clipboard / format errors, the result box and a read error as documented, and answers
// the rows the wizard opens with (empty: no wizard).
std::vector<ImportAddressRow> ImportAddresses(ImportSource source, const ImportInput& input,
                                              UserInterface& ui);

}  // namespace kestrova
