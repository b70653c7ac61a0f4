/*
 * Converts a sent-message record to and from the text of its file slot: seven fields, each closed
 * by a TAB. formatSentSlot and parseSentSlot must agree on field order and length limits, so a
 * change to one needs the same change in the other.
 */
#include "pop3/sent_record.h"

#include <array>

#include "platform/file_io.h"

namespace kestrova {

std::string sentFieldText(std::string_view text, std::size_t maxBytes) {
    // The limit is in bytes. Each replacement is one byte for one byte, so the length holds; a TAB
    // left in the text would shift every field after it when the slot is read.
    std::string safe(cutUtf8(text, maxBytes));
    for (char& c : safe) {
        if (c == '\r' || c == '\n' || c == '\t') {
            c = ' ';
        }
    }
    return safe;
}

std::string formatSentSlot(const ASentAddress& record) {
    std::string slot;
    slot.reserve(kSentSlotSize);
    const auto add = [&slot](std::string_view text) {
        slot += text;
        slot += '\t';
    };
    add(std::string(1, record.Deleted));
    add(sentFieldText(record.ChallengeId, kSentChallengeIdMax));
    add(sentFieldText(record.MessageId, kSentMessageIdMax));
    add(sentFieldText(record.FromAddress, kSentFromMax));
    add(sentFieldText(record.ToAddress, kSentToMax));
    add(std::string(1, record.IsChallenge));
    add(formatDayNumber(record.ExpiresOn));
    return slot;
}

std::optional<ASentAddress> parseSentSlot(std::string_view slot) {
    // Six fields end at a TAB each; the expiry is what follows the sixth, its last
    // character (the closing TAB) dropped.
    std::array<std::string_view, 6> fields;
    std::string_view rest = slot;
    for (auto& field : fields) {
        const auto tab = rest.find('\t');
        if (tab == std::string_view::npos) {
            return std::nullopt;
        }
        field = rest.substr(0, tab);
        rest.remove_prefix(tab + 1);
    }
    // Padding goes first, but the TAB must survive it, because exactly one more character is
    // dropped below: "45000", TAB and three spaces become "45000" and TAB, then "45000".
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\0')) {
        rest.remove_suffix(1);
    }
    // back() and remove_suffix() need at least one character. The four text fields between the
    // flags may be empty.
    if (fields[0].empty() || fields[5].empty() || rest.empty()) {
        return std::nullopt;
    }
    rest.remove_suffix(1);
    const auto expires = parseDayNumber(rest);
    if (!expires) {
        return std::nullopt;
    }

    // Recno and the Modified and Appended flags are not part of the slot text and are not set
    // here.
    ASentAddress record;
    record.Deleted = fields[0].back();
    record.ChallengeId = std::string(cutUtf8(fields[1], kSentChallengeIdMax));
    record.MessageId = std::string(cutUtf8(fields[2], kSentMessageIdMax));
    record.FromAddress = std::string(cutUtf8(fields[3], kSentFromMax));
    record.ToAddress = std::string(cutUtf8(fields[4], kSentToMax));
    record.IsChallenge = fields[5].back();
    record.ExpiresOn = *expires;
    return record;
}

}  // namespace kestrova
