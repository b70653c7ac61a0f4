/*
 * Finds, decodes, builds and extends MIME encoded words in header text. FindEncodedWord sets the
 * bounds and copies the word out for DecodeEncodedWord, whose bytes stay in the word's own charset
 * until DecodeEncodedWords passes them to CharsetToUtf8. AppendToPhrase takes the same first two
 * steps, but joins the addition to the bytes in that charset and goes back through EncodeWord.
 * Match positions are 1-based and inclusive while the views are indexed from 0, so start - 1 is a
 * word's offset and end is the offset just past it.
 */
#include "headers/encoded_word.h"

#include "headers/code_page.h"
#include "headers/header_field.h"
#include "headers/text_util.h"

namespace kestrova {
namespace {

bool isEncodingLetter(char c) {
    return c == 'B' || c == 'b' || c == 'Q' || c == 'q';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Gives nullopt at the first "=" without two hex digits and drops what was decoded so far;
// DecodeEncodedWord then falls back to the undecoded text. "=E9" becomes 14 * 16 + 9 = 233, one
// byte.
std::optional<std::string> decodeQ(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            out += ' ';
        } else if (c != '=') {
            out += c;
        } else {
            // Near the end of the text a missing digit counts as -1, so nothing is read past the
            // end and the word is treated as malformed.
            const int high = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            out += static_cast<char>(high * 16 + low);
            i += 2;
        }
    }
    return out;
}

}  // namespace

// With lazy repetitions the shortest match at the leftmost "=?" is: the first marker
// "?X?" at least one character after the "=?", then the first "?=" at least one
// character after the marker. If that fails at the first "=?", it fails at every later
// one too (their markers and ends can only lie further on), so one pass decides.
EncodedWordMatch FindEncodedWord(std::string_view text, std::size_t fromPosition) {
    EncodedWordMatch match;
    const std::size_t from = fromPosition == 0 ? 0 : fromPosition - 1;
    if (from >= text.size()) {
        return match;
    }
    const std::size_t start = text.find("=?", from);
    if (start == std::string_view::npos) {
        return match;
    }
    std::size_t marker = start + 3;
    for (;; ++marker) {
        marker = text.find('?', marker);
        if (marker == std::string_view::npos || marker + 2 >= text.size()) {
            return match;
        }
        if (isEncodingLetter(text[marker + 1]) && text[marker + 2] == '?') {
            break;
        }
    }
    // The text starts at marker + 3 and must hold one character, so the search starts one further
    // on. In "?Q?=C3?=" the marker's last "?" and the text's first "=" look like an end; a search
    // from marker + 2 would stop there.
    const std::size_t close = text.find("?=", marker + 4);
    if (close == std::string_view::npos) {
        return match;
    }
    match.start = start + 1;
    match.end = close + 2;
    match.word.assign(text.substr(start, close + 2 - start));
    return match;
}

DecodedWord DecodeEncodedWord(std::string_view word) {
    DecodedWord decoded;
    std::size_t marker = std::string_view::npos;
    for (const std::string_view candidate : {"?Q?", "?q?", "?B?", "?b?"}) {
        marker = word.find(candidate);
        if (marker != std::string_view::npos) {
            decoded.encoding = candidate[1] == 'Q' || candidate[1] == 'q' ? "Q" : "B";
            break;
        }
    }
    if (marker == std::string_view::npos) {
        return decoded;
    }
    if (marker > 2) {
        decoded.charset.assign(word.substr(2, marker - 2));
    }
    // The 3 skips the marker and the 2 drops the closing "?=". For a shorter word the unsigned
    // subtraction would wrap, hence the size test.
    const std::size_t textStart = marker + 3;
    const std::string_view text = word.size() >= textStart + 2
                                      ? word.substr(textStart, word.size() - textStart - 2)
                                      : std::string_view();
    const std::optional<std::string> bytes =
        decoded.encoding == "Q" ? decodeQ(text) : detail::decodeBase64(text);
    decoded.bytes = bytes ? *bytes : std::string(text);
    return decoded;
}

std::string EncodeWord(std::string_view charset, std::string_view text) {
    if (charset.empty() || text.empty()) {
        return {};
    }
    return "=?" + detail::lowerAscii(charset) + "?B?" + detail::encodeBase64(text) + "?=";
}

DecodedText DecodeHeaderField(std::string_view header, std::string_view fieldName) {
    HeaderField field = GetHeaderField(header, fieldName);
    if (field.value.find("=?") == std::string::npos) {
        return DecodedText{std::move(field.value), {}};
    }
    return DecodeEncodedWords(field.value);
}

DecodedText DecodeEncodedWords(std::string_view text) {
    DecodedText result;
    if (text.find("=?") == std::string_view::npos) {
        result.text.assign(text);
        return result;
    }
    std::size_t copied = 0;  // 0-based: text before this is in result.text
    std::size_t from = 1;
    for (EncodedWordMatch match = FindEncodedWord(text, from); match.found();
         match = FindEncodedWord(text, from)) {
        // Moving on before the empty test keeps the loop from finding a skipped word again. As
        // copied stays behind in that case, the word goes out unchanged with the text that
        // follows. In "a =?utf-8?Q?b?=" the match has start 3 and end 15, so two characters are
        // copied before the word and from becomes 16.
        from = match.end + 1;
        DecodedWord word = DecodeEncodedWord(match.word);
        if (word.bytes.empty()) {
            continue;
        }
        result.text.append(text.substr(copied, match.start - 1 - copied));
        result.text.append(CharsetToUtf8(word.bytes, word.charset));
        copied = match.end;
        result.charset = std::move(word.charset);
    }
    result.text.append(text.substr(copied));
    return result;
}

std::string AppendToPhrase(std::string_view value, std::string_view addition,
                           std::string_view charset) {
    const auto appended = [&]() {
        return charset.empty() ? std::string(addition) : EncodeWord(charset, addition);
    };
    const EncodedWordMatch match = FindEncodedWord(value);
    if (!match.found()) {
        return std::string(value) + appended();
    }
    const DecodedWord word = DecodeEncodedWord(match.word);
    if (word.bytes.empty()) {
        return std::string(value);
    }
    std::string replacement;
    if (!charset.empty()) {
        // A word has one charset, so the addition must be converted before its bytes can join. If
        // that fails or gives nothing, replacement stays empty and the addition is put after the
        // word below.
        const std::optional<std::string> converted =
            ConvertCharset(addition, charset, word.charset);
        if (converted && !converted->empty()) {
            replacement = EncodeWord(word.charset, word.bytes + *converted);
        }
    }
    if (replacement.empty()) {
        replacement = match.word + appended();
    }
    std::string result(value.substr(0, match.start - 1));
    result += replacement;
    result += value.substr(match.end);
    return result;
}

}  // namespace kestrova
