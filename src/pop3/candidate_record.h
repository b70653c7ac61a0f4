#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/day_number.h"

namespace kestrova {

// Size of one slot of Candidates.dat.
inline constexpr std::size_t kCandidateSlotSize = 512;

// Longest stored header texts, in bytes (cut on a UTF-8 boundary), so that a whole
// record always fits its slot.
inline constexpr std::size_t kCandidateFromMax = 128;
inline constexpr std::size_t kCandidateSenderMax = 64;
inline constexpr std::size_t kCandidateToMax = 64;
inline constexpr std::size_t kCandidateSubjectMax = 128;
inline constexpr std::size_t kCandidateAccountIdMax = 4;

// What the user did with a candidate on its page.
inline constexpr std::int32_t kCandidateStateNone = 0;
inline constexpr std::int32_t kCandidateStateKnown = 1;
inline constexpr std::int32_t kCandidateStateRule = 2;
inline constexpr std::int32_t kCandidateStateBlocked = 3;
inline constexpr std::int32_t kCandidateStateSpam = 4;

// A sender whose mail reached the user, offered for the known list.
struct ACandidate {
    std::int32_t Recno = 0;  // slot number in Candidates.dat; 0 until first written
    char Deleted = '0';      // '0' live, anything else deleted
    std::string FromText;
    std::string SenderText;
    std::string ToText;
    std::string SubjectText;
    DayNumber CandDateReceived = 0;
    std::string CandAcountId;
    std::int32_t CandState = kCandidateStateNone;
    bool Modified = false;  // the slot must be rewritten
    bool Appended = false;  // the record must be written as a new slot

    bool live() const { return Deleted == '0'; }
    bool operator==(const ACandidate&) const = default;
};

// The slot text of a record (without padding): the fields separated and ended by TAB.
std::string formatCandidateSlot(const ACandidate& record);

// Parses a slot's text; nullopt when the slot is bad (no TAB, a missing field, an empty
// account id, a date or state that does not convert). Recno is left 0.
std::optional<ACandidate> parseCandidateSlot(std::string_view slot);

// `text` without TAB characters, cut to `maxBytes` on a UTF-8 boundary.
std::string candidateFieldText(std::string_view text, std::size_t maxBytes);

}  // namespace kestrova
