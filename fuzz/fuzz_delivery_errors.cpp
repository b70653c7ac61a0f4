// The analysis of delivery errors: a message header and the server's answers to the
// fetches it makes (fields split at NUL: header, server lines, signature list), with a
// challenge and one of the user's own messages registered as sent and the challenged
// sender's messages held. The signature file's reader is fuzzed on the third field.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "pop3/check_test_support.h"
#include "pop3/delivery_error_analysis.h"
#include "pop3/report_downloads.h"

namespace kestrova::fuzz {
namespace {

constexpr std::string_view kChallengeId = "<111-222-333-4440001me@home.example>";
constexpr std::string_view kOwnId = "<own.1@home.example>";

void analyse(unsigned flags, std::string_view header, std::string_view serverLines,
             std::string_view signatures) {
    test::IncomingListsFixture fixture;
    fixture.options.incoming.EnableSafeDelete = (flags & 1u) != 0;
    fixture.data.write("sigs.dat", signatures);
    fixture.deliveryErrors.LoadDeliveryErrorSignatures(fixture.data.path("sigs.dat"), fixture.ui);
    fixture.sentList.AddSentRecord("TMP004242", kChallengeId, "me@home.example",
                                   "stranger@far.example", true);
    fixture.sentList.AddSentRecord("", kOwnId, "me@home.example", "friend@near.example", false);
    test::addRecord(fixture, "0001", "stranger@far.example", '1', "TMP004242",
                    std::string(kChallengeId));
    test::addRecord(fixture, "0001", "stranger@far.example", '3');

    test::ScriptedCheck check(fixture);
    for (std::string_view line : splitLines(serverLines)) {
        check.server->lines.addLine(std::string(line));
    }
    // Sizes on both sides of the limit above which only the top of a report is fetched.
    const int size = (flags & 2u) != 0 ? 100000 : 2000;
    AWorkMsg& message = check.add(std::string(header), 1, size);
    ReportDownloads downloads(check.check);
    AnalyzeDeliveryError(check.check, message, message.Header, downloads);
    require(!(message.Delete && message.Visible), "a message is never both passed and deleted");
}

}  // namespace
}  // namespace kestrova::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrova::fuzz;
    const FuzzInput input(data, size);
    const auto parts = input.fields(3);
    analyse(input.selector(), parts[0], parts[1], parts[2]);
    return 0;
}
