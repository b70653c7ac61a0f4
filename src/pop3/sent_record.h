#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/day_number.h"

namespace kestrova {

// Size of one slot of SentAddress.dat.
inline constexpr std::size_t kSentSlotSize = 256;

// Longest stored texts, in bytes (cut on a UTF-8 boundary). Every field is cut when
// written as well as when read, so that a whole record always fits its slot and a record
// compares the same before and after the file is read back.
inline constexpr std::size_t kSentChallengeIdMax = 9;
inline constexpr std::size_t kSentMessageIdMax = 64;
inline constexpr std::size_t kSentFromMax = 64;
inline constexpr std::size_t kSentToMax = 64;

// A message that left through the proxy: a challenge or a message of the user.
struct ASentAddress {
    std::int32_t Recno = 0;  // slot number in SentAddress.dat, counted from 1
    char Deleted = '0';      // '0' live, '1' deleted
    std::string ChallengeId;
    std::string MessageId;  // with its angle brackets
    std::string FromAddress;
    std::string ToAddress;
    char IsChallenge = '0';  // '1' challenge, '0' message of the user
    DayNumber ExpiresOn = 0;
    bool Modified = false;  // the slot must be rewritten
    bool Appended = false;  // the record must be written as a new slot at the end

    bool live() const { return Deleted == '0'; }
    bool challenge() const { return IsChallenge == '1'; }
    bool operator==(const ASentAddress&) const = default;
};

// The slot text of a record (without padding): the fields separated and ended by TAB.
std::string formatSentSlot(const ASentAddress& record);

// Parses a slot's text (padding may be left on); nullopt when the slot is bad (no TAB, a
// missing field, nothing after the sixth TAB, an expiry that does not convert). Recno is
// left 0.
std::optional<ASentAddress> parseSentSlot(std::string_view slot);

// `text` with CR, LF and TAB as blanks, cut to `maxBytes` on a UTF-8 boundary.
std::string sentFieldText(std::string_view text, std::size_t maxBytes);

}  // namespace kestrova
