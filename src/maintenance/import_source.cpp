/*
 * Takes an import from raw bytes to address rows. ReadImportFile loads a file and has
 * DecodeImportText turn its bytes into UTF-8; ImportAddresses then picks the parser for the
 * source, tells the user the outcome and returns the rows. ImportInput links the two steps: it can
 * hold a text, a read error, or both when a file could be read only in part. An empty result means
 * there is nothing to import, and the reason, if there is one to show, has already been shown.
 */
#include "maintenance/import_source.h"
#include "platform/file_descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/texts.h"
#include "headers/code_page.h"
#include "platform/file_io.h"
#include "platform/user_interface.h"

namespace kestrova {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";
// Used when the caller names no code page.
constexpr std::string_view kDefaultLegacyCodePage = "windows-1251";
constexpr std::size_t kReadChunk = 64 * 1024;

bool startsWith(std::string_view text, std::string_view prefix) {
    // A text shorter than the prefix gives a shorter substr and so compares unequal.
    return text.substr(0, prefix.size()) == prefix;
}

// Text holds no NUL, and control characters other than tab, line ends, form feed and
// vertical tab (which word processors put into copied text) stay rare: at most one byte
// in a hundred.
bool looksBinary(std::string_view text) {
    std::size_t controls = 0;
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test for
        // control characters below.
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0) {
            return true;
        }
        if ((byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' && byte != '\f' &&
             byte != '\v') ||
            byte == 0x7F) {
            ++controls;
        }
    }
    // In 200 bytes two control characters still pass (200 > 200 is false) and three do not (300 >
    // 200). An empty text is not binary.
    return controls * 100 > text.size();
}

// The error number comes in as an argument, so nothing called in here can change it the way it
// could change errno.
std::string cantRead(const std::filesystem::path& file, int error) {
    std::string text(texts::msg::kImportCantReadFile);
    text += file.string();
    text += texts::msg::kImportLineBreak;
    text += std::strerror(error);
    return text;
}

ImportParseResult parseSource(ImportSource source, std::string_view text) {
    switch (source) {
        case ImportSource::Outlook:
            return ParseOutlookClipboard(text);
        case ImportSource::TheBat:
            return ParseTheBatClipboard(text);
        case ImportSource::EudoraCsv:
            return ParseCsvAddresses(text);
        case ImportSource::VCard:
            return ParseVCardAddresses(text);
        case ImportSource::ThunderbirdCsv:
            return ParseThunderbirdCsv(text);
        case ImportSource::Ldif:
            return ParseLdifAddresses(text);
        case ImportSource::GoogleCsv:
            return ParseGoogleCsv(text);
    }
    return {};
}

}  // namespace

std::optional<std::string> DecodeImportText(std::string_view bytes, std::string_view legacyCodePage,
                                            std::string& error) {
    if (bytes.size() > kMaxImportTextBytes) {
        error = std::string(texts::msg::kImportTextTooLarge);
        return std::nullopt;
    }
    std::string text;
    // The byte order marks are tested before looksBinary, since UTF-16 holds a NUL byte in each
    // ASCII character and would be refused as binary.
    if (startsWith(bytes, kUtf8Bom)) {
        text = CharsetToUtf8(bytes.substr(kUtf8Bom.size()), "UTF-8");
    } else if (startsWith(bytes, kUtf16LeBom)) {
        text = CharsetToUtf8(bytes.substr(kUtf16LeBom.size()), "UTF-16LE");
    } else if (startsWith(bytes, kUtf16BeBom)) {
        text = CharsetToUtf8(bytes.substr(kUtf16BeBom.size()), "UTF-16BE");
    } else if (looksBinary(bytes)) {
        error = std::string(texts::msg::kImportNotText);
        return std::nullopt;
    } else if (isValidUtf8(bytes)) {
        text = std::string(bytes);
    } else {
        text =
            CharsetToUtf8(bytes, legacyCodePage.empty() ? kDefaultLegacyCodePage : legacyCodePage);
    }
    // The branches with a byte order mark skipped the first test, so the decoded text is tested
    // here.
    if (looksBinary(text)) {
        error = std::string(texts::msg::kImportNotText);
        return std::nullopt;
    }
    return text;
}

ImportInput ReadImportFile(const std::filesystem::path& file, std::string_view legacyCodePage) {
    ImportInput input;
    const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        input.readError = cantRead(file, errno);
        return input;
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        input.readError = cantRead(file, errno);
        return input;
    }
    // On Linux a directory can be opened for reading and fails only at the read, so it is refused
    // here with the matching error text.
    if (S_ISDIR(status.st_mode)) {
        input.readError = cantRead(file, EISDIR);
        return input;
    }
    std::string bytes;
    std::string chunk(kReadChunk, '\0');
    while (true) {
        const ssize_t got = ::read(fd.get(), chunk.data(), chunk.size());
        // A signal interrupted the read before any data came; it is simply repeated.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // The loop is left without returning, so that what was read so far can still be parsed.
        if (got < 0) {
            input.readError = cantRead(file, errno);
            break;
        }
        if (got == 0) {
            break;
        }
        bytes.append(chunk.data(), static_cast<std::size_t>(got));
        // Checked after each chunk, so a huge file is given up at most one chunk (65536 bytes)
        // past the limit and is not loaded whole.
        if (bytes.size() > kMaxImportTextBytes) {
            input.readError = std::string(texts::msg::kImportTextTooLarge);
            return input;
        }
    }
    if (!input.readError.empty()) {
        // Only whole lines of a file read part way are parsed.
        const std::size_t lastLineEnd = bytes.rfind('\n');
        // "a\nb\nc" keeps "a\nb\n". With no line end at all nothing is left, and the read error
        // stands alone.
        bytes.resize(lastLineEnd == std::string::npos ? 0 : lastLineEnd + 1);
        if (bytes.empty()) {
            return input;
        }
    }
    std::string error;
    input.text = DecodeImportText(bytes, legacyCodePage, error);
    // A decoding error replaces an earlier read error. On success the read error stays beside the
    // text, and ImportAddresses relies on that.
    if (!input.text) {
        input.readError = error;
    }
    return input;
}

std::string ImportWizardTitle(ImportSource source) {
    switch (source) {
        case ImportSource::Outlook:
            return std::string(texts::caption::kImportFromOutlook);
        case ImportSource::TheBat:
            return std::string(texts::caption::kImportFromTheBat);
        case ImportSource::EudoraCsv:
            return std::string(texts::caption::kImportFromCsv);
        case ImportSource::VCard:
            return std::string(texts::caption::kImportFromVCard);
        case ImportSource::ThunderbirdCsv:
            return std::string(texts::caption::kImportFromThunderbird);
        case ImportSource::Ldif:
            return std::string(texts::caption::kImportFromLdif);
        case ImportSource::GoogleCsv:
            return std::string(texts::caption::kImportFromGoogle);
    }
    return {};
}

ImportSource ImportSourceOf(AddressFileFormat format) {
    switch (format) {
        case AddressFileFormat::EudoraCsv:
            return ImportSource::EudoraCsv;
        case AddressFileFormat::VCard:
            return ImportSource::VCard;
        case AddressFileFormat::ThunderbirdCsv:
            return ImportSource::ThunderbirdCsv;
        case AddressFileFormat::Ldif:
            return ImportSource::Ldif;
        case AddressFileFormat::GoogleCsv:
            return ImportSource::GoogleCsv;
    }
    // Reached only by a value outside the enum.
    return ImportSource::EudoraCsv;
}

std::vector<ImportAddressRow> ImportAddresses(ImportSource source, const ImportInput& input,
                                              UserInterface& ui) {
    const std::string errorCaption(texts::caption::kError);
    // No text and no read error means an empty clipboard for the two clipboard sources. For a file
    // source it ends without a message.
    if (!input.text) {
        if (!input.readError.empty()) {
            ui.showMessage(MessageIcon::Error, input.readError, errorCaption);
        } else if (source == ImportSource::Outlook || source == ImportSource::TheBat) {
            ui.showMessage(MessageIcon::Error, std::string(texts::msg::kNoTextOnClipboard),
                           errorCaption);
        }
        return {};
    }
    ImportParseResult result = parseSource(source, *input.text);
    // A text of the wrong kind gets its error in place of the counts.
    if (!result.error.empty()) {
        ui.showMessage(MessageIcon::Error, result.error, errorCaption);
        return {};
    }
    ui.showMessage(MessageIcon::Information, ImportResultText(result.good, result.rejected),
                   std::string(texts::caption::kInformation));
    // A file read only in part shows the counts of its whole lines first, then the read error, and
    // its rows are not handed on.
    if (!input.readError.empty()) {
        ui.showMessage(MessageIcon::Error, input.readError, errorCaption);
        return {};
    }
    if (result.good == 0) {
        return {};
    }
    // A member of a local object is not moved implicitly on return, so without std::move the rows
    // would be copied.
    return std::move(result.rows);
}

}  // namespace kestrova
