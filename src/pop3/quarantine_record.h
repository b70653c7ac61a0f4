#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/day_number.h"

namespace kestrova {

inline constexpr std::size_t kQuarantineSlotSize = 512;

// State letters of a quarantine record (MsgState).
namespace quarantine_state {
inline constexpr char kChallengeNotSent = '0';
inline constexpr char kWaitingForResponse = '1';
inline constexpr char kAddressBlocked = '2';
inline constexpr char kWillBeDelivered = '3';
inline constexpr char kWillBeDeleted = '4';
inline constexpr char kChallengePutOff = '5';
inline constexpr char kWillBeShownToUser = '6';
inline constexpr char kDeleteCommandSent = '7';
inline constexpr char kGetCommandSent = '8';
inline constexpr char kStoredByUser = '9';
inline constexpr char kMarkedToBeDeleted = 'D';
}  // namespace quarantine_state

// One held message: the message stays on the server, the record keeps where it is and
// what happens to it. MsgState is changed only through SetQuarantineState.
struct AKarantinMsg {
    std::int32_t Recno = 0;
    char Deleted = '0';
    std::string AccountId;
    std::string FileName;
    std::string ChallengeFileName;
    std::string UniqueId;
    std::string ChallengeId;
    std::string ChallengeMessageId;
    char ReservedFlag = '0';
    char ChallengeSent = '0';
    DayNumber ChellengeSentDate = 0;
    DayNumber KarantinDate = 0;
    std::string SenderAddress;
    std::string ReservedText;
    std::string ReplyAddress;
    char MsgState = quarantine_state::kChallengeNotSent;
    std::int32_t MessageSize = 0;
    std::int32_t KarantinLifeTime = 0;
    bool Modified = false;  // the slot must be rewritten in place
    bool Appended = false;  // the record must be written as a new slot at the end

    bool isLive() const { return Deleted == '0'; }
    bool operator==(const AKarantinMsg&) const = default;
};

// The display text of a state letter; "Unknown" for a letter that is no state.
std::string_view QuarantineStateText(char state);

// States that keep a sender's later messages from being challenged: '0', '1', '2', '5'.
bool isHeldForChallenge(char state);

// The record as slot text (not yet padded or cut; SlotFile::formatSlot does that).
// Texts with CR, LF or TAB have them replaced by blanks so that a field never spills
// into the next.
std::string formatQuarantineSlot(const AKarantinMsg& record);

// Parses a slot's text into a record numbered `recno`; nullopt when the slot is bad
// (missing field, empty AccountId or ChallengeId, a number that does not convert).
std::optional<AKarantinMsg> parseQuarantineSlot(std::string_view text, std::int32_t recno);

// A text from outside (a server's unique id) made fit for a slot: CR, LF and TAB
// become blanks, then the result is trimmed.
std::string slotSafeText(std::string_view text);

}  // namespace kestrova
