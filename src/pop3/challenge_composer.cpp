/*
 * Turns the header of a received message into a complete challenge mail, stored as one file in the
 * quarantine directory. ComposeChallenge picks the field to answer, takes the address from it,
 * lets composeMessage build the whole text in memory and writes that in a single call. The text
 * ends with a line holding one dot, which the reader in challenge_sender.cpp takes off again
 * before sending.
 */
#include "pop3/challenge_composer.h"
#include "pop3/pop3_command.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "core/options.h"
#include "core/texts.h"
#include "headers/email_address.h"
#include "headers/header_field.h"
#include "platform/data_directory.h"
#include "platform/file_io.h"
#include "platform/user_interface.h"
#include "platform/version.h"
#include "pop3/quarantine_record.h"

namespace kestrova {

namespace {

namespace stored = texts::stored;

constexpr std::string_view kCrLf = "\r\n";
// Octal mode: the owner may read and write, group and others get nothing.
constexpr unsigned kChallengeFileMode = 0600;

// A value holding nothing but blanks is handled like an empty one wherever a header field is
// tested here.
bool isBlank(std::string_view text) {
    return trimBlanks(text).empty();
}

// Both placeholders replaced in one walk, so that a replacement is never searched again.
std::string fillTemplate(std::string_view text, std::string_view email, std::string_view days) {
    std::string result;
    result.reserve(text.size() + 64);
    std::size_t at = 0;
    while (at < text.size()) {
        // Placeholders are found in any letter case and as often as they occur. `at` indexes the
        // template, so it advances by the length of the placeholder, not of the value. Neither
        // placeholder may be empty, since a match on it would not move `at` forward.
        if (matchesIgnoringCase(text, at, stored::kChallengeEmailPlaceholder)) {
            result += email;
            at += stored::kChallengeEmailPlaceholder.size();
        } else if (matchesIgnoringCase(text, at, stored::kChallengeDayPlaceholder)) {
            result += days;
            at += stored::kChallengeDayPlaceholder.size();
        } else {
            result += text[at++];
        }
    }
    return result;
}

// Each input character is looked at once, so the ampersand of an entity just written is not
// escaped again. Single quotes pass unchanged: the result fits element text or a double-quoted
// attribute value, not a single-quoted one.
std::string escapeHtml(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                result += "&amp;";
                break;
            case '<':
                result += "&lt;";
                break;
            case '>':
                result += "&gt;";
                break;
            case '"':
                result += "&quot;";
                break;
            default:
                result += c;
        }
    }
    return result;
}

// The lines of a stored header file, each ended by CR LF.
std::string headerFileLines(std::string_view content, bool html) {
    std::string result;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        // `next` is where the following line starts. For "ab\r\ncd" the first round finds end 3
        // and next 4; the second finds no line feed and takes 6, the content size, so a last line
        // without an ending is kept too.
        const std::size_t next = end == std::string_view::npos ? content.size() : end + 1;
        std::string_view line = content.substr(start, next - start);
        if (!line.empty() && line.back() == '\n') {
            line.remove_suffix(1);
        }
        // Tested after the line feed is gone, so that lines ended by CR LF and by LF alone both
        // come out bare and get one uniform ending below.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        result += html ? escapeHtml(line) : std::string(line);
        result += kCrLf;
        start = next;
    }
    return result;
}

// RFC 5322 date of this moment in local time ("Sun, 13 Dec 2026 01:26:27 +0100").
std::string messageDate() {
    // Indexed by tm_wday (0 is Sunday) and tm_mon (0 is January), so the order of both tables
    // matters. The names are fixed English because the mail format demands them, whatever the
    // locale.
    static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed",
                                                         "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> kMonths = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_gmtoff is in seconds east of UTC: 3600 gives 60 minutes and "+0100", -12600 gives -210
    // and "-0330". The sign is printed apart from the digits, since dividing a negative offset
    // would put a minus into both the hours and the minutes.
    const long offsetMinutes = local.tm_gmtoff / 60;
    const long absolute = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                  kDays.at(static_cast<std::size_t>(local.tm_wday)), local.tm_mday,
                  kMonths.at(static_cast<std::size_t>(local.tm_mon)), local.tm_year + 1900,
                  local.tm_hour, local.tm_min, local.tm_sec, offsetMinutes < 0 ? '-' : '+',
                  absolute / 60, absolute % 60);
    return text.data();
}

// The field the challenge answers, by the documented preference.
HeaderField answeringField(std::string_view header) {
    // Reply-To comes before From, or From before Reply-To when List-Id is not blank. The first
    // choice is dropped when it names the address in To: if To and Reply-To both name a list and
    // From names Ann, Ann gets the challenge.
    const std::string to = ExtractEmailAddress(GetHeaderField(header, "TO:").value);
    const bool mailingList = !isBlank(GetHeaderField(header, "LIST-ID:").value);
    const std::string_view first = mailingList ? "FROM:" : "REPLY-TO:";
    const std::string_view second = mailingList ? "REPLY-TO:" : "FROM:";
    HeaderField field = GetHeaderField(header, first);
    if (isBlank(field.value) || ExtractEmailAddress(field.value) == to) {
        field = GetHeaderField(header, second);
    }
    if (isBlank(field.value)) {
        // The last resort. If this is blank too, ComposeChallenge sees the blank value and writes
        // nothing.
        field = GetHeaderField(header, "SENDER:");
    }
    return field;
}

std::string composeMessage(const ChallengeEnvironment& environment, std::string_view header,
                           const TypeAccountRecord& account, const AKarantinMsg& record,
                           std::string_view recipient, const std::string* storedHeader) {
    const TypeCROptionsRecord& options = environment.options.challenge;
    std::string message;
    // Trimming removes the joining space when FromName is empty, which leaves just the ChallengeId
    // as the name.
    const std::string displayName(trimBlanks(account.FromName + " " + record.ChallengeId));
    message += stored::kChallengeFromField;
    message += "\"" + displayName + "\" <" + account.FromAddress + ">";
    message += kCrLf;
    message += stored::kChallengeReplyToField;
    message += "\"" + record.ChallengeId + "\" <" + account.FromAddress + ">";
    message += kCrLf;
    message += stored::kChallengeToField;
    message += "<" + std::string(recipient) + ">";
    message += kCrLf;
    message += stored::kChallengeMessageIdField;
    // The same value that the sender enters in the sent list once the challenge is delivered.
    message += record.ChallengeMessageId;
    message += kCrLf;
    // Date and Auto-Submitted keep automatic responders from answering the challenge.
    message += stored::kChallengeDateField;
    message += messageDate();
    message += kCrLf;
    message += stored::kXMailerField;
    message += stored::kXMailerProductName;
    message += kVersionText;
    message += kCrLf;
    message += stored::kChallengeMarkerLine;
    message += kCrLf;
    message += stored::kChallengeAutoSubmittedLine;
    message += kCrLf;
    message += stored::kChallengeSubjectField;
    message += GetHeaderField(header, "SUBJECT:").value;
    message += kCrLf;
    // Mail programs use these two fields to show the challenge beside the message it answers.
    // Without an original Message-ID both are left out rather than written empty.
    const std::string messageId = GetHeaderField(header, "MESSAGE-ID:").value;
    if (!isBlank(messageId)) {
        message += stored::kChallengeInReplyToField;
        message += messageId;
        message += kCrLf;
        message += stored::kChallengeReferencesField;
        message += messageId;
        message += kCrLf;
    }
    message += stored::kChallengeMimeVersionLine;
    message += kCrLf;
    message += stored::kChallengeContentTypeField;
    message += options.ChallengeContentType;
    message += stored::kChallengeCharsetParameter;
    message += options.ChallengeCharset;
    message += kCrLf;
    message += stored::kChallengeTransferEncodingLine;
    message += kCrLf;
    // This second CR LF is the empty line that ends the header. readChallenge cuts at the first
    // empty line and looks for From and To above it, so no field written before this point may
    // produce one.
    message += kCrLf;
    message += fillTemplate(options.Template, "<" + account.FromAddress + ">",
                            std::to_string(record.KarantinLifeTime));

    if (options.IncludeHeaders && !record.FileName.empty()) {
        // `stored` may point into `readBack`, which therefore has to live as long as it does. If
        // the file cannot be read, the challenge is composed without the quoted header.
        const std::string* stored = storedHeader;
        std::optional<std::string> readBack;
        if (stored == nullptr) {
            readBack = readWholeFile(environment.dir.quarantine() / std::string(record.FileName));
            stored = readBack ? &*readBack : nullptr;
        }
        if (stored != nullptr) {
            // Equal size plus a match at position 0 is equality without regard to case; without
            // the size test a longer type that merely begins the same would pass. Every other
            // content type takes the HTML branch.
            const bool plain = trimBlanks(options.ChallengeContentType).size() ==
                                   texts::stored::kChallengePlainContentType.size() &&
                               matchesIgnoringCase(trimBlanks(options.ChallengeContentType), 0,
                                                   texts::stored::kChallengePlainContentType);
            const std::string title = std::string(texts::stored::kChallengeHeaderOfYourMessage) +
                                      std::string(texts::stored::kChallengeHeaderMarker);
            if (plain) {
                message += kCrLf;
                message += texts::stored::kChallengeHeaderMarker;
                message += title;
                message += kCrLf;
                message += headerFileLines(*stored, false);
            } else {
                message += kCrLf;
                message += texts::stored::kChallengeHtmlHeaderStart;
                message += title;
                message += kCrLf;
                // Escaped because header lines often hold addresses in angle brackets, which a
                // browser would take for tags.
                message += headerFileLines(*stored, true);
                message += kCrLf;
                message += texts::stored::kChallengeHtmlHeaderEnd;
                message += kCrLf;
            }
        }
    }
    // The dot has to stand on a line of its own even if the template lacks a final line break.
    // readChallenge looks for exactly CR LF, dot, CR LF at the end.
    message += kCrLf;
    message += kCrLf;
    message += ".";
    message += kCrLf;
    return message;
}

}  // namespace

bool ComposeChallenge(const ChallengeEnvironment& environment, std::string_view header,
                      int accountIndex, AKarantinMsg& record, const std::string* storedHeader) {
    const TypeAccountRecord& account =
        environment.accounts.at(static_cast<std::size_t>(accountIndex));
    const HeaderField field = answeringField(header);
    const std::string address(trimBlanks(ExtractEmailAddress(field.value)));
    // Set before the checks, so a call that returns false may still have replaced an earlier
    // address, even with an empty one.
    record.ReplyAddress = address;
    if (isBlank(field.value) || address.empty() || isBlank(record.ChallengeFileName)) {
        return false;
    }
    const std::string message =
        composeMessage(environment, header, account, record, address, storedHeader);
    const auto file = environment.dir.quarantine() / record.ChallengeFileName;
    if (!writeUnsyncedFile(file, message, kChallengeFileMode)) {
        // Copied at once, since building the message text below may overwrite errno.
        const int error = errno;
        if (environment.ui != nullptr) {
            environment.ui->showError(std::string(texts::msg::kCantWriteChallengeFile) +
                                      file.string() + ": " + std::strerror(error));
        }
        return false;
    }
    return true;
}

}  // namespace kestrova
