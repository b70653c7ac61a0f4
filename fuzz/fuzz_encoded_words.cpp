// Encoded words in header texts and the conversions between character sets.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "headers/code_page.h"
#include "headers/encoded_word.h"

namespace kestrova::fuzz {
namespace {

// Positions count from 1 and `end` is the last character of the word, not the one after it. A word
// of 12 characters starting at position 3 has start 3 and end 14, which the check below turns into
// substr(2, 12).
void fuzzFindAndDecode(std::string_view text, std::size_t from) {
    const EncodedWordMatch match = FindEncodedWord(text, from);
    if (match.found()) {
        require(match.start >= from && match.start <= match.end && match.end <= text.size(),
                "a found word lies inside the text, at or after the start");
        require(text.substr(match.start - 1, match.end - match.start + 1) == match.word,
                "a found word is the text between its positions");
        require(match.word.starts_with("=?") && match.word.ends_with("?="),
                "a found word has its markers");
        DecodeEncodedWord(match.word);
    }
    // The whole input is also decoded as if it were one word, mostly malformed. The results are
    // dropped: these calls only have to survive.
    DecodeEncodedWord(text);
    DecodeEncodedWords(text);
    DecodeHeaderField(text, "SUBJECT:");
}

// Round trip: what EncodeWord builds must be found again by FindEncodedWord and decode to the same
// bytes.
void fuzzEncode(std::string_view charset, std::string_view text) {
    const std::string word = EncodeWord(charset, text);
    if (charset.empty() || text.empty()) {
        require(word.empty(), "nothing to encode gives no word");
        return;
    }
    const EncodedWordMatch match = FindEncodedWord(word);
    // A charset holding "?" cannot be told apart from the markers, and the decoder looks
    // for the Q marker from the word's first "?" on, so the one-letter charset "q" reads
    // as that marker. Every other name must survive the round trip.
    if (charset.find('?') == std::string_view::npos && charset != "q" && charset != "Q") {
        // Start 1 and end equal to the size mean that the match covers the word completely, with
        // nothing left over on either side.
        require(match.found() && match.start == 1 && match.end == word.size(),
                "an encoded word is found whole");
        const DecodedWord decoded = DecodeEncodedWord(word);
        require(decoded.encoding == "B", "an encoded word is in base64");
        require(decoded.bytes == text, "an encoded word decodes to its text");
    }
}

// No property is checked, only that the call copes with arbitrary bytes, once with the fuzzed
// charset and once with an empty one.
void fuzzAppend(std::string_view value, std::string_view addition, std::string_view charset) {
    AppendToPhrase(value, addition, charset);
    AppendToPhrase(value, addition, {});
}

// The lengths of the two names pick the known pages, so a source of 5 or 13 bytes selects "UTF-8".
// The names themselves are then used as they are, to try unknown charsets too.
void fuzzCodePages(std::string_view text, std::string_view source, std::string_view target) {
    static constexpr std::string_view kPages[] = {"KOI8-R",     "KOI8-U", "WINDOWS-1251", "IBM866",
                                                  "ISO-8859-1", "UTF-8",  " koi8-r ",     "KOI8"};
    SilentUserInterface ui;
    const std::string_view from = kPages[source.size() % std::size(kPages)];
    const std::string_view to = kPages[target.size() % std::size(kPages)];
    const std::string converted = ConvertCodePage(text, from, to, &ui);
    if (from == "UTF-8") {
        require(isValidUtf8(converted), "text from UTF-8 comes back as UTF-8");
    }
    ConvertCodePage(text, source, target, &ui);
    require(isValidUtf8(CharsetToUtf8(text, source)), "any charset converts to UTF-8");
    // An empty result means the conversion was refused, which is allowed; a delivered text must be
    // valid.
    if (const auto exact = ConvertCharset(text, source, "UTF-8")) {
        require(isValidUtf8(*exact), "an exact conversion to UTF-8 is UTF-8");
    }
}

}  // namespace
}  // namespace kestrova::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrova::fuzz;
    const FuzzInput input(data, size);
    // The remainder picks the target and, for the search, the quotient sets the start: selector 8
    // searches from position 3. The added 1 keeps the start off 0, as positions count from 1.
    switch (input.selector() % 4) {
        case 0:
            fuzzFindAndDecode(input.rest(), 1 + input.selector() / 4);
            break;
        case 1: {
            const auto parts = input.fields(2);
            fuzzEncode(parts[0], parts[1]);
            break;
        }
        case 2: {
            const auto parts = input.fields(3);
            fuzzAppend(parts[0], parts[1], parts[2]);
            break;
        }
        // In the input the two charset names come before the text, while fuzzCodePages takes the
        // text first.
        default: {
            const auto parts = input.fields(3);
            fuzzCodePages(parts[2], parts[0], parts[1]);
            break;
        }
    }
    return 0;
}
