/*
 * Converts text between character sets in two ways. ConvertCodePage works byte by byte through
 * tables for a few Cyrillic pages, which are derived from iconv on first use and then shared,
 * while CharsetToUtf8 and ConvertCharset run iconv directly on names that iconvName has checked.
 * These two differ in strictness: CharsetToUtf8 puts a replacement character where it cannot
 * convert and goes on, ConvertCharset gives up at the first failure. A failed table build is
 * remembered, and ConvertCodePage reports it through the interface it was given.
 */
#include "headers/code_page.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "headers/header_texts.h"
#include "headers/text_util.h"
#include "platform/user_interface.h"

namespace kestrova {
namespace {

// RAII owner of one iconv conversion descriptor.
class Iconv {
  public:
    Iconv(const char* to, const char* from) : m_handle(::iconv_open(to, from)) {}
    ~Iconv() {
        // A failed iconv_open leaves the value -1, which is no descriptor and must not be passed
        // to iconv_close.
        if (valid()) {
            ::iconv_close(m_handle);
        }
    }
    // A copy would hold the same descriptor, and the second destructor would close it again.
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    bool valid() const { return m_handle != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return m_handle; }

  private:
    iconv_t m_handle;
};

// A charset name as iconv should see it, or nullopt for a name that is no charset
// name at all (the name comes from mail: no paths, suffixes or odd characters).
std::optional<std::string> iconvName(std::string_view charset) {
    std::string_view name = detail::trimAscii(charset);
    if (const auto star = name.find('*'); star != std::string_view::npos) {
        name = name.substr(0, star);  // RFC 2231 language suffix
    }
    // Tested after the cut, so a bare suffix such as "*en", which leaves nothing, is refused like
    // an empty name.
    if (name.empty() || name.size() > 64) {
        return std::nullopt;
    }
    for (const char c : name) {
        // No slash passes, which keeps iconv suffixes such as "//TRANSLIT" out of the name; they
        // would let iconv approximate characters instead of failing.
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                             (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' ||
                             c == ':' || c == '+' || c == '(' || c == ')';
        if (!allowed) {
            return std::nullopt;
        }
    }
    return std::string(name);
}

bool isUtf8Name(std::string_view upperName) {
    return upperName == "UTF-8" || upperName == "UTF8" || upperName == "US-ASCII" ||
           upperName == "ASCII";
}

// The code pages with tables, in this order.
enum Page : std::size_t { kKoi8r, kWin1251, kIbm866, kIso88595, kPageCount };
// Both name arrays follow the order of Page, because a page number found in this one indexes the
// other and the tables.
constexpr std::array<std::string_view, kPageCount> kPageNames = {"KOI8-R", "WINDOWS-1251", "IBM866",
                                                                 "ISO-8859-1"};
constexpr std::array<const char*, kPageCount> kIconvPageNames = {"KOI8-R", "CP1251", "IBM866",
                                                                 "ISO-8859-5"};
constexpr unsigned char kKoi8rMissing = 0x94;

using HighHalf = std::array<unsigned char, 128>;

// Byte-to-byte tables for the upper halves of the pages, built once from iconv.
struct PageTables {
    bool ok = false;
    std::string error;
    // Indexed as pair[source][target][byte - 128]; bytes below 128 have no entry because
    // mapHighHalf leaves them alone.
    std::array<std::array<HighHalf, kPageCount>, kPageCount> pair{};
    HighHalf koi8uToWin1251{};
};

// Unicode code point of each upper-half byte of `page`, 0 where the page has none.
bool decodeHighHalf(const char* page, std::array<char32_t, 128>& points, std::string& error) {
    // The byte order is named explicitly because plain "UTF-32" may write a byte order mark first,
    // and the test for exactly four output bytes would then fail.
    Iconv converter("UTF-32LE", page);
    if (!converter.valid()) {
        error = std::string(page) + ": " + std::strerror(errno);
        return false;
    }
    for (std::size_t i = 0; i < 128; ++i) {
        char in = static_cast<char>(128 + i);
        std::array<unsigned char, 8> out{};
        char* inPtr = &in;
        std::size_t inLeft = 1;
        char* outPtr = reinterpret_cast<char*>(out.data());
        std::size_t outLeft = out.size();
        ::iconv(converter.get(), nullptr, nullptr, nullptr, nullptr);
        const std::size_t done = ::iconv(converter.get(), &inPtr, &inLeft, &outPtr, &outLeft);
        // The output has room for eight bytes, so a byte that yields two code points shows up as a
        // length other than four and is treated as a gap too.
        if (done == static_cast<std::size_t>(-1) || out.size() - outLeft != 4) {
            points[i] = 0;
            continue;
        }
        // Puts the code point together from its lowest byte: 0xC1 in KOI8-R arrives as 30 04 00 00
        // and gives 0x0430. The last byte is widened to unsigned first, so its shift cannot reach
        // a sign bit.
        points[i] = static_cast<char32_t>(out[0] | (out[1] << 8) | (out[2] << 16) |
                                          (static_cast<std::uint32_t>(out[3]) << 24));
    }
    return true;
}

std::optional<unsigned char> encodeHigh(const std::array<char32_t, 128>& points, char32_t point) {
    // Zero marks a gap, so a search for it could hit a gap in the target page and return that byte
    // as if it were a character.
    if (point == 0) {
        return std::nullopt;
    }
    const auto found = std::find(points.begin(), points.end(), point);
    if (found == points.end()) {
        return std::nullopt;
    }
    // U+0430 stands at index 96 of the Windows-1251 half, which gives 128 + 96 = 224, or 0xE0.
    return static_cast<unsigned char>(128 + (found - points.begin()));
}

PageTables buildPageTables() {
    PageTables tables;
    std::array<std::array<char32_t, 128>, kPageCount> points{};
    for (std::size_t page = 0; page < kPageCount; ++page) {
        if (!decodeHighHalf(kIconvPageNames[page], points[page], tables.error)) {
            // An early return leaves ok false and the reason in error; ok is set once all the
            // tables are filled.
            return tables;
        }
    }
    std::array<char32_t, 128> koi8u{};
    if (!decodeHighHalf("KOI8-U", koi8u, tables.error)) {
        return tables;
    }
    for (std::size_t source = 0; source < kPageCount; ++source) {
        for (std::size_t target = 0; target < kPageCount; ++target) {
            const unsigned char missing = target == kKoi8r ? kKoi8rMissing : '?';
            for (std::size_t i = 0; i < 128; ++i) {
                tables.pair[source][target][i] =
                    encodeHigh(points[target], points[source][i]).value_or(missing);
            }
        }
    }
    // Only the Cyrillic letters move; every other byte stays as it is.
    constexpr std::array<unsigned char, 10> kUkrainianLetters = {0xA3, 0xA4, 0xA6, 0xA7, 0xAD,
                                                                 0xB3, 0xB4, 0xB6, 0xB7, 0xBD};
    // Starting from identity means that a letter mapLetter cannot find in Windows-1251 keeps its
    // byte instead of becoming a question mark.
    for (std::size_t i = 0; i < 128; ++i) {
        tables.koi8uToWin1251[i] = static_cast<unsigned char>(128 + i);
    }
    auto mapLetter = [&](unsigned char byte) {
        if (auto mapped = encodeHigh(points[kWin1251], koi8u[byte - 128])) {
            tables.koi8uToWin1251[byte - 128] = *mapped;
        }
    };
    // The counter is wider than a byte: an unsigned char would wrap from 0xFF to 0 and the loop
    // would not end.
    for (unsigned byte = 0xC0; byte <= 0xFF; ++byte) {
        mapLetter(static_cast<unsigned char>(byte));
    }
    // These letters lie below 0xC0, outside the loop above: 0xA4 is U+0454, which Windows-1251
    // holds at 0xBA.
    for (const unsigned char byte : kUkrainianLetters) {
        mapLetter(byte);
    }
    tables.ok = true;
    return tables;
}

const PageTables& pageTables() {
    // Built on the first call, with initialisation that is thread-safe by the language. A failed
    // build is kept as well, so later calls see the same error without a new attempt.
    static const PageTables tables = buildPageTables();
    return tables;
}

std::string mapHighHalf(std::string_view text, const HighHalf& table) {
    std::string out(text);
    for (char& c : out) {
        // Where char is signed, a byte such as 0xC1 is negative; without the cast it would fail
        // the test below and stay unmapped.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 128) {
            c = static_cast<char>(table[byte - 128]);
        }
    }
    return out;
}

std::optional<std::size_t> pageIndex(std::string_view name) {
    for (std::size_t page = 0; page < kPageCount; ++page) {
        if (kPageNames[page] == name) {
            return page;
        }
    }
    return std::nullopt;
}

bool contains(std::string_view list, std::string_view name) {
    // A substring test, not a word test: "KOI8" and the empty name are found too, and pageIndex
    // sorts them out later.
    return list.find(name) != std::string_view::npos;
}

std::string reportFailure(UserInterface* ui, const std::string& error) {
    if (ui != nullptr) {
        ui->showError(std::string(texts::msg::kHeaderCantChangeCodePage) + error);
    }
    return {};
}

}  // namespace

std::string ConvertCodePage(std::string_view text, std::string_view source, std::string_view target,
                            UserInterface* ui) {
    const std::string from = detail::upperAscii(detail::trimAscii(source));
    std::string to = detail::upperAscii(detail::trimAscii(target));

    // Stands before the equality test, so UTF-8 to UTF-8 is repaired as well and not just copied.
    if (from == "UTF-8") {
        return detail::repairUtf8(text);
    }
    if (from == to) {
        return std::string(text);
    }
    constexpr std::string_view kCyrillic = "KOI8-R WINDOWS-1251 IBM866 KOI8-U";
    const bool supported =
        (contains(kCyrillic, from) && contains(kCyrillic, to)) ||
        (contains("ISO-8859-1", from) && contains("ISO-8859-1 KOI8-R WINDOWS-1251 IBM866", to));
    if (!supported) {
        // KOI8-R to ISO-8859-1 is outside the lists and goes on to Windows-1251, while a
        // Windows-1251 source with the same target keeps its bytes.
        if (from != "KOI8-R" && from != "KOI8-U" && from != "IBM866") {
            return std::string(text);
        }
        to = "WINDOWS-1251";
    }
    // KOI8-U has no page index, so both directions between it and Windows-1251 are settled before
    // the lookup, which would turn them into an empty text.
    if (from == "WINDOWS-1251" && to == "KOI8-U") {
        return std::string(text);
    }
    const PageTables& tables = pageTables();
    if (from == "KOI8-U" && to == "WINDOWS-1251") {
        if (!tables.ok) {
            return reportFailure(ui, tables.error);
        }
        return mapHighHalf(text, tables.koi8uToWin1251);
    }
    const auto sourcePage = pageIndex(from);
    const auto targetPage = pageIndex(to);
    // Reached by pairs that pass the list test without having a table, such as KOI8-U to KOI8-R;
    // no error is shown for them.
    if (!sourcePage || !targetPage) {
        return {};
    }
    if (!tables.ok) {
        return reportFailure(ui, tables.error);
    }
    return mapHighHalf(text, tables.pair[*sourcePage][*targetPage]);
}

std::string CharsetToUtf8(std::string_view bytes, std::string_view charset) {
    const auto name = iconvName(charset);
    if (!name || isUtf8Name(detail::upperAscii(*name))) {
        return detail::repairUtf8(bytes);
    }
    Iconv converter("UTF-8", name->c_str());
    if (!converter.valid()) {
        return detail::repairUtf8(bytes);
    }
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2 + 8);
    std::array<char, 4096> buffer;
    char* in = const_cast<char*>(bytes.data());  // iconv does not write through it
    std::size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        std::size_t outLeft = buffer.size();
        const std::size_t done = ::iconv(converter.get(), &in, &inLeft, &outPtr, &outLeft);
        // Saved at once, because the append below may allocate and change errno.
        const int error = errno;
        out.append(buffer.data(), buffer.size() - outLeft);
        // With E2BIG just the buffer is full: iconv has already moved in and inLeft, and the next
        // round continues there. After a success inLeft is 0 and the loop ends.
        if (done != static_cast<std::size_t>(-1) || error == E2BIG) {
            continue;
        }
        if (error != EILSEQ && error != EINVAL) {
            // An unexpected error offers no point to resume from, so the rest is kept as repaired
            // bytes.
            out += detail::repairUtf8(std::string_view(in, inLeft));
            break;
        }
        // Skips a single byte and tries again from the next one, so a sequence cut off at the end
        // gives one mark for each byte left. The reset afterwards returns the converter to its
        // initial state.
        out += detail::kReplacementCharacter;
        ++in;
        --inLeft;
        ::iconv(converter.get(), nullptr, nullptr, nullptr, nullptr);
    }
    // The system converter reads the five- and six-byte forms beyond U+10FFFF from a
    // UTF-8 source under another name (ISO-IR-193) and writes them out again.
    return detail::repairUtf8(out);
}

std::optional<std::string> ConvertCharset(std::string_view text, std::string_view from,
                                          std::string_view to) {
    const auto fromName = iconvName(from);
    const auto toName = iconvName(to);
    if (!fromName || !toName) {
        return std::nullopt;
    }
    Iconv converter(toName->c_str(), fromName->c_str());
    if (!converter.valid()) {
        return std::nullopt;
    }
    std::string out;
    std::array<char, 4096> buffer;
    char* in = const_cast<char*>(text.data());  // iconv does not write through it
    std::size_t inLeft = text.size();
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        std::size_t outLeft = buffer.size();
        const std::size_t done = ::iconv(converter.get(), &in, &inLeft, &outPtr, &outLeft);
        const int error = errno;
        out.append(buffer.data(), buffer.size() - outLeft);
        // A sequence cut off at the end fails here too, since there is no more input to complete
        // it.
        if (done == static_cast<std::size_t>(-1) && error != E2BIG) {
            return std::nullopt;
        }
    }
    // A stateful target may need a shift sequence to end the text.
    for (;;) {
        char* outPtr = buffer.data();
        std::size_t outLeft = buffer.size();
        // A null input asks iconv for the closing sequence: a text in ISO-2022-JP that ends in
        // Japanese needs an escape back to ASCII. E2BIG repeats the request with an emptied
        // buffer.
        const std::size_t done = ::iconv(converter.get(), nullptr, nullptr, &outPtr, &outLeft);
        const int error = errno;
        out.append(buffer.data(), buffer.size() - outLeft);
        if (done != static_cast<std::size_t>(-1)) {
            break;
        }
        if (error != E2BIG) {
            return std::nullopt;
        }
    }
    // A character beyond U+10FFFF (which the system converter reads from UTF-8) cannot
    // be expressed in UTF-8 either.
    if (isUtf8Name(detail::upperAscii(*toName)) && detail::repairUtf8(out) != out) {
        return std::nullopt;
    }
    return out;
}

}  // namespace kestrova
