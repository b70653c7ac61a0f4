/*
 * Turns a sender's text into an addressee record, with a key for him when the options and the
 * answer call for one. SplitSenderText() supplies the name, the e-mail and his own key;
 * BuildKnownFromSender() then fills the record and either stops without a key, names an existing
 * one or makes a new one. The key store is asked only for states and free names.
 */
#include "management/known_from_sender.h"

#include <cctype>
#include <cmath>

#include "core/options.h"
#include "core/texts.h"
#include "lists/key_syntax.h"
#include "platform/file_io.h"

namespace kestrova {

namespace {

constexpr std::size_t kDescriptionLimit = 50;
constexpr std::int32_t kPermanentLifeTime = 30;

// In "AUTO" the option alone decides and the answer's choice is ignored; in "ASK" the choice
// decides and the option is ignored. Other modes give no key.
bool attachesKey(const KeyChoiceAnswer& answer, const Options& options) {
    const std::string& mode = options.outgoing.AddToKnown;
    if (mode == "AUTO") {
        return options.outgoing.AutoKeyGeneration;
    }
    return mode == "ASK" && answer.choice != KeyChoice::NoKey;
}

}  // namespace

SenderParts SplitSenderText(std::string_view fromText) {
    SenderParts parts;
    std::string name;
    const std::size_t open = fromText.find('<');
    const std::size_t close = fromText.rfind('>');
    if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
        parts.email = std::string(fromText.substr(open + 1, close - open - 1));
        name = std::string(fromText.substr(0, open));
    } else {
        parts.email = std::string(fromText);
    }
    // Without brackets the name is still empty here, so a key inside a bare text is not picked up.
    if (auto keyText = FindKeyText(name, false)) {
        auto [at, length] = *keyText;
        parts.hisKey = NormalizeKey(std::string_view(name).substr(at, length));
        // The quotes leave with the key: in Bob "KEY12" the key starts at 5 with length 5, the
        // range grows to 4 up to 11, and what remains is "Bob" with blanks to trim.
        std::size_t end = at + length;
        if (end < name.size() && name[end] == '"') {
            ++end;
        }
        if (at > 0 && name[at - 1] == '"') {
            --at;
        }
        name.erase(at, end - at);
    }
    parts.name = std::string(TrimBlanks(name));
    if (parts.name.empty()) {
        parts.name = parts.email.empty() ? std::string(texts::names::kKnownNoname) : parts.email;
    }
    return parts;
}

KnownFromSender BuildKnownFromSender(std::string_view fromText, const KeyChoiceAnswer& answer,
                                     const Options& options, const KeyStore& keys, DayNumber today,
                                     std::string_view comment) {
    const SenderParts parts = SplitSenderText(fromText);
    KnownFromSender result;
    AFriend& known = result.addressee;
    known.FriendName = parts.name;
    known.FriendEMail = parts.email;
    known.HisKeyType = "H";
    known.WherePutHisKey = "TO";
    known.HisKeyForMe = parts.hisKey;
    known.FriendComment = std::string(comment);
    if (!attachesKey(answer, options)) {
        return result;
    }
    if (options.outgoing.AddToKnown == "ASK" && answer.choice == KeyChoice::ExistingKey) {
        known.MyKeyForHim = answer.keyName;
        const std::int32_t state = keys.stateOf(answer.keyName);
        // An existing key that the store cannot find is still given, with state 0; kKeyNotFound is
        // left for results without a key.
        result.myKeyState = state == kKeyNotFound ? 0 : state;
        return result;
    }
    AVPostBox key;
    key.PostBoxName = keys.newUniqueName();
    // The cut comes after joining, so a long e-mail loses its end while the fixed words stay.
    key.Description = std::string(
        cutUtf8(std::string(texts::stored::kKeyDescriptionAutomaticallyCreated) + parts.email,
                kDescriptionLimit));
    key.State = kKeyEnabled;
    key.DateCreation = std::floor(today);
    key.DateActivation = std::floor(today);
    key.SpoiledFlag = false;
    if (answer.choice == KeyChoice::NewKey && answer.keyType == kKeyTemporary) {
        key.PostBoxType = kKeyTemporary;
        key.LifeTime = answer.days;
    } else {
        key.PostBoxType = kKeyPermanent;
        key.LifeTime = kPermanentLifeTime;
    }
    known.MyKeyForHim = key.PostBoxName;
    result.myKeyState = kKeyEnabled;
    result.newKey = std::move(key);
    return result;
}

}  // namespace kestrova
