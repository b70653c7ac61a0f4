#pragma once

#include <string_view>

// Texts of the outgoing side: the SMTP session and the processing of outgoing headers.
// The X-Mailer pieces and the connect-failure line break are shared with the incoming side.

namespace kestrova::texts {
namespace msg {

// Errors of an SMTP session; the address or account name follows, then a line break and the
// failure text.
inline constexpr std::string_view kCantConnectToSmtpServer =
    "Can't connect to SMTP server at address: ";
inline constexpr std::string_view kCantTransferDataSmtp =
    "Can't transfer data between mail client and SMTP server.\n\rAccount name: ";

// The new-addressee dialog: the address is shown below the first text.
inline constexpr std::string_view kSendingToNewAddressee =
    "You are sending a message to the new addressee:";
inline constexpr std::string_view kWhatShouldBeDoneWithNewAddressee =
    "What should be done by the \"Kestrova\"?";

}  // namespace msg

namespace caption {

inline constexpr std::string_view kNewAddresseeDialog = "Please, confirm...";

}  // namespace caption

namespace progress {

// The session's row while messages pass; the message count is the progress text.
inline constexpr std::string_view kSendingMessage = "Sending message...";

}  // namespace progress

namespace log {

// Outgoing log: header processing; the address or key name follows.
inline constexpr std::string_view kCantProcessMessageHeader = "Can't process message's header.\r\n";
inline constexpr std::string_view kAddedKeysForKnownAddressee =
    "Added keys to Field \"From:\" for known addressee: ";
inline constexpr std::string_view kKnownAddresseeWithoutKey =
    "Known addressee without key. His E-Mail: ";
inline constexpr std::string_view kUnknownAddresseeNotAdded =
    "NOT added unknown addressee. His E-Mail: ";
inline constexpr std::string_view kUnknownAddresseeAddedWithoutKey =
    "Added unknown addressee. A new key was NOT generated. His E-mail: ";
inline constexpr std::string_view kUnknownAddresseeAddedWithNewKey =
    "Added unknown addressee. A new key was generated. His E-mail: ";
inline constexpr std::string_view kNewKeyAddedToMessage =
    "A new key has been added to the message: ";
inline constexpr std::string_view kUnknownAddresseeAddedWithExistingKey =
    "Added unknown addressee. A existing key was selected. His E-mail: ";
inline constexpr std::string_view kExistingKeyAddedToMessage =
    "The existing key has been added to the message: ";

}  // namespace log

namespace names {

// Choices of the new-addressee dialog, answers 1, 2 and 3.
inline constexpr std::string_view kNewAddresseeAddToKnown = "Add addressee to the \"Known\" list.";
inline constexpr std::string_view kNewAddresseeKeyOnly =
    "Add the key but don't add to the \"Known\" list.";
inline constexpr std::string_view kNewAddresseePassIt = "Nothing. Pass It. IT'S NOT RECOMMENDED!";

}  // namespace names

namespace stored {

// Comment of a known addressee learnt from an outgoing message.
inline constexpr std::string_view kKnownCommentAddedAutomatically = "Added automatically";

}  // namespace stored
}  // namespace kestrova::texts
