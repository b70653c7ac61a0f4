#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrova {

// An encoded word found in a text; positions are 1-based and inclusive, both 0 and
// `word` empty when there is none.
struct EncodedWordMatch {
    std::string word;
    std::size_t start = 0;
    std::size_t end = 0;

    bool found() const { return start != 0; }
};

// The first encoded word at or after the 1-based position `fromPosition`: "=?", a
// character set of at least one character, "?" + one of B b Q q + "?", a text of at
// least one character and "?=", where the character set and the text are as short as
// possible (any byte may stand in them, line ends included). Linear in the text;
// cannot fail.
EncodedWordMatch FindEncodedWord(std::string_view text, std::size_t fromPosition = 1);

struct DecodedWord {
    std::string encoding;  // "B" or "Q"; empty when the word has neither marker
    std::string charset;   // as written in the word
    std::string bytes;     // decoded, still in `charset`
};

// Decodes one encoded word as FindEncodedWord returns it. Q: "=" + two hex digits gives
// that byte, "_" gives a blank, everything else stands for itself. B: base64 (padding
// optional, blanks and line ends ignored). A malformed text (a "=" without two hex
// digits in Q; a character outside the base64 alphabet, data after padding or a lone
// last character in B) leaves `bytes` equal to the encoded text.
DecodedWord DecodeEncodedWord(std::string_view word);

// "=?" + charset in lower case + "?B?" + base64 of `text` in one piece + "?="; "" when
// either argument is empty. Cannot fail.
std::string EncodeWord(std::string_view charset, std::string_view text);

struct DecodedText {
    std::string text;     // with every encoded word decoded to UTF-8
    std::string charset;  // character set of the last word decoded, as written; "" if none
};

// The value of `fieldName` (see GetHeaderField) with its encoded words decoded.
// Without "=?" in the value no decoding work is done.
DecodedText DecodeHeaderField(std::string_view header, std::string_view fieldName);

// Decodes every encoded word of `text` from left to right: each word is replaced by its
// bytes converted to UTF-8 (CharsetToUtf8); a word whose bytes are empty stays as it
// is. The search goes on after the replacement, so decoded text is never decoded again.
// Text outside encoded words is left as it is. Linear in the text.
DecodedText DecodeEncodedWords(std::string_view text);

// Appends `addition` to a header phrase (the value of "TO:", "SUBJECT:", ...) without
// breaking its first encoded word: with no encoded word the result is value + addition
// (or + EncodeWord(charset, addition) when `charset` is given); a word whose bytes are
// empty leaves the value unchanged; when `charset` is given and the addition can be
// expressed in the word's own character set, the addition joins the word (re-encoded
// in B); otherwise the addition (plain, or encoded in `charset`) goes right after the
// word and the rest of the value follows unchanged.
std::string AppendToPhrase(std::string_view value, std::string_view addition,
                           std::string_view charset);

}  // namespace kestrova
