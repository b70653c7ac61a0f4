// Header fields, addresses, the byte helpers, the quick viewer's MIME parser and the
// reading of a RETR answer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "headers/email_address.h"
#include "headers/header_field.h"
#include "headers/message_retrieval.h"
#include "headers/mime_message.h"
#include "headers/text_util.h"
#include "support/fake_line_connection.h"

namespace kestrova::fuzz {
namespace {

// Both the header and the field name come from the input. A start of 0 means the field was not
// found, so there is no span to check; the two calls at the end are only required to survive.
void fuzzHeaderField(std::string_view header, std::string_view name) {
    const HeaderField field = GetHeaderField(header, name);
    if (field.start != 0) {
        require(field.start <= field.end && field.end <= header.size(),
                "a field's span lies inside the header");
    }
    SenderAddress(header);
    RecipientDisplayName(header, name);
}

// The address must appear in the text byte for byte, so an extraction that changed case or joined
// separate pieces would fail here. Finding no address is a valid result.
void fuzzAddress(std::string_view text) {
    const std::string address = ExtractEmailAddress(text);
    if (!address.empty()) {
        require(address.find('@') != std::string::npos, "an address holds '@'");
        require(text.find(address) != std::string_view::npos, "an address is part of the text");
    }
}

void fuzzTextHelpers(std::string_view text, std::size_t count) {
    const std::string_view trimmed = detail::trimAscii(text);
    require(text.find(trimmed) != std::string_view::npos, "trimming gives part of the text");
    require(isValidUtf8(detail::repairUtf8(text)), "repaired text is UTF-8");
    // `count` limits characters while the check compares bytes, so it holds for multi-byte text as
    // well.
    const std::string_view first = detail::firstCharacters(text, count);
    require(text.substr(0, first.size()) == first, "the first characters are a prefix");
    // Comparing with an optional makes a refused decoding fail too, not just a wrong one.
    require(detail::decodeBase64(detail::encodeBase64(text)) == std::optional<std::string>(text),
            "base64 round trip");
    // The raw input is seldom valid base64, so its result is not checked.
    detail::decodeBase64(text);
    require(detail::equalsIgnoringCase(detail::upperAscii(text), detail::lowerAscii(text)),
            "upper and lower case compare equal ignoring case");
}

// Whatever charset the message declares, the parsed texts must come out as valid UTF-8. The loop
// goes over pointers to avoid copying the strings.
void fuzzMime(std::string_view text) {
    const MimeMessage message = ParseMimeMessage(text);
    for (const std::string* part : {&message.from, &message.to, &message.subject,
                                    &message.attachments, &message.text, &message.html}) {
        require(isValidUtf8(*part), "every text of a parsed message is UTF-8");
    }
}

// The input's lines are queued as the server's answer before the retrieval starts, so no network
// is involved.
void fuzzRetrieval(std::string_view text) {
    test::FakeLineConnection connection;
    for (std::string_view line : splitLines(text)) {
        connection.addLine(std::string(line));
    }
    SilentUserInterface ui;
    const RetrievedMessage message =
        RetrieveMessage(connection, 1, std::chrono::milliseconds(1000), &ui);
    // The text keeps the closing line with the single dot, which in POP3 ends a multi-line answer.
    // Outcomes other than the two checked here carry no requirement on the text.
    if (message.outcome == RetrieveOutcome::Complete) {
        require(message.text.ends_with(".\r\n"), "a complete message ends with the dot line");
    }
    if (message.outcome == RetrieveOutcome::Refused) {
        require(message.text.empty(), "a refused message has no text");
    }
}

}  // namespace
}  // namespace kestrova::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrova::fuzz;
    const FuzzInput input(data, size);
    // The remainder picks the target, and the text helpers use the quotient as their character
    // count: selector 17 runs them with a count of 3.
    switch (input.selector() % 5) {
        case 0: {
            // The field name comes first in the input and the header second, the reverse of the
            // parameter order.
            const auto parts = input.fields(2);
            fuzzHeaderField(parts[1], parts[0]);
            break;
        }
        case 1:
            fuzzAddress(input.rest());
            break;
        case 2:
            fuzzTextHelpers(input.rest(), input.selector() / 5);
            break;
        case 3:
            fuzzMime(input.rest());
            break;
        default:
            fuzzRetrieval(input.rest());
            break;
    }
    return 0;
}
