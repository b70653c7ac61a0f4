/*
 * Validates account data and edits the in-memory account table, reporting each refusal as a
 * message text, with an empty text meaning success. The parse functions turn typed text into
 * numbers, and the check functions apply the range and clash rules to values already parsed.
 * addAccount runs the name check, then the field checks, and stores the record only once both have
 * passed, while removeAccount finds a slot by name and clears it. A slot counts as free exactly
 * when its Name is empty, and the searches here rest on that rule. Nothing here touches the disk,
 * so a caller that wants an edit kept has to call SaveAccounts.
 */
#include "core/account_editing.h"

#include <array>
#include <utility>

#include "core/texts.h"
#include "platform/random_source.h"

namespace kestrova {
namespace {

// Whole decimal number of at most `maxDigits` digits, nothing else around it.
std::optional<int> parseDigits(std::string_view text, std::size_t maxDigits) {
    // The length limit also keeps the sum below from overflowing: five digits give at most 99999.
    // Leading zeros count towards the limit, so "00025" is read as 25 but "000025" is refused as a
    // port.
    if (text.empty() || text.size() > maxDigits) {
        return std::nullopt;
    }
    int value = 0;
    for (char c : text) {
        // A sign, a space or a decimal point fails here too, so "+25" and " 25" are refused rather
        // than trimmed.
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

// Compares against plain ASCII ranges, so the locale has no influence and accented letters do not
// match.
bool isLocalPartChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
}

bool isDomainChar(char c) {
    return c != '.' && isLocalPartChar(c);
}

bool isNamed(const TypeAccountRecord& account) {
    return !account.Name.empty();
}

}  // namespace

std::optional<int> lowestFreeSlot(const AccountTable& table) {
    for (int slot = 0; slot < kAccountSlotCount; ++slot) {
        if (!isNamed(table[slot])) {
            return slot;
        }
    }
    return std::nullopt;
}

std::optional<int> findAccount(const AccountTable& table, std::string_view name) {
    for (int slot = 0; slot < kAccountSlotCount; ++slot) {
        // The isNamed test matters when `name` is empty: without it, an empty name would match the
        // first free slot.
        if (isNamed(table[slot]) && table[slot].Name == name) {
            return slot;
        }
    }
    return std::nullopt;
}

std::string checkNewAccountName(const AccountTable& table, std::string_view name) {
    if (name.empty()) {
        return std::string(texts::msg::kAccountNameRequired);
    }
    if (findAccount(table, name)) {
        return std::string(texts::msg::kThisNameAlreadyExists);
    }
    // A duplicate name is reported before a full table, so with ten slots in use an existing name
    // still gets the "already exists" message. An empty result guarantees that lowestFreeSlot has
    // a value, which addAccount relies on.
    if (!lowestFreeSlot(table)) {
        return std::string(texts::msg::kNoMoreSlotsForAccounts);
    }
    return {};
}

std::optional<int> parsePort(std::string_view text) {
    // Five digits are enough for 65535 but also admit values up to 99999, so the range test is
    // still needed: "70000" parses and is then refused.
    auto value = parseDigits(text, 5);
    if (!value || *value < kMinPort || *value > kMaxPort) {
        return std::nullopt;
    }
    return value;
}

std::string checkPort(std::string_view field, int port) {
    if (port < kMinPort || port > kMaxPort) {
        return std::string(field) + std::string(texts::msg::kPortRangeSuffix);
    }
    return {};
}

std::string checkPortText(std::string_view field, std::string_view text) {
    // Port 0 is outside the range, so passing it to checkPort produces the range message for text
    // that has no usable number. "abc" and "65536" therefore get the same message.
    return parsePort(text) ? std::string() : checkPort(field, 0);
}

std::optional<int> parseTimeout(std::string_view text) {
    // Four digits cover the maximum of 1440; "1441" passes the digit parser and fails the range
    // test.
    auto value = parseDigits(text, 4);
    if (!value || *value < kMinTimeoutMinutes || *value > kMaxTimeoutMinutes) {
        return std::nullopt;
    }
    return value;
}

std::string checkTimeout(std::string_view field, int minutes) {
    if (minutes < kMinTimeoutMinutes || minutes > kMaxTimeoutMinutes) {
        return std::string(field) + std::string(texts::msg::kTimeoutRangeSuffix);
    }
    return {};
}

std::string checkTimeoutText(std::string_view field, std::string_view text) {
    // Zero minutes is below the minimum, so it makes checkTimeout return its message, in the same
    // way as checkPortText does with port 0.
    return parseTimeout(text) ? std::string() : checkTimeout(field, 0);
}

std::string checkFromAddress(std::string_view address) {
    if (address.empty()) {
        return {};
    }
    // The unanchored pattern needs only one local-part character right before an "@" and
    // one domain character right after it.
    for (std::size_t at = address.find('@'); at != std::string_view::npos;
         at = address.find('@', at + 1)) {
        // The position tests come first because they guard the two index expressions: an "@" at
        // either end of the text has no neighbour on that side. A failed "@" does not end the
        // search: in "a@.b@c" the first is followed by a dot, but the second stands between "b"
        // and "c", so the text passes.
        if (at > 0 && at + 1 < address.size() && isLocalPartChar(address[at - 1]) &&
            isDomainChar(address[at + 1])) {
            return {};
        }
    }
    return std::string(texts::msg::kBadFormatOfFromAddress);
}

std::string checkSingleLine(std::string_view field, std::string_view text) {
    for (char c : text) {
        // Where char is signed, the bytes of non-ASCII text are negative and would count as below
        // 0x20. The cast lets UTF-8 names through while tabs, line breaks and DEL are refused.
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            return std::string(field) + std::string(texts::msg::kSingleLineSuffix);
        }
    }
    return {};
}

std::string checkLocalPorts(const AccountTable& table, int slot, int pop3LocalPort,
                            int smtpLocalPort) {
    if (pop3LocalPort == smtpLocalPort) {
        return std::string(texts::msg::kLocalPortsEqual);
    }
    for (int other = 0; other < kAccountSlotCount; ++other) {
        const TypeAccountRecord& account = table[other];
        // The slot being edited is skipped so that an account keeping its own ports does not clash
        // with itself. Free slots are skipped because their port numbers are not in use.
        if (other == slot || !isNamed(account)) {
            continue;
        }
        // Each new port is compared with both ports of the other account, since a POP3 port may
        // not equal another account's SMTP port either.
        for (int port : {pop3LocalPort, smtpLocalPort}) {
            if (port == account.POP3LocalPort || port == account.SMTPLocalPort) {
                return std::string(texts::msg::kLocalPortTakenPrefix) + std::to_string(port) +
                       std::string(texts::msg::kLocalPortTakenInfix) + account.Name;
            }
        }
    }
    return {};
}

// Runs the checks in a fixed order and returns the first message, so a caller sees one problem at
// a time. The name is tested here only for control characters; whether it is empty or already
// taken is the job of checkNewAccountName.
std::string checkAccountFields(const AccountTable& table, int slot,
                               const TypeAccountRecord& account) {
    // The pairs point into `account` instead of copying its strings. The local name does not hide
    // the namespace `texts`, because a name before "::" is looked up only among namespaces, types
    // and templates.
    const std::array<std::pair<std::string_view, const std::string*>, 6> texts = {{
        {texts::msg::kAccountNameField, &account.Name},
        {texts::msg::kPop3ServerField, &account.POP3ServerAddress},
        {texts::msg::kSmtpServerField, &account.SMTPServerAddress},
        {texts::msg::kSmtpUserField, &account.SMTPUserName},
        {texts::msg::kFromNameField, &account.FromName},
        {texts::msg::kFromAddressField, &account.FromAddress},
    }};
    for (const auto& [field, text] : texts) {
        if (auto error = checkSingleLine(field, *text); !error.empty()) {
            return error;
        }
    }
    if (account.POP3ServerAddress.empty()) {
        return std::string(texts::msg::kPop3ServerField) + std::string(texts::msg::kRequiredSuffix);
    }
    if (account.SMTPServerAddress.empty()) {
        return std::string(texts::msg::kSmtpServerField) + std::string(texts::msg::kRequiredSuffix);
    }
    const std::array<std::pair<std::string_view, int>, 4> ports = {{
        {texts::msg::kPop3LocalPortField, account.POP3LocalPort},
        {texts::msg::kPop3ServerPortField, account.POP3ServerPort},
        {texts::msg::kSmtpLocalPortField, account.SMTPLocalPort},
        {texts::msg::kSmtpServerPortField, account.SMTPServerPort},
    }};
    // Local ports left at 0 by newAccountDefaults are stopped here, before checkLocalPorts could
    // report them as equal to each other.
    for (const auto& [field, port] : ports) {
        if (auto error = checkPort(field, port); !error.empty()) {
            return error;
        }
    }
    if (auto error = checkTimeout(texts::msg::kPop3TimeoutField, account.POP3ServerTimeout);
        !error.empty()) {
        return error;
    }
    if (auto error = checkTimeout(texts::msg::kSmtpTimeoutField, account.SMTPServerTimeout);
        !error.empty()) {
        return error;
    }
    if (auto error = checkFromAddress(account.FromAddress); !error.empty()) {
        return error;
    }
    if (auto error = checkLocalPorts(table, slot, account.POP3LocalPort, account.SMTPLocalPort);
        !error.empty()) {
        return error;
    }
    // The SMTP server and its port have already passed by now, so CanChallenge can fail only for
    // an empty FromAddress or for authentication without a user name.
    if (account.EnableCR && !CanChallenge(account)) {
        return std::string(texts::msg::kFillOutgoingMailFieldsToEnableChallenges);
    }
    return {};
}

std::optional<int> findFreeLocalPort(const AccountTable& table, int first, int last,
                                     const std::function<bool(int)>& listening) {
    // `last` is included when the step lands on it: 6025 to 6095 gives eight candidates. With 6025
    // held by a named account, 6035 is the next one tried.
    for (int port = first; port <= last; port += kLocalPortStep) {
        bool taken = false;
        for (const TypeAccountRecord& account : table) {
            if (isNamed(account) &&
                (account.POP3LocalPort == port || account.SMTPLocalPort == port)) {
                taken = true;
            }
        }
        // `listening` is asked only about ports the table leaves free. A port that an account
        // holds is passed over even when nothing is listening on it at the moment.
        if (!taken && !listening(port)) {
            return port;
        }
    }
    return std::nullopt;
}

TypeAccountRecord newAccountDefaults() {
    TypeAccountRecord account;
    clearAccountSlot(account);
    account.POP3ServerPort = 110;
    account.SMTPServerPort = 25;
    return account;
}

AccountEditResult addAccount(AccountTable& table, const TypeAccountRecord& account,
                             RandomSource& random) {
    AccountEditResult result;
    result.error = checkNewAccountName(table, account.Name);
    if (!result.error.empty()) {
        return result;
    }
    // Dereferencing needs no test because checkNewAccountName has just refused a full table, and
    // the table has not changed since.
    int slot = *lowestFreeSlot(table);
    result.error = checkAccountFields(table, slot, account);
    if (!result.error.empty()) {
        return result;
    }
    // The id and the run-time flag are set on a copy, and the table is written last, so a refused
    // account changes nothing. An AccountId supplied by the caller is replaced.
    TypeAccountRecord added = account;
    added.AccountId = newAccountId(table, slot, random);
    added.SendNowRequest = false;
    table[slot] = std::move(added);
    result.slot = slot;
    return result;
}

AccountEditResult removeAccount(AccountTable& table, std::string_view name) {
    AccountEditResult result;
    auto slot = findAccount(table, name);
    if (!slot) {
        result.error = std::string(texts::msg::kNoAccountNamedPrefix) + std::string(name);
        return result;
    }
    // Only this slot is emptied and the ones after it do not move up, because the slot index
    // identifies an account elsewhere. The next addAccount may reuse the gap.
    clearAccountSlot(table[*slot]);
    result.slot = *slot;
    return result;
}

void clearAccountSlot(TypeAccountRecord& account) {
    // The record's own member defaults differ from those of an empty slot, for example 300 and 5
    // minutes for the time-outs, so the values below must be set after this assignment. AccountId
    // stays empty, whereas resetAccountSlot draws a new one.
    account = TypeAccountRecord{};
    account.POP3ServerTimeout = 1;
    account.SMTPServerTimeout = 1;
    account.MaxSendCount = 999;
    account.SendPause = 1;
    account.QuarantineMaxSize = 100;
}

}  // namespace kestrova
