// The slot records of the quarantine, the candidates and the sent messages: one slot's
// text parsed and formatted again, and whole files loaded by their stores, saved and
// loaded again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/accounts.h"
#include "core/options.h"
#include "fuzz_input.h"
#include "lists/block_list.h"
#include "lists/mail_log.h"
#include "platform/random_source.h"
#include "pop3/candidate_record.h"
#include "pop3/candidates_store.h"
#include "pop3/quarantine_record.h"
#include "pop3/quarantine_store.h"
#include "pop3/quarantine_view.h"
#include "pop3/sent_list.h"
#include "pop3/sent_record.h"
#include "support/temp_data_dir.h"

namespace kestrova::fuzz {
namespace {

// The fixed time that the candidates and sent stores get as their clock, so that an input gives
// the same result whenever it is run.
constexpr DayNumber kNow = 46000.5;

// A record parsed from a slot formats into a slot that parses again (else saving a
// loaded list would turn the record into a bad slot), and that second text is stable.
template <typename Record, typename Parse, typename Format>
void slotRoundTrip(std::string_view text, std::size_t slotSize, Parse parse, Format format) {
    // `substr` clamps, so input shorter than a slot reaches the parser unpadded, and anything past
    // the first slot is ignored.
    const std::optional<Record> first = parse(text.substr(0, slotSize));
    // A refused slot is a normal outcome for arbitrary input; the properties below hold only for
    // records the parser accepted.
    if (!first) {
        return;
    }
    const std::string formatted = format(*first);
    std::optional<Record> second = parse(formatted);
    require(second.has_value(), "a parsed record formats into a slot that parses");
    std::optional<Record> third = parse(format(*second));
    require(third.has_value(), "a reformatted record parses");
    // The second and third records are compared through their formatted text, so Record needs no
    // equality operator. The first formatted text is left out of the comparison, because
    // formatting may tidy what the raw input held.
    require(format(*third) == format(*second), "formatting a parsed record is stable");
}

// Counts the records whose Deleted flag is the character '0'. Comparing these counts instead of
// list sizes lets a save leave out deleted records without failing the check.
template <typename Record>
std::size_t liveCount(const std::vector<Record>& records) {
    std::size_t count = 0;
    for (const Record& record : records) {
        count += record.Deleted == '0' ? 1 : 0;
    }
    return count;
}

void fuzzQuarantineFile(const test::TempDataDir& data) {
    Options options;
    AccountTable accounts;
    BlockList blocks;
    MailLogs logs(data.dir(), options);
    SilentUserInterface ui;
    SystemRandomSource random;
    QuarantineView view;
    QuarantineList list;
    QuarantineContext context{list, view, blocks, data.dir(), options, accounts, logs, ui, random};
    // Input that the loader refuses ends the run. Once a load has succeeded, the save and the
    // second load must succeed too.
    if (!LoadQuarantine(context)) {
        return;
    }
    const std::size_t loaded = liveCount(list.snapshot());
    require(SaveQuarantine(list, data.dir(), ui), "a loaded quarantine saves");
    QuarantineList again;
    // Only the list is new; the view, block list, accounts and logs are the ones the first load
    // used.
    QuarantineContext second{again, view, blocks, data.dir(), options, accounts, logs, ui, random};
    require(LoadQuarantine(second), "a saved quarantine loads");
    require(liveCount(again.snapshot()) == loaded, "a saved quarantine keeps every record");
}

void fuzzCandidatesFile(const test::TempDataDir& data) {
    Options options;
    SilentUserInterface ui;
    const auto clock = [] { return kNow; };
    CandidatesStore store(data.path("Candidates.dat"), options, ui, clock);
    store.LoadCandidates(nullptr);
    // The outcome of the load is not looked at, so this counts whatever the store holds after it,
    // which may be nothing.
    const std::size_t loaded = liveCount(store.snapshot());
    // A save that reports failure ends the run quietly here, whereas for the quarantine and the
    // sent list it breaks a property.
    if (!store.SaveCandidates()) {
        return;
    }
    CandidatesStore again(data.path("Candidates.dat"), options, ui, clock);
    again.LoadCandidates(nullptr);
    require(liveCount(again.snapshot()) == loaded, "saved candidates keep every record");
}

void fuzzSentFile(const test::TempDataDir& data) {
    Options options;
    SilentUserInterface ui;
    const auto clock = [] { return kNow; };
    SentList list(data.path("SentAddress.dat"), options, ui, clock);
    if (!list.LoadSentList()) {
        return;
    }
    const std::size_t loaded = liveCount(list.snapshot());
    require(list.SaveSentList(), "a loaded sent list saves");
    // A second object on the same path, so its records can only come from the file just saved.
    SentList again(data.path("SentAddress.dat"), options, ui, clock);
    require(again.LoadSentList(), "a saved sent list loads");
    // Only the number of live records is compared, so a change in a record's contents would not
    // show here; the single-slot cases test the formatting.
    require(liveCount(again.snapshot()) == loaded, "a saved sent list keeps every record");
}

}  // namespace
}  // namespace kestrova::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrova;
    using namespace kestrova::fuzz;
    const FuzzInput input(data, size);
    const std::string_view text = input.rest();
    // Remainders 0 to 2 test one slot in memory and 3 to 5 a whole file on disk. Empty input has
    // selector 0 and hands the quarantine parser an empty slot.
    switch (input.selector() % 6) {
        case 0:
            slotRoundTrip<AKarantinMsg>(
                text, kQuarantineSlotSize,
                [](std::string_view slot) { return parseQuarantineSlot(slot, 1); },
                [](const AKarantinMsg& r) { return formatQuarantineSlot(r); });
            break;
        case 1:
            slotRoundTrip<ACandidate>(
                text, kCandidateSlotSize,
                [](std::string_view slot) { return parseCandidateSlot(slot); },
                [](const ACandidate& r) { return formatCandidateSlot(r); });
            break;
        case 2:
            slotRoundTrip<ASentAddress>(
                text, kSentSlotSize, [](std::string_view slot) { return parseSentSlot(slot); },
                [](const ASentAddress& r) { return formatSentSlot(r); });
            break;
        default: {
            const test::TempDataDir dir;
            static constexpr std::string_view kFiles[] = {"quarantine.dat", "Candidates.dat",
                                                          "SentAddress.dat"};
            // The remainder is 3, 4 or 5 here, so the unsigned subtraction cannot wrap and the
            // index stays within kFiles. Selector 10 leaves 4, which gives file 1, the candidates.
            const unsigned file = input.selector() % 6 - 3;
            // The names must agree with the paths the functions below open; otherwise they would
            // load from a directory without the input.
            dir.write(std::string(kFiles[file]), text);
            if (file == 0) {
                fuzzQuarantineFile(dir);
            } else if (file == 1) {
                fuzzCandidatesFile(dir);
            } else {
                fuzzSentFile(dir);
            }
            break;
        }
    }
    return 0;
}
