/*
 * Checks the reading and writing of encoded words, the =?charset?B or Q?data?= form used in mail
 * headers. FindEncodedWord locates a word, DecodeEncodedWord splits it into encoding, charset and
 * raw bytes, and EncodeWord builds one. DecodeEncodedWords turns all words of a text into UTF-8,
 * DecodeHeaderField does so for one field of a header, and AppendToPhrase adds text after or
 * inside the first word. Fixed tables settle the edge cases, while seeded random texts compare the
 * finder with a regular expression and run encoding and decoding against each other.
 */
#include "headers/encoded_word.h"

#include <gtest/gtest.h>
// Selects the 8-bit PCRE2 functions and must stand before the include.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cctype>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "headers/code_page.h"

using namespace std::string_view_literals;

namespace kestrova {
namespace {

// Positions count from 1, and the end is the last character of the word itself. "Subject " takes 8
// characters, so the 13-character word after it runs from 9 to 21. Without a match the word is
// empty and both positions are 0, which no real match can have.
TEST(FindEncodedWordTest, ShortestWordAtTheLeftmostStart) {
    struct Case {
        const char* name;
        std::string_view text;
        std::size_t from;
        std::string_view word;
        std::size_t start;
        std::size_t end;
    };
    const std::vector<Case> cases = {
        {"first of two words", "Subject =?utf-8?Q?a?= and =?utf-8?B?Yg==?=", 1, "=?utf-8?Q?a?=", 9,
         21},
        {"second word from a later position", "Subject =?utf-8?Q?a?= and =?utf-8?B?Yg==?=", 22,
         "=?utf-8?B?Yg==?=", 27, 42},
        {"lower-case letters", "=?koi8-r?b?8NLJ18XU?=", 1, "=?koi8-r?b?8NLJ18XU?=", 1, 21},
        {"line end inside", "x =?utf-8?Q?a\r\n b?= y", 1, "=?utf-8?Q?a\r\n b?=", 3, 19},
        {"no word", "plain text", 1, "", 0, 0},
        {"unterminated", "=?utf-8?Q?abc", 1, "", 0, 0},
        {"empty text",
         "=?utf-8?Q?"
         "?=",
         1, "", 0, 0},
        {"empty character set", "=??Q?x?=", 1, "", 0, 0},
        {"unknown encoding letter", "=?utf-8?X?abc?=", 1, "", 0, 0},
        {"character set holding a question mark", "=?a?c?Q?x?=", 1, "=?a?c?Q?x?=", 1, 11},
        {"start past the end", "=?u?Q?x?=", 50, "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EncodedWordMatch match = FindEncodedWord(c.text, c.from);
        EXPECT_EQ(match.word, c.word);
        EXPECT_EQ(match.start, c.start);
        EXPECT_EQ(match.end, c.end);
    }
}

// The scanner must find what the lazy, dot-all regular expression finds.
TEST(FindEncodedWordTest, AgreesWithTheRegularExpression) {
    const std::string_view pattern = "=\\?.{1,}?\\?[bBqQ]\\?.{1,}?\\?=";
    int error = 0;
    PCRE2_SIZE offset = 0;
    // The dot-all option lets a word run across a line end, as the "line end inside" row above
    // expects.
    std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> code(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), PCRE2_DOTALL,
                      &error, &offset, nullptr),
        &pcre2_code_free);
    ASSERT_TRUE(code);
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(code.get(), nullptr), &pcre2_match_data_free);

    // Apart from x, the blank and the line feed, these are the characters that delimit a word. The
    // shortest possible word has 9 characters, so texts of up to 19 produce many near misses and
    // some matches.
    const std::string_view alphabet = "=?QbBx \n";
    std::mt19937 random(777);
    for (int round = 0; round < 50000; ++round) {
        std::string text(random() % 20, ' ');
        for (char& c : text) {
            c = alphabet[random() % alphabet.size()];
        }
        const int rc = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()),
                                   text.size(), 0, 0, data.get(), nullptr);
        const EncodedWordMatch match = FindEncodedWord(text);
        if (rc <= 0) {
            ASSERT_FALSE(match.found()) << "text: " << text;
            // Without a match the offsets mean nothing, so they must not be compared.
            continue;
        }
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
        // PCRE2 counts from 0 and its end is exclusive. Only the start therefore needs the added
        // 1: for "x=?b?Q?b?=" the offsets 1 and 10 correspond to positions 2 and 10.
        ASSERT_EQ(match.start, ovector[0] + 1) << "text: " << text;
        ASSERT_EQ(match.end, ovector[1]) << "text: " << text;
    }
}

TEST(DecodeEncodedWordTest, BAndQWords) {
    struct Case {
        const char* name;
        std::string_view word;
        std::string_view encoding;
        std::string_view charset;
        std::string_view bytes;
    };
    // Data that breaks its encoding is returned whole and undecoded. The lone fifth character of
    // "YWJjZ" carries only 6 bits, too few for a byte, so even the valid "YWJj" stays as it is;
    // "a=ZZ_b" likewise keeps its underscore. In valid Q data an underscore becomes a blank, but
    // one that comes from =5F stays. The ?Q? marker is preferred to ?B? wherever it stands, which
    // makes "x?B?a" the charset in the last row.
    const std::vector<Case> cases = {
        {"base64", "=?utf-8?B?SGVsbG8=?=", "B", "utf-8", "Hello"},
        {"base64, lower-case letter", "=?koi8-r?b?8NLJ18XU?=", "B", "koi8-r",
         "\xF0\xD2\xC9\xD7\xC5\xD4"},
        {"base64 without padding", "=?utf-8?B?YWI?=", "B", "utf-8", "ab"},
        {"base64 of a single equals sign", "=?utf-8?B?=?=", "B", "utf-8", ""},
        {"base64 with a bad character", "=?utf-8?B?SGV*bG8=?=", "B", "utf-8", "SGV*bG8="},
        {"base64 data after padding", "=?u?B?YQ==YQ==?=", "B", "u", "YQ==YQ=="},
        {"base64 lone last character", "=?u?B?YWJjZ?=", "B", "u", "YWJjZ"},
        {"quoted-printable", "=?ISO-8859-1?Q?caf=E9?=", "Q", "ISO-8859-1", "caf\xE9"},
        {"underscore is a blank", "=?utf-8?Q?a_b?=", "Q", "utf-8", "a b"},
        {"underscore between escaped letters", "=?utf-8?q?=C3=A9_=C3=A8?=", "Q", "utf-8",
         "\xC3\xA9 \xC3\xA8"},
        {"escaped underscore stays", "=?utf-8?Q?a=5Fb?=", "Q", "utf-8", "a_b"},
        {"lower-case hex digits", "=?u?Q?=c3=a9?=", "Q", "u", "\xC3\xA9"},
        {"bad escape", "=?utf-8?Q?a=ZZ_b?=", "Q", "utf-8", "a=ZZ_b"},
        {"escape cut short", "=?utf-8?Q?a=4?=", "Q", "utf-8", "a=4"},
        {"escaped NUL", "=?utf-8?Q?a=00b?=", "Q", "utf-8", "a\0b"sv},
        {"no marker", "=?utf-8?X?abc?=", "", "", ""},
        {"Q marker wins over an earlier B marker", "=?x?B?a?Q?b?=", "Q", "x?B?a", "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodedWord decoded = DecodeEncodedWord(c.word);
        EXPECT_EQ(decoded.encoding, c.encoding);
        EXPECT_EQ(decoded.charset, c.charset);
        EXPECT_EQ(decoded.bytes, c.bytes);
    }
}

TEST(EncodeWordTest, Base64InOnePiece) {
    struct Case {
        const char* name;
        std::string_view charset;
        std::string_view text;
        std::string_view word;
    };
    // The charset is written in lower case and B is used even for plain ASCII. An empty charset or
    // empty text gives an empty string and not a word without data.
    const std::vector<Case> cases = {
        {"character set in lower case", "UTF-8", "Hi", "=?utf-8?B?SGk=?="},
        {"Cyrillic", "utf-8", "Привет", "=?utf-8?B?0J/RgNC40LLQtdGC?="},
        {"no padding needed", "koi8-r", "abc", "=?koi8-r?B?YWJj?="},
        {"empty character set", "", "x", ""},
        {"empty text", "koi8-r", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EncodeWord(c.charset, c.text), c.word);
    }
    // 1000 bytes become 1336 base64 characters, and they must stay in one word with no line break
    // inserted.
    const std::string longWord = EncodeWord("utf-8", std::string(1000, 'x'));
    EXPECT_EQ(longWord.find_first_of("\r\n"), std::string::npos);
}

TEST(EncodeWordTest, RandomRoundTrip) {
    std::mt19937 random(4242);
    const std::vector<std::string> charsets = {"utf-8", "KOI8-R", "windows-1251", "x"};
    for (int round = 0; round < 5000; ++round) {
        // At least one byte is needed, since empty text would give no word to find.
        std::string bytes(1 + random() % 80, ' ');
        for (char& c : bytes) {
            // The bytes need not be valid in the chosen charset, because EncodeWord only wraps
            // them and DecodeEncodedWord returns them unconverted.
            c = static_cast<char>(random() % 256);
        }
        const std::string& charset = charsets[random() % charsets.size()];
        const std::string word = EncodeWord(charset, bytes);
        const std::string text = "pre " + word + " post";
        const EncodedWordMatch match = FindEncodedWord(text);
        ASSERT_EQ(match.word, word);
        // "pre " takes 4 characters, so the word starts at position 5.
        ASSERT_EQ(match.start, 5u);
        const DecodedWord decoded = DecodeEncodedWord(match.word);
        ASSERT_EQ(decoded.encoding, "B");
        ASSERT_EQ(decoded.bytes, bytes);
        // EncodeWord lowers the charset while DecodeEncodedWord returns it as written, so the
        // comparison needs the lowered name.
        std::string lowerCharset = charset;
        for (char& c : lowerCharset) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        ASSERT_EQ(decoded.charset, lowerCharset);
    }
}

// Random UTF-8 text, encoded in words of random length between plain pieces, decodes back.
TEST(EncodeWordTest, RandomTextRoundTripThroughDecoding) {
    // Each piece is a complete character of one to four bytes or harmless ASCII, so the joined
    // text is valid UTF-8 and decoding has nothing to replace. The pieces "=", "?" and "=?" can
    // imitate the start of a word in the decoded text, which must not be decoded again.
    const std::vector<std::string> pieces = {
        "a", " ", "Z", "\xD0\x96", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "=", "?", "_", "=?"};
    std::mt19937 random(99);
    for (int round = 0; round < 2000; ++round) {
        std::string expected;
        std::string encoded;
        const int words = 1 + random() % 4;
        for (int w = 0; w < words; ++w) {
            std::string text;
            const int length = 1 + random() % 12;
            for (int i = 0; i < length; ++i) {
                text += pieces[random() % pieces.size()];
            }
            expected += "[" + text + "]";
            encoded += "[" + EncodeWord("UTF-8", text) + "]";
        }
        const DecodedText decoded = DecodeEncodedWords(encoded);
        ASSERT_EQ(decoded.text, expected) << "encoded: " << encoded;
        // All words here carry the same charset, in the lower case that EncodeWord gave it.
        ASSERT_EQ(decoded.charset, "utf-8");
    }
}

TEST(DecodeEncodedWordsTest, DecodesToUtf8) {
    struct Case {
        const char* name;
        std::string_view text;
        std::string_view decoded;
        std::string_view charset;
    };
    // The charset reported is that of the last word decoded, spelled as in the text: "a x П"
    // reports koi8-r. A word whose data yields no bytes stays in the text and does not count, so
    // on its own it leaves the charset empty. Bytes outside encoded words are passed on untouched,
    // even an invalid \xFF, while bad bytes inside a word become U+FFFD. A name that looks like a
    // path is treated as an unknown charset.
    const std::vector<Case> cases = {
        {"utf-8 base64", " =?utf-8?B?0J/RgNC40LLQtdGC?=", " Привет", "utf-8"},
        {"KOI8-R", "=?KOI8-R?B?8NLJ18XU?=", "Привет", "KOI8-R"},
        {"KOI8-U", "=?koi8-u?Q?=A7=D6=C1=CB_=AD=C1=CE=CF=CB_=B4?=", "їжак ґанок Є", "koi8-u"},
        {"windows-1251", "=?windows-1251?B?z/Do4uXy?=", "Привет", "windows-1251"},
        {"IBM866", "=?IBM866?B?j+CooqXi?=", "Привет", "IBM866"},
        {"ISO-8859-5", "=?iso-8859-5?B?v+DY0tXi?=", "Привет", "iso-8859-5"},
        {"ISO-8859-1 is Latin-1 here", "=?iso-8859-1?Q?caf=E9?=", "café", "iso-8859-1"},
        {"two words and text between", "=?utf-8?Q?a?= x =?koi8-r?Q?=F0?=", "a x П", "koi8-r"},
        {"adjacent words", "=?utf-8?Q?a?==?utf-8?Q?b?=", "ab", "utf-8"},
        {"word with empty bytes stays", "=?utf-8?B?=?= tail", "=?utf-8?B?=?= tail", ""},
        {"empty word then a real one", "=?utf-8?B?=?= =?utf-8?Q?z?=", "=?utf-8?B?=?= z", "utf-8"},
        {"decoded text is not decoded again",
         "=?utf-8?Q?=3D=3Futf-8=3FQ=3Fx=3F=3D?=", "=?utf-8?Q?x?=", "utf-8"},
        {"unterminated word", "=?utf-8?Q?abc", "=?utf-8?Q?abc", ""},
        {"unknown charset, UTF-8 bytes", "=?x-unknown?Q?caf=C3=A9?=", "café", "x-unknown"},
        {"unknown charset, other bytes", "=?x-unknown?Q?caf=E9?=", "caf\xEF\xBF\xBD", "x-unknown"},
        {"charset name that is a path", "=?../../x?Q?a=FF?=", "a\xEF\xBF\xBD", "../../x"},
        {"invalid bytes for the charset", "=?utf-8?Q?=FFok?=", "\xEF\xBF\xBDok", "utf-8"},
        {"language suffix", "=?utf-8*en?Q?hi?=", "hi", "utf-8*en"},
        {"bad base64 keeps the encoded text", "=?utf-8?B?a*b?=", "a*b", "utf-8"},
        {"no encoded word", "plain \xFF text", "plain \xFF text", ""},
        {"empty", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodedText decoded = DecodeEncodedWords(c.text);
        EXPECT_EQ(decoded.text, c.decoded);
        EXPECT_EQ(decoded.charset, c.charset);
    }
}

// Both inputs punish repeated work. The first holds 80000 words side by side. In the second,
// 300000 beginnings lack a ?Q? marker, so no word exists and the text must come back unchanged;
// searching to the end from each beginning would take over 10^11 steps.
TEST(DecodeEncodedWordsTest, HugeInputs) {
    std::string words;
    for (int i = 0; i < 80000; ++i) {
        words += "=?utf-8?Q?a?=";
    }
    EXPECT_EQ(DecodeEncodedWords(words).text, std::string(80000, 'a'));
    std::string starts;
    for (int i = 0; i < 300000; ++i) {
        starts += "=?x?Q";
    }
    EXPECT_EQ(DecodeEncodedWords(starts).text, starts);
}

TEST(DecodeHeaderFieldTest, DecodesTheFieldValue) {
    // The Subject field is folded over two lines, with a word in a different charset on each.
    const std::string header =
        "From: =?utf-8?B?0JjQstCw0L0=?= <i@x.org>\r\n"
        "Subject: =?koi8-r?B?8NLJ18XU?=\r\n =?utf-8?Q?_there?=\r\n"
        "To: plain <p@x.org>\r\n";
    DecodedText subject = DecodeHeaderField(header, "SUBJECT:");
    // The value keeps the blank after the colon and the fold inside it, but not the final line
    // end. The two blanks before "there" are the fold's own blank and the decoded underscore.
    EXPECT_EQ(subject.text, " Привет\r\n  there");
    EXPECT_EQ(subject.charset, "utf-8");
    DecodedText from = DecodeHeaderField(header, "from:");
    EXPECT_EQ(from.text, " Иван <i@x.org>");
    EXPECT_EQ(from.charset, "utf-8");
    DecodedText to = DecodeHeaderField(header, "TO:");
    EXPECT_EQ(to.text, " plain <p@x.org>");
    EXPECT_EQ(to.charset, "");
    // A missing field gives empty text and an empty charset. The plain To field also has an empty
    // charset, so only the text tells the two apart.
    DecodedText cc = DecodeHeaderField(header, "CC:");
    EXPECT_EQ(cc.text, "");
    EXPECT_EQ(cc.charset, "");
}

TEST(AppendToPhraseTest, AdditionAfterOrInsideTheFirstWord) {
    struct Case {
        const char* name;
        std::string_view value;
        std::string_view addition;
        std::string_view charset;
        std::string_view result;
    };
    // With no charset the addition goes in as it is, right after the first word. With one, it is
    // converted to the word's charset and encoded together with the word's bytes: "Hi" and " там"
    // become one utf-8 word. Where that conversion is impossible, as for Cyrillic in iso-8859-1 or
    // an unknown charset, the old word stays and a second one follows it directly. A value without
    // encoded words gets the addition at its end, and a first word with no bytes leaves the value
    // unchanged.
    const std::vector<Case> cases = {
        {"plain value", " John <j@x.org>", " KEY123456", "", " John <j@x.org> KEY123456"},
        {"plain value, encoded addition", "Hello", " мир", "UTF-8",
         "Hello=?utf-8?B?INC80LjRgA==?="},
        {"addition right after the word", " =?utf-8?B?0JjQstCw0L0=?= <i@x.org>", " KEY1", "",
         " =?utf-8?B?0JjQstCw0L0=?= KEY1 <i@x.org>"},
        {"addition joins the word", " =?utf-8?B?SGk=?= <h@x.org>", " там", "utf-8",
         " =?utf-8?B?SGkg0YLQsNC8?= <h@x.org>"},
        {"addition converted into the word's charset", "=?koi8-r?B?6dfBzg==?= <i@x>", " там",
         "utf-8", "=?koi8-r?B?6dfBziDUwc0=?= <i@x>"},
        {"addition the word's charset lacks", "=?iso-8859-1?Q?caf=E9?= x", " там", "utf-8",
         "=?iso-8859-1?Q?caf=E9?==?utf-8?B?INGC0LDQvA==?= x"},
        {"word with unknown charset", "=?x-none?Q?a?= x", " b", "utf-8",
         "=?x-none?Q?a?==?utf-8?B?IGI=?= x"},
        {"word whose bytes are empty", " =?utf-8?B?=?= <e@x>", " KEY1", "", " =?utf-8?B?=?= <e@x>"},
        {"only the first word", "=?utf-8?Q?a?= =?utf-8?Q?b?=", "!", "",
         "=?utf-8?Q?a?=! =?utf-8?Q?b?="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppendToPhrase(c.value, c.addition, c.charset), c.result);
    }
}

}  // namespace
}  // namespace kestrova
