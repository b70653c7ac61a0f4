/*
 * Turns a candidate record into the TAB-separated text of its slot and back. formatCandidateSlot
 * takes the TABs out of the texts and cuts them to their limits, so parseCandidateSlot can split
 * on TAB alone and meet the fields in the same order. The two must change together: a field added
 * or moved in one of them shifts what is read from files already written.
 */
#include "pop3/candidate_record.h"

#include <array>
#include <charconv>
#include <string>

#include "platform/file_io.h"

namespace kestrova {
namespace {

std::string_view trimBlanks(std::string_view text) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

std::string candidateFieldText(std::string_view text, std::size_t maxBytes) {
    std::string withoutTabs;
    withoutTabs.reserve(text.size());
    for (const char c : text) {
        if (c != '\t') {
            withoutTabs += c;
        }
    }
    // The cut comes after the TABs are gone, so they use up none of the limit: with maxBytes 3,
    // "a\tbcd" gives "abc".
    return std::string(cutUtf8(withoutTabs, maxBytes));
}

// The mark and the texts take at most 1 + 128 + 64 + 64 + 128 + 4 = 389 bytes, the TABs 8 and the
// state 11, which leaves 104 of the 512 bytes for the date.
std::string formatCandidateSlot(const ACandidate& record) {
    std::string slot;
    slot += record.Deleted;
    slot += '\t';
    slot += candidateFieldText(record.FromText, kCandidateFromMax);
    slot += '\t';
    slot += candidateFieldText(record.SenderText, kCandidateSenderMax);
    slot += '\t';
    slot += candidateFieldText(record.ToText, kCandidateToMax);
    slot += '\t';
    slot += candidateFieldText(record.SubjectText, kCandidateSubjectMax);
    slot += '\t';
    slot += formatDayNumber(record.CandDateReceived);
    slot += '\t';
    slot += candidateFieldText(record.CandAcountId, kCandidateAccountIdMax);
    slot += '\t';
    slot += std::to_string(record.CandState);
    slot += '\t';
    return slot;
}

std::optional<ACandidate> parseCandidateSlot(std::string_view slot) {
    // Seven fields end at a TAB each; the state is everything after the seventh.
    std::array<std::string_view, 7> fields;
    std::string_view rest = slot;
    for (auto& field : fields) {
        const auto tab = rest.find('\t');
        if (tab == std::string_view::npos) {
            return std::nullopt;
        }
        field = rest.substr(0, tab);
        rest.remove_prefix(tab + 1);
    }

    ACandidate record;
    if (fields[0].empty()) {
        return std::nullopt;
    }
    // Only the last character of the field counts as the mark, so "x0" is still a live record.
    record.Deleted = fields[0].back();
    record.FromText = std::string(cutUtf8(fields[1], kCandidateFromMax));
    record.SenderText = std::string(cutUtf8(fields[2], kCandidateSenderMax));
    record.ToText = std::string(cutUtf8(fields[3], kCandidateToMax));
    record.SubjectText = std::string(cutUtf8(fields[4], kCandidateSubjectMax));
    // An empty date is accepted and leaves 0, "no date"; one that is present but unreadable makes
    // the slot bad.
    if (!fields[5].empty()) {
        const auto date = parseDayNumber(fields[5]);
        if (!date) {
            return std::nullopt;
        }
        record.CandDateReceived = *date;
    }
    if (fields[6].empty()) {
        return std::nullopt;
    }
    record.CandAcountId = std::string(cutUtf8(fields[6], kCandidateAccountIdMax));

    // The rest still holds the TAB that ends the state, and from_chars neither skips blanks nor
    // tolerates them in the check for leftovers below.
    const std::string_view state = trimBlanks(rest);
    if (state.empty()) {
        return std::nullopt;
    }
    const auto [end, error] =
        std::from_chars(state.data(), state.data() + state.size(), record.CandState);
    // "3x" stops at the x and is refused, as is a number that does not fit 32 bits.
    if (error != std::errc{} || end != state.data() + state.size()) {
        return std::nullopt;
    }
    return record;
}

}  // namespace kestrova
