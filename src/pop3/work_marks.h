#pragma once

#include <string>
#include <string_view>

#include "core/texts/pop3.h"
#include "pop3/pop3_connection_state.h"

namespace kestrova {

// The marks of a work item as the check sets them. A message is decided as soon as one
// of Held, Visible, Delete, AwaitingUser, SecondPage and ReadError is set.

inline bool isUndecided(const AWorkMsg& message) {
    return !(message.Held || message.Visible || message.Delete || message.AwaitingUser ||
             message.SecondPage || message.ReadError);
}

// Handed to the client.
inline void markReceived(AWorkMsg& message) {
    message.Visible = true;
}

// Deleted at the server at the end of the check.
inline void markDelete(AWorkMsg& message) {
    message.Delete = true;
    message.Visible = false;
    message.Held = false;
}

// Kept hidden on the server.
inline void markHeld(AWorkMsg& message) {
    message.Held = true;
    message.Visible = false;
    message.Delete = false;
}

// Second-page entry types.
inline constexpr int kSecondPageSpoiledKey = 0;
inline constexpr int kSecondPageSpoiledRule = 1;
inline constexpr int kSecondPageFromQuarantine = 2;
inline constexpr int kSecondPageBig = 3;

// Appends the message to the review's second page with `text` and `type`.
inline void AddSecondPageEntry(TPOP3ConnectionState& state, const AWorkMsg& message,
                               std::string_view text, int type) {
    ASpoiledMessageHeader entry;
    entry.Id = std::to_string(message.ServerNumber);
    entry.KeyOrRule = std::string(text);
    entry.SpoiledType = type;
    entry.Header = message.Header;
    entry.Size = message.Size;
    entry.SpamFlag = true;
    entry.SecondFlag = true;
    entry.StoreFlag = false;
    state.SecondPageList.push_back(std::move(entry));
}

// Put before the user on the second page as "Big size" (Visible, Delete and AwaitingUser
// cleared).
inline void markBig(TPOP3ConnectionState& state, AWorkMsg& message) {
    message.SecondPage = true;
    message.Visible = false;
    message.Delete = false;
    message.AwaitingUser = false;
    AddSecondPageEntry(state, message, texts::names::kSecondPageBigSize, kSecondPageBig);
}

}  // namespace kestrova
