/*
 * Turns a quarantine record into one line of TAB-separated fields and back, and gives the text for
 * a record's state. The fields carry no labels, so formatQuarantineSlot() and
 * parseQuarantineSlot() must keep the same order and number of fields. Text fields have TAB, CR
 * and LF replaced by spaces on writing, because a TAB inside a value would shift every field after
 * it. The parser refuses the whole slot when a field it depends on is missing or malformed, and
 * uses a default for the others.
 */
#include "pop3/quarantine_record.h"

#include <charconv>
#include <vector>

#include "core/texts.h"

namespace kestrova {

namespace {

// Must equal the number of add() calls in formatQuarantineSlot() plus one for the life time: 16 +
// 1.
constexpr std::size_t kQuarantineFieldCount = 17;
constexpr std::size_t kShortTextCharacters = 64;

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

// The first `count` UTF-8 characters of `text` (a stray continuation byte counts as one).
std::string_view firstCharacters(std::string_view text, std::size_t count) {
    // Each round takes one byte and then the continuation bytes (10xxxxxx) after it, so a cut does
    // not split a character. For "aéb" and a count of 2, `at` goes to 1 and then to 3, past both
    // bytes of "é". A count of npos returns the whole text.
    std::size_t at = 0;
    for (std::size_t taken = 0; at < text.size() && taken < count; ++taken) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0U) == 0x80U) {
            ++at;
        }
    }
    return text.substr(0, at);
}

std::optional<std::int32_t> parseWholeNumber(std::string_view text) {
    std::int32_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [pointer, error] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character that does not fit, so the pointer test is what
    // refuses "12a". A leading minus is accepted; a plus sign, a leading blank or a value beyond
    // 32 bits is not.
    if (text.empty() || error != std::errc() || pointer != end) {
        return std::nullopt;
    }
    return value;
}

std::string firstOf(std::string_view text, std::size_t count) {
    return std::string(firstCharacters(text, count));
}

// The character just before the field's closing TAB, or `fallback` for an empty field.
char lastCharacter(std::string_view field, char fallback) {
    // Characters before the last are ignored, so a field "x1" reads as '1'.
    return field.empty() ? fallback : field.back();
}

}  // namespace

std::string_view QuarantineStateText(char state) {
    namespace names = texts::names;
    switch (state) {
        case quarantine_state::kChallengeNotSent:
            return names::kQuarantineStateChallengeNotSentYet;
        case quarantine_state::kWaitingForResponse:
            return names::kQuarantineStateWaitingForResponse;
        case quarantine_state::kAddressBlocked:
            return names::kQuarantineStateAddressBlocked;
        case quarantine_state::kWillBeDelivered:
            return names::kQuarantineStateWillBeDelivered;
        case quarantine_state::kWillBeDeleted:
            return names::kQuarantineStateWillBeDeleted;
        case quarantine_state::kChallengePutOff:
            return names::kQuarantineStateChallengePutOff;
        case quarantine_state::kWillBeShownToUser:
            return names::kQuarantineStateWillBeShownToUser;
        case quarantine_state::kDeleteCommandSent:
            return names::kQuarantineStateDeleteCommandSent;
        case quarantine_state::kGetCommandSent:
            return names::kQuarantineStateGetCommandSent;
        case quarantine_state::kStoredByUser:
            return names::kQuarantineStateStoredByUser;
        case quarantine_state::kMarkedToBeDeleted:
            return names::kQuarantineStateMarkedToBeDeleted;
        // The parser takes the state character without checking it against the known ones, so
        // other values can arrive here.
        default:
            return names::kQuarantineStateUnknown;
    }
}

// Decides what AdmissionIndex counts as held. The states are listed one by one, so a state added
// later counts as not held until it is named here.
bool isHeldForChallenge(char state) {
    return state == quarantine_state::kChallengeNotSent ||
           state == quarantine_state::kWaitingForResponse ||
           state == quarantine_state::kAddressBlocked ||
           state == quarantine_state::kChallengePutOff;
}

std::string slotSafeText(std::string_view text) {
    std::string safe(text);
    // Replacing comes before trimming, one space for each character: a TAB, "Hi", CR LF and
    // "there" give "Hi  there" with two spaces inside and none in front.
    for (char& c : safe) {
        if (c == '\r' || c == '\n' || c == '\t') {
            c = ' ';
        }
    }
    return std::string(trimBlanks(safe));
}

std::string formatQuarantineSlot(const AKarantinMsg& record) {
    // Cuts first and then replaces byte for byte, so the length stays within the limit. Unlike
    // slotSafeText(), it keeps blanks at either end.
    const auto field = [](std::string_view text, std::size_t characters) {
        std::string safe(firstCharacters(text, characters));
        for (char& c : safe) {
            if (c == '\r' || c == '\n' || c == '\t') {
                c = ' ';
            }
        }
        return safe;
    };
    constexpr std::size_t kWhole = std::string_view::npos;
    std::string slot;
    // This only reserves memory; the text returned is neither padded nor cut to that size.
    slot.reserve(kQuarantineSlotSize);
    const auto add = [&slot](std::string_view text) {
        slot += text;
        slot += '\t';
    };
    add(std::string(1, record.Deleted));
    add(field(record.AccountId, kWhole));
    add(field(record.FileName, kShortTextCharacters));
    add(field(record.ChallengeFileName, kShortTextCharacters));
    add(field(record.UniqueId, kWhole));
    add(field(record.ChallengeId, kWhole));
    add(field(record.ChallengeMessageId, kWhole));
    add(std::string(1, record.ReservedFlag));
    add(std::string(1, record.ChallengeSent));
    add(formatDayNumber(record.ChellengeSentDate));
    add(formatDayNumber(record.KarantinDate));
    add(field(record.SenderAddress, kShortTextCharacters));
    add(field(record.ReservedText, 32));
    add(field(record.ReplyAddress, kShortTextCharacters));
    add(std::string(1, record.MsgState));
    add(std::to_string(record.MessageSize));
    // Added without a closing TAB, since the parser takes everything after the sixteenth TAB as
    // the life time.
    slot += std::to_string(record.KarantinLifeTime);
    return slot;
}

std::optional<AKarantinMsg> parseQuarantineSlot(std::string_view text, std::int32_t recno) {
    // The first sixteen fields end at a TAB each; the life time is the rest.
    std::vector<std::string_view> fields;
    fields.reserve(kQuarantineFieldCount);
    std::size_t start = 0;
    // The "+ 1" leaves the last field for after the loop. With fewer than sixteen TABs the slot is
    // refused.
    while (fields.size() + 1 < kQuarantineFieldCount) {
        const auto tab = text.find('\t', start);
        if (tab == std::string_view::npos) {
            return std::nullopt;
        }
        fields.push_back(text.substr(start, tab - start));
        start = tab + 1;
    }
    // Blanks or a line end after the number are dropped here, so "30" followed by spaces and CR LF
    // still parses as 30.
    fields.push_back(trimBlanks(text.substr(start)));

    AKarantinMsg record;
    // The record number is not part of the slot's text; the caller supplies it.
    record.Recno = recno;
    // The fallback is neither '0' nor '1', so an empty field is refused by the test below.
    record.Deleted = lastCharacter(fields[0], ' ');
    if (record.Deleted != '0' && record.Deleted != '1') {
        return std::nullopt;
    }
    if (fields[1].empty() || fields[5].empty()) {
        return std::nullopt;
    }
    // Texts are cut on reading as well, whatever length the slot holds: 4 characters for the
    // account id, 9 for the challenge id.
    record.AccountId = firstOf(fields[1], 4);
    record.FileName = firstOf(fields[2], kShortTextCharacters);
    record.ChallengeFileName = firstOf(fields[3], kShortTextCharacters);
    record.UniqueId = firstOf(fields[4], kShortTextCharacters);
    record.ChallengeId = firstOf(fields[5], 9);
    record.ChallengeMessageId = firstOf(fields[6], kShortTextCharacters);
    record.ReservedFlag = lastCharacter(fields[7], '0');
    record.ChallengeSent = lastCharacter(fields[8], '0');
    // An empty date is allowed and leaves the record's default, but text that is not a day number
    // refuses the slot. The quarantine date below may not be empty unless parseDayNumber() accepts
    // that.
    if (!fields[9].empty()) {
        const auto sentDate = parseDayNumber(fields[9]);
        if (!sentDate) {
            return std::nullopt;
        }
        record.ChellengeSentDate = *sentDate;
    }
    const auto quarantineDate = parseDayNumber(fields[10]);
    if (!quarantineDate) {
        return std::nullopt;
    }
    record.KarantinDate = *quarantineDate;
    record.SenderAddress = firstOf(fields[11], kShortTextCharacters);
    record.ReservedText = firstOf(fields[12], kShortTextCharacters);
    record.ReplyAddress = firstOf(fields[13], kShortTextCharacters);
    if (fields[14].empty()) {
        return std::nullopt;
    }
    record.MsgState = fields[14].back();
    // An unreadable size counts as 0 and keeps the record, whereas an unreadable life time refuses
    // it.
    record.MessageSize = parseWholeNumber(fields[15]).value_or(0);
    const auto lifeTime = parseWholeNumber(fields[16]);
    if (!lifeTime) {
        return std::nullopt;
    }
    record.KarantinLifeTime = *lifeTime;
    return record;
}

}  // namespace kestrova
