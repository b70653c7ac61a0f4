#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/day_number.h"

namespace kestrova {

class KeyList;
class KnownList;
class MailLogs;
class RandomSource;
class SentList;
class UserInterface;
struct ModeState;
struct Options;

// The shared lists and services the processing of outgoing messages reads and changes.
// The referenced objects outlive every session; one context serves every SMTP session.
struct OutgoingContext {
    OutgoingContext(KeyList& keyList, KnownList& knownList, MailLogs& mailLogs, SentList& sent,
                    const Options& optionValues, const ModeState& modeState,
                    UserInterface& userInterface, RandomSource& randomSource,
                    std::function<DayNumber()> clock = nowDayNumber)
        : keys(keyList),
          known(knownList),
          logs(mailLogs),
          sentList(sent),
          options(optionValues),
          modes(modeState),
          ui(userInterface),
          random(randomSource),
          now(std::move(clock)) {}
    OutgoingContext(const OutgoingContext&) = delete;
    OutgoingContext& operator=(const OutgoingContext&) = delete;

    KeyList& keys;
    KnownList& known;
    MailLogs& logs;
    SentList& sentList;
    const Options& options;
    const ModeState& modes;
    UserInterface& ui;
    RandomSource& random;
    std::function<DayNumber()> now;
    // The outgoing dialog lock: one new-addressee dialog (with its key choice) at a time
    // over all sessions. Never taken while the known list or the key list is held.
    std::mutex dialogMutex;
};

// What a session knows of the message being sent.
struct OutgoingMessage {
    std::string EnvelopeSender;
    // The addresses of the accepted RCPT commands, in order.
    std::vector<std::string> EnvelopeRecipients;
    // The recipients the message is registered for once the server accepts it.
    std::vector<std::string> Recipients;
    // Message-ID of the message in angle brackets; "" when it has none.
    std::string MessageId;

    void clear() { *this = {}; }
};

// Processes the header of one outgoing message once, whole (lines joined by CR LF,
// without the blank line that ends it), changing `header` in place:
//  - notes the Message-ID in `message`, in angle brackets;
//  - for each envelope recipient, in order (also recorded in `message.Recipients`): a
//    known addressee gets "my key for him" (with its expiry phrase) into From:, Sender:
//    and Reply-To: and "his key for me" beside his own address in To:/Cc:/Bcc: (an
//    "H" key or a "TO" code) or in the Subject; an unknown one is learnt as AddToKnown
//    says (AUTO, ASK through the bridge, NOT) and may get a new or chosen key;
//  - names Kestrova in "X-Mailer:".
// In Sleep mode the header stays as it was, but recipients are still learnt, asked about
// and logged. A failure while recipients are treated leaves the header as received and
// logs "Can't process message's header." at High importance.
//
// Locks: the known list is held for one recipient's treatment, with the key list taken
// inside it when a key is made. No list lock is held while the bridge is asked: the
// dialog lock is taken first, the known list is looked at again under it (another
// session may have learnt the address meanwhile), then the questions are asked with no
// list held, and the result is added under the lists' locks once more.
void ProcessOutgoingHeader(OutgoingContext& context, OutgoingMessage& message, std::string& header);

// "Kestrova " and the program's version, as the X-Mailer field names it.
std::string outgoingMailerName();

}  // namespace kestrova
