/*
 * Turns possible-spam and second-page entries into rows for the review window. Both reviewRowOf
 * overloads start from commonRow, which fills the shared columns through reviewFieldText and
 * reviewSizeKb, and then add their own proposal. Text limits are counted in UTF-8 characters, not
 * bytes, and no state is kept between calls.
 */
#include "pop3/review_rows.h"

#include <cmath>

#include "headers/encoded_word.h"

namespace kestrova {
namespace {

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Continuation bytes are not counted and a cut never falls on one, so a sequence stays whole:
// "aéb" cut to 2 characters stops at byte 3 and gives "aé".
std::string cutCharacters(std::string_view text, std::size_t maxChars) {
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (!isContinuationByte(text[at]) && characters++ == maxChars) {
            return std::string(text.substr(0, at));
        }
    }
    return std::string(text);
}

// Blanks and control characters at either end go, as the list texts are trimmed.
std::string_view trimmed(std::string_view text) {
    // The cast keeps UTF-8 bytes, which are negative where char is signed, from passing as blanks.
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string withoutLineBreaksAndTabs(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\t') {
            continue;
        }
        // Only the pair is dropped; a CR or LF on its own stays, and so does a space that follows
        // the pair.
        if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') {
            ++at;
            continue;
        }
        result += text[at];
    }
    return result;
}

ReviewRow commonRow(std::string_view id, std::string_view header, int size) {
    ReviewRow row;
    row.IdField = cutCharacters(id, kReviewIdLength);
    row.FromField = reviewFieldText(header, "FROM:", kReviewAddressLength);
    row.ToField = reviewFieldText(header, "TO:", kReviewAddressLength);
    row.SubjectField = reviewFieldText(header, "SUBJECT:", kReviewSubjectLength);
    row.MsgSize = reviewSizeKb(size);
    row.AddedToKnown = false;
    row.StoreFlag = false;
    return row;
}

}  // namespace

std::string reviewFieldText(std::string_view header, std::string_view fieldName,
                            std::size_t maxChars) {
    // `decoded` has to stay alive while trimmed() looks into its text. The cut comes last, so
    // removed characters do not use up `maxChars`.
    const DecodedText decoded = DecodeHeaderField(header, fieldName);
    return cutCharacters(withoutLineBreaksAndTabs(trimmed(decoded.text)), maxChars);
}

double reviewSizeKb(std::int64_t size) {
    const double kilobytes = static_cast<double>(size) / 1024.0;
    const double below = std::floor(kilobytes);
    const double fraction = kilobytes - below;
    if (fraction > 0.5) {
        return below + 1;
    }
    if (fraction < 0.5) {
        return below;
    }
    // The comparison with 0.5 is exact because 1024 is a power of two: 1536 bytes (1.5) give 2,
    // and 2560 bytes (2.5) also give 2.
    return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

ReviewRow reviewRowOf(const AMessageHeader& entry) {
    ReviewRow row = commonRow(entry.Id, entry.Header, entry.Size);
    row.SpamFlag = true;
    return row;
}

ReviewRow reviewRowOf(const ASpoiledMessageHeader& entry) {
    ReviewRow row = commonRow(entry.Id, entry.Header, entry.Size);
    row.SpamFlag = false;
    row.SpoiledKey = cutCharacters(entry.KeyOrRule, kReviewSpoiledKeyLength);
    row.SpoiledType = entry.SpoiledType;
    return row;
}

}  // namespace kestrova
