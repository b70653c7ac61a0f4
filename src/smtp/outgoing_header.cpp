/*
 * Puts keys into the header of an outgoing message and learns recipients not yet on the known
 * list. ProcessOutgoingHeader runs a HeaderProcessor over a working copy and hands the copy back
 * only when no exception came up. For a recipient, treatRecipient looks the address up and goes on
 * to treatKnown, to learn with an automatic choice, or to askAndLearn, which itself ends in
 * treatKnown or learn unless the user passes. Nested calls lock the known list again while it is
 * held, so that lock has to be re-entrant.
 */
#include "smtp/outgoing_header.h"

#include <cctype>
#include <exception>
#include <optional>

#include "core/modes.h"
#include "core/options.h"
#include "core/texts.h"
#include "headers/header_field.h"
#include "lists/key_choice.h"
#include "lists/key_list.h"
#include "lists/known_list.h"
#include "lists/mail_log.h"
#include "platform/file_io.h"
#include "platform/user_interface.h"
#include "platform/version.h"
#include "smtp/outgoing_fields.h"

namespace kestrova {

namespace {

constexpr std::size_t kFriendNameLimit = 50;
constexpr std::size_t kFriendEMailLimit = 50;

// The numbers are the replies of askNewAddressee. askAndLearn tests for 2 and 3 alone, so any
// other number, 0 included, counts as AddToKnown.
enum class NewAddresseeAnswer { AddToKnown = 1, KeyOnly = 2, PassIt = 3 };

// Works on the caller's string and the shared context by reference, so it must not outlive either.
// Sleep mode is read once at construction: a mode change between two recipients can't give keys to
// one and not to the other.
class HeaderProcessor {
  public:
    HeaderProcessor(OutgoingContext& context, std::string& header)
        : m_context(context),
          m_options(context.options.outgoing),
          m_header(header),
          m_sleep(context.modes.SleepMode.load()) {}

    // The known list stays locked from the look-up to the end of the AUTO branch, so no other
    // session can learn the same address in between.
    void treatRecipient(const std::string& address) {
        auto held = m_context.known.lock();
        if (std::optional<AFriend> known = findKnown(address)) {
            treatKnown(*known, address);
            return;
        }
        if (m_options.AddToKnown == "NOT") {
            log(LogImportance::High, texts::log::kUnknownAddresseeNotAdded, address);
        } else if (m_options.AddToKnown == "AUTO") {
            KeyChoiceAnswer choice;
            // Without automatic generation `choice` keeps its default values and learn acts on
            // those. "P" makes a permanent key, any other type a temporary one.
            if (m_options.AutoKeyGeneration) {
                choice.choice = KeyChoice::NewKey;
                choice.keyType = m_options.KeyGenerationType == "P" ? kKeyPermanent : kKeyTemporary;
                choice.days = m_options.LifeTime;
            }
            learn(address, NewAddresseeAnswer::AddToKnown, choice);
        } else {
            // The user may take long to answer, and the dialog mutex must not be taken with the
            // list held, so the list is released first.
            held.unlock();
            askAndLearn(address);
        }
    }

  private:
    // Returns a copy, which stays valid once the list is unlocked. Blanks around the stored
    // address are ignored, those in `address` are not; the first match wins.
    std::optional<AFriend> findKnown(std::string_view address) const {
        auto held = m_context.known.lock();
        const std::string wanted = UpperAscii(address);
        for (const AFriend& known : m_context.known.friends()) {
            if (UpperAscii(TrimBlanks(known.FriendEMail)) == wanted) {
                return known;
            }
        }
        return std::nullopt;
    }

    void log(LogImportance importance, std::string_view text, std::string_view tail) {
        LogOutgoing(m_context.logs, importance, std::string(text) + std::string(tail));
    }

    void putKey(std::string_view field, std::string_view key, std::string_view suffix = {},
                std::string_view recipient = {}) {
        if (!m_sleep) {
            PutKeyIntoAddressField(m_header, field, key, suffix, recipient);
        }
    }

    // My key for the recipient into every sender field, with its expiry phrase.
    void putMyKey(std::string_view keyName) {
        const std::string suffix = ExpiryPhrase(m_context.keys, keyName, true, m_context.options);
        // Fields the header lacks are left out by PutKeyIntoAddressField, which also skips a key
        // already there. Two recipients sharing a key thus add it once, while two different keys
        // both end up in the field.
        for (std::string_view field : {"FROM:", "SENDER:", "REPLY-TO:"}) {
            putKey(field, keyName, suffix);
        }
    }

    // His key goes beside his own address, in whichever recipient field holds it; a
    // recipient who is only in the envelope (a blind copy) gets none, so his key is not
    // shown to the others.
    void putHisKey(std::string_view key, const std::string& address) {
        // Stops at the first field that holds the address: a recipient named in both To and Cc
        // gets the key in To alone.
        for (std::string_view field : {"TO:", "CC:", "BCC:"}) {
            if (AddressFieldHolds(m_header, field, address)) {
                putKey(field, key, {}, address);
                return;
            }
        }
    }

    void treatKnown(const AFriend& known, const std::string& address) {
        if (m_options.AddMyKey && !known.MyKeyForHim.empty()) {
            const std::string myKey = known.MyKeyForHim.substr(0, kKeyLength);
            log(LogImportance::Low, texts::log::kAddedKeysForKnownAddressee, address);
            putMyKey(myKey);
        } else {
            log(LogImportance::High, texts::log::kKnownAddresseeWithoutKey, address);
        }
        if (!m_options.AddHiskey || known.HisKeyForMe.empty()) {
            return;
        }
        // Type "H" goes beside the address whatever WherePutHisKey says; the Subject is used for
        // other types alone.
        if (known.HisKeyType == "H" || known.WherePutHisKey == "TO") {
            putHisKey(known.HisKeyForMe, address);
        } else if (known.WherePutHisKey == "SUBJECT" && !m_sleep) {
            // The blanks keep the key apart from the words around it. This call doesn't pass
            // through putKey, hence the separate Sleep test above.
            AppendToHeaderField(m_header, "SUBJECT:", " " + known.HisKeyForMe + " ");
        }
    }

    void askAndLearn(const std::string& address) {
        std::lock_guard dialog(m_context.dialogMutex);
        {
            // While this session waited for the dialog mutex, another may have learnt the address;
            // the second look-up spares the user the same question. The scope ends before the
            // dialog opens, which releases the list.
            auto held = m_context.known.lock();
            if (std::optional<AFriend> known = findKnown(address)) {
                treatKnown(*known, address);
                return;
            }
        }
        const int reply = m_context.ui.askNewAddressee(address);
        if (reply == static_cast<int>(NewAddresseeAnswer::PassIt)) {
            log(LogImportance::High, texts::log::kUnknownAddresseeNotAdded, address);
            return;
        }
        const NewAddresseeAnswer answer = reply == static_cast<int>(NewAddresseeAnswer::KeyOnly)
                                              ? NewAddresseeAnswer::KeyOnly
                                              : NewAddresseeAnswer::AddToKnown;
        const KeyChoiceAnswer choice =
            AskKeyForNewKnown(m_context.keys, address, m_context.options, m_context.ui);
        learn(address, answer, choice);
    }

    // Builds the list entry from the display name the header gives the recipient. A key found in
    // that name becomes HisKeyForMe and is cut out, so that it isn't stored as part of the name.
    AFriend newKnown(const std::string& address) const {
        AFriend known;
        std::string name = RecipientDisplayName(m_header, address);
        if (auto keyText = FindKeyText(name, true)) {
            auto [at, length] = *keyText;
            known.HisKeyForMe = NormalizeKey(name.substr(at, length));
            // A quote directly before or after the key goes with it. In `Ann "KEY12"`, with the
            // key at 5 and length 5, `end` grows from 10 to 11 and `at` drops to 4, so 7
            // characters are erased and "Ann" is left after trimming.
            std::size_t end = at + length;
            if (end < name.size() && name[end] == '"') {
                ++end;
            }
            if (at > 0 && name[at - 1] == '"') {
                --at;
            }
            name.erase(at, end - at);
        }
        name = std::string(TrimBlanks(name));
        if (name.empty()) {
            name = address.empty() ? std::string(texts::names::kKnownNoname) : address;
        }
        known.FriendName = std::string(cutUtf8(name, kFriendNameLimit));
        known.FriendEMail = std::string(cutUtf8(address, kFriendEMailLimit));
        // With these two values treatKnown puts the key beside his address in the next message to
        // him.
        known.HisKeyType = "H";
        known.WherePutHisKey = "TO";
        known.FriendComment = std::string(texts::stored::kKnownCommentAddedAutomatically);
        return known;
    }

    // Runs with the known list held (AUTO) or free (after a dialog). With KeyOnly the key still
    // goes into the message, but `known` is dropped at the end.
    void learn(const std::string& address, NewAddresseeAnswer answer,
               const KeyChoiceAnswer& choice) {
        AFriend known = newKnown(address);
        const bool addToKnown = answer == NewAddresseeAnswer::AddToKnown;
        if (choice.choice == KeyChoice::NoKey) {
            if (addToKnown) {
                log(LogImportance::High, texts::log::kUnknownAddresseeAddedWithoutKey, address);
            }
        } else {
            // Comes before putMyKey, which looks the key up by name in the key list for its expiry
            // phrase.
            const NewKnownKey key = GiveKeyToNewKnown(
                m_context.keys, choice, address, texts::stored::kKeyDescriptionAutomaticallyCreated,
                m_context.random, m_context.now());
            known.MyKeyForHim = key.name;
            putMyKey(key.name);
            if (key.added) {
                if (addToKnown) {
                    log(LogImportance::Medium, texts::log::kUnknownAddresseeAddedWithNewKey,
                        address);
                } else {
                    log(LogImportance::Medium, texts::log::kNewKeyAddedToMessage, key.name);
                }
            } else if (addToKnown) {
                log(LogImportance::Medium, texts::log::kUnknownAddresseeAddedWithExistingKey,
                    address);
            } else {
                log(LogImportance::Medium, texts::log::kExistingKeyAddedToMessage, key.name);
            }
        }
        if (!addToKnown) {
            return;
        }
        // Look-up and append share one lock, so two sessions can't both add the address.
        // setChanged makes the next save point write the list.
        auto held = m_context.known.lock();
        if (!findKnown(address)) {
            m_context.known.append(std::move(known));
            m_context.known.setChanged(true);
        }
    }

    OutgoingContext& m_context;
    const TypeOutgoingMailRecord& m_options;
    std::string& m_header;
    const bool m_sleep;
};

// Adds whichever bracket is missing: `a@b` and `<a@b` both become `<a@b>`. The test for an empty
// id must come first, since front() and back() need at least one character.
std::string bracketedMessageId(std::string_view header) {
    std::string id(TrimBlanks(GetHeaderField(header, "MESSAGE-ID:").value));
    if (id.empty()) {
        return id;
    }
    if (id.front() != '<') {
        id.insert(0, "<");
    }
    if (id.back() != '>') {
        id += '>';
    }
    return id;
}

}  // namespace

std::string outgoingMailerName() {
    return std::string(texts::stored::kMailAgentName) + " " + kVersionText;
}

void ProcessOutgoingHeader(OutgoingContext& context, OutgoingMessage& message,
                           std::string& header) {
    message.MessageId = bracketedMessageId(header);
    message.Recipients.clear();
    // Changes collect in this copy, so a failure halfway can't leave `header` with the keys of
    // some recipients only. Keys made and addresses learnt before the failure do stay in the
    // lists.
    std::string working = header;
    try {
        HeaderProcessor processor(context, working);
        for (const std::string& address : message.EnvelopeRecipients) {
            if (address.empty()) {
                continue;
            }
            // Recorded before the treatment, so a recipient whose treatment throws is still in
            // Recipients, while those after it are not.
            message.Recipients.push_back(address);
            processor.treatRecipient(address);
        }
        if (!context.modes.SleepMode.load()) {
            AddXMailer(working, outgoingMailerName());
        }
    } catch (const std::exception&) {
        LogOutgoing(context.logs, LogImportance::High, texts::log::kCantProcessMessageHeader);
        return;
    }
    header = std::move(working);
}

}  // namespace kestrova
