/*
 * Checks three ways of moving text between character sets against fixed byte strings of the same
 * words. ConvertCodePage works on named Cyrillic pages and answers odd requests with a fallback
 * result, CharsetToUtf8 gives UTF-8 with U+FFFD where bytes make no sense, and ConvertCharset
 * gives an exact result or nullopt. The byte constants at the top serve as input in one test and
 * as expected output in another, so changing one changes what several tests demand. The last test
 * calls the first two functions from eight threads at once.
 */
#include "headers/code_page.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace std::string_view_literals;

namespace kestrova {
namespace {

// "Привет" in each page.
constexpr std::string_view kKoi8r = "\xF0\xD2\xC9\xD7\xC5\xD4";
constexpr std::string_view kWin1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";
constexpr std::string_view kIbm866 = "\x8F\xE0\xA8\xA2\xA5\xE2";
// ConvertCodePage takes these bytes under the name ISO-8859-1, which it reads as ISO 8859-5;
// CharsetToUtf8 wants the real name ISO-8859-5 for them.
constexpr std::string_view kIso88595 = "\xBF\xE0\xD8\xD2\xD5\xE2";
constexpr std::string_view kUtf8 = "Привет";

// "їжак ґанок Є" in KOI8-U and in Windows-1251.
constexpr std::string_view kUkrainianKoi8u = "\xA7\xD6\xC1\xCB \xAD\xC1\xCE\xCF\xCB \xB4";
// Byte 0xB4 stands in both strings with different meanings: it is Є in KOI8-U but ґ in
// Windows-1251. A conversion that replaced letters one after another over the whole text would
// turn ґ (0xAD) into 0xB4 and then into 0xAA, so each byte has to be mapped once.
constexpr std::string_view kUkrainianWin1251 = "\xBF\xE6\xE0\xEA \xB4\xE0\xED\xEE\xEA \xAA";

struct ConvertCase {
    const char* name;
    std::string_view text;
    std::string_view source;
    std::string_view target;
    std::string_view result;
};

TEST(ConvertCodePageTest, TablePairs) {
    // The rows pin down which rule wins. Equal names are compared without regard to case and leave
    // the text alone, even for KOI8-U. From KOI8-R or IBM866 an unknown target or UTF-8 falls back
    // to Windows-1251, while KOI8-U to IBM866 gives an empty string. For the shcha row, 0xE9 is
    // read as ISO 8859-5, where it is щ, and щ is 0xF9 in Windows-1251. Rows with a NUL need the
    // sv suffix, since a plain literal would end at the NUL.
    const std::vector<ConvertCase> cases = {
        {"KOI8-R to WINDOWS-1251", kKoi8r, "KOI8-R", "WINDOWS-1251", kWin1251},
        {"WINDOWS-1251 to KOI8-R", kWin1251, "WINDOWS-1251", "KOI8-R", kKoi8r},
        {"WINDOWS-1251 to IBM866", kWin1251, "WINDOWS-1251", "IBM866", kIbm866},
        {"IBM866 to KOI8-R", kIbm866, "IBM866", "KOI8-R", kKoi8r},
        {"only ISO-8859-1 converts to ISO-8859-1", kIbm866, "IBM866", "ISO-8859-1", kWin1251},
        {"ISO-8859-1 read as ISO 8859-5", kIso88595, "ISO-8859-1", "KOI8-R", kKoi8r},
        {"Latin-1 e-acute becomes Cyrillic shcha", "\xE9", "ISO-8859-1", "WINDOWS-1251", "\xF9"},
        {"names trimmed and upper-cased", kKoi8r, " koi8-r ", "windows-1251\t", kWin1251},
        {"ASCII and NUL pass", "ab\0c"sv, "KOI8-R", "IBM866", "ab\0c"sv},
        {"box drawing maps", "\xC4", "IBM866", "KOI8-R", "\x80"},
        {"missing letter becomes ?", "\x97", "WINDOWS-1251", "IBM866", "?"},
        {"missing letter in KOI8-R becomes 0x94", "\x97", "WINDOWS-1251", "KOI8-R", "\x94"},
        {"KOI8-R to UTF-8 gives WINDOWS-1251", kKoi8r, "KOI8-R", "UTF-8", kWin1251},
        {"IBM866 to unknown gives WINDOWS-1251", kIbm866, "IBM866", "X-MAC", kWin1251},
        {"KOI8-U to WINDOWS-1251", kUkrainianKoi8u, "KOI8-U", "WINDOWS-1251", kUkrainianWin1251},
        {"KOI8-U keeps non-letters", "\x80\x93 a", "KOI8-U", "WINDOWS-1251", "\x80\x93 a"},
        {"KOI8-U to UTF-8 gives WINDOWS-1251", kKoi8r, "KOI8-U", "UTF-8", kWin1251},
        {"WINDOWS-1251 to KOI8-U unchanged", kWin1251, "WINDOWS-1251", "KOI8-U", kWin1251},
        {"KOI8-U to IBM866 empty", kKoi8r, "KOI8-U", "IBM866", ""},
        {"KOI8 without suffix empty", kKoi8r, "KOI8", "WINDOWS-1251", ""},
        {"same names unchanged", kKoi8r, "KOI8-U", "koi8-u", kKoi8r},
        {"unsupported source unchanged", kKoi8r, "UTF-16", "KOI8-R", kKoi8r},
        {"ISO-8859-1 to UTF-8 unchanged", kIso88595, "ISO-8859-1", "UTF-8", kIso88595},
        {"UTF-8 source ignores the target", kUtf8, "utf-8", "KOI8-R", kUtf8},
        {"malformed UTF-8 repaired", "a\xFF\xC3", "UTF-8", "", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"empty text", "", "KOI8-R", "WINDOWS-1251", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ConvertCodePage(c.text, c.source, c.target), c.result);
    }
}

TEST(ConvertCodePageTest, EveryByteRoundTripsBetweenTheCyrillicPages) {
    std::string letters;
    // The counter is wider than a byte because an unsigned char could never exceed 0xFF and the
    // loop would not end.
    for (unsigned byte = 0xC0; byte <= 0xFF; ++byte) {
        letters += static_cast<char>(byte);  // the 64 letters of Windows-1251
    }
    for (const std::string_view page : {"KOI8-R", "IBM866"}) {
        SCOPED_TRACE(std::string(page));
        const std::string there = ConvertCodePage(letters, "WINDOWS-1251", page);
        // A letter missing from the IBM866 table would show up here as '?'. KOI8-R marks a missing
        // letter with 0x94 instead, so for that page it is the way back that has to reveal it.
        EXPECT_EQ(there.find('?'), std::string::npos);
        EXPECT_EQ(ConvertCodePage(there, page, "WINDOWS-1251"), letters);
    }
    std::string isoLetters;
    // ISO 8859-5 holds these letters 0x10 lower than Windows-1251: А is 0xB0 against 0xC0, and я
    // is 0xEF against 0xFF.
    for (unsigned byte = 0xB0; byte <= 0xEF; ++byte) {
        isoLetters += static_cast<char>(byte);  // the same letters in ISO 8859-5
    }
    EXPECT_EQ(ConvertCodePage(isoLetters, "ISO-8859-1", "WINDOWS-1251"), letters);
}

TEST(CharsetToUtf8Test, CyrillicPagesAndFallbacks) {
    struct Case {
        const char* name;
        std::string_view bytes;
        std::string_view charset;
        std::string_view utf8;
    };
    // Here ISO-8859-1 means Latin-1, so 0xE9 is é and not щ. A name that is not recognised,
    // including one with a //IGNORE suffix, has its bytes read as UTF-8 and repaired. The repair
    // costs one U+FFFD for each bad byte: the five-byte form F8 BE 8F 8F 80 gives five of them,
    // whereas "a\xC3(" gives one and keeps the bracket.
    const std::vector<Case> cases = {
        {"KOI8-R", kKoi8r, "KOI8-R", kUtf8},
        {"KOI8-U", kUkrainianKoi8u, "koi8-u", "їжак ґанок Є"},
        {"windows-1251", kWin1251, "windows-1251", kUtf8},
        {"IBM866", kIbm866, "IBM866", kUtf8},
        {"cp866 alias", kIbm866, "cp866", kUtf8},
        {"ISO-8859-5", kIso88595, " ISO-8859-5 ", kUtf8},
        {"Latin-1", "caf\xE9", "ISO-8859-1", "café"},
        {"UTF-8 kept", kUtf8, "UTF-8", kUtf8},
        {"malformed UTF-8", "a\xC3(", "utf-8", "a\xEF\xBF\xBD("},
        {"UTF-8 under another name, beyond U+10FFFF", "a\xF8\xBE\x8F\x8F\x80", "ISO-IR-193",
         "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"invalid sequence in a multi-byte charset", "\x82\xA0\xFF", "Shift_JIS",
         "\xE3\x81\x82\xEF\xBF\xBD"},
        {"unknown charset", "ok\xFF", "x-unknown", "ok\xEF\xBF\xBD"},
        {"empty charset", "ok", "", "ok"},
        {"charset with a suffix", "caf\xE9", "ISO-8859-1//IGNORE", "caf\xEF\xBF\xBD"},
        {"NUL kept", "a\0b"sv, "KOI8-R", "a\0b"sv},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CharsetToUtf8(c.bytes, c.charset), c.utf8);
    }
}

// Nothing is replaced or dropped here: a letter the target lacks, a malformed input byte or an
// unknown name makes the whole result nullopt. Empty input is a success with an empty string, so
// callers must tell that apart from nullopt. UTF-8 to UTF-8 is still validated and not simply
// copied.
TEST(ConvertCharsetTest, ExactOrNothing) {
    EXPECT_EQ(ConvertCharset(kUtf8, "UTF-8", "KOI8-R"), std::string(kKoi8r));
    EXPECT_EQ(ConvertCharset(kKoi8r, "koi8-r", "windows-1251"), std::string(kWin1251));
    // ISO-2022-JP is stateful: ESC $ B switches to the two-byte set, and the text must end with
    // ESC ( B to return to ASCII. Leaving out that last step would garble whatever follows.
    EXPECT_EQ(ConvertCharset("日本", "UTF-8", "ISO-2022-JP"), std::string("\x1B$BF|K\\\x1B(B"));
    EXPECT_EQ(ConvertCharset("", "UTF-8", "KOI8-R"), std::string());
    EXPECT_EQ(ConvertCharset("日本", "UTF-8", "KOI8-R"), std::nullopt);
    EXPECT_EQ(ConvertCharset("a\xFF", "UTF-8", "KOI8-R"), std::nullopt);
    EXPECT_EQ(ConvertCharset("a\xF8\xBE\x8F\x8F\x80", "UTF-8", "UTF-8"), std::nullopt);
    EXPECT_EQ(ConvertCharset("a", "x-unknown", "UTF-8"), std::nullopt);
    EXPECT_EQ(ConvertCharset("a", "UTF-8", "../x"), std::nullopt);
}

// The tables are built on first use; threads racing to that first use must agree.
TEST(ConvertCodePageTest, ConcurrentFirstUse) {
    // The vector gets its full size before any thread starts and is not resized later, so each
    // thread can write its own element without a lock.
    std::vector<std::string> results(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i) {
        // The index is captured by value because the loop goes on changing it while the threads
        // run.
        threads.emplace_back([&results, i] {
            for (int round = 0; round < 200; ++round) {
                results[i] = ConvertCodePage(kKoi8r, "KOI8-R", "IBM866") +
                             ConvertCodePage(kUkrainianKoi8u, "KOI8-U", "WINDOWS-1251") +
                             CharsetToUtf8(kWin1251, "windows-1251");
            }
        });
    }
    // Joining comes before the results are read, and a thread object destroyed while still
    // joinable would end the program.
    for (auto& thread : threads) {
        thread.join();
    }
    for (const std::string& result : results) {
        EXPECT_EQ(result,
                  std::string(kIbm866) + std::string(kUkrainianWin1251) + std::string(kUtf8));
    }
}

}  // namespace
}  // namespace kestrova
