// The readers of the list files in the data directory: keys, known addressees, Welcome
// rules, the block list, the URL lists, the mail logs, trash entries, any list file and
// any slot file, plus the text helpers the block list and the URL records use. Each
// run writes the input as the file into a fresh data directory and loads it; a list that
// loads must save and load again with every record kept.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/options.h"
#include "fuzz_input.h"
#include "lists/block_list.h"
#include "lists/block_list_operations.h"
#include "lists/block_list_text.h"
#include "lists/key_list.h"
#include "lists/keys_file.h"
#include "lists/known_file.h"
#include "lists/known_list.h"
#include "lists/mail_log.h"
#include "lists/site_registration.h"
#include "lists/trash.h"
#include "lists/url_record.h"
#include "lists/welcome_file.h"
#include "lists/welcome_rule_list.h"
#include "platform/list_file.h"
#include "platform/random_source.h"
#include "platform/slot_file.h"
#include "support/no_browser_history.h"
#include "support/temp_data_dir.h"

namespace kestrova::fuzz {
namespace {

// A fixed day keeps expiry decisions the same from run to run.
constexpr DayNumber kToday = 46000;

// Loads the list, saves it, loads it twice more: the first save keeps every record and
// what the second load reads, the third reads again.
template <typename List, typename Load, typename Save>
void loadSaveLoad(Load load, Save save) {
    // Each load starts from a newly constructed list, so whatever the second and third lists hold
    // came from the saved file and not from memory. The snapshot is taken before the save, which
    // is handed the list itself.
    List first;
    load(first);
    const auto loaded = first.snapshot();
    save(first);
    List second;
    load(second);
    const auto reloaded = second.snapshot();
    // Only the counts are compared here, so the first save may rewrite a record's contents. The
    // comparison of whole records waits for the third load.
    require(reloaded.size() == loaded.size(), "a saved list keeps every record it loaded");
    save(second);
    List third;
    load(third);
    require(third.snapshot() == reloaded, "saving a reloaded list changes nothing");
}

// All three loads share one options object and one random source. The flag therefore enters the
// second and third loads too, unless a load changes it.
void fuzzKeys(const test::TempDataDir& data, bool firstRun) {
    SilentUserInterface ui;
    SystemRandomSource random;
    Options options;
    options.FirstRun = firstRun;
    loadSaveLoad<KeyList>(
        [&](KeyList& list) { LoadKeys(list, data.dir(), options, ui, random, kToday); },
        [&](KeyList& list) { SaveKeys(list, data.dir(), ui); });
}

void fuzzKnown(const test::TempDataDir& data) {
    SilentUserInterface ui;
    loadSaveLoad<KnownList>([&](KnownList& list) { LoadKnown(list, data.dir(), ui); },
                            [&](KnownList& list) { SaveKnown(list, data.dir(), ui); });
}

void fuzzWelcome(const test::TempDataDir& data) {
    SilentUserInterface ui;
    loadSaveLoad<WelcomeRuleList>(
        [&](WelcomeRuleList& list) { LoadWelcomeRules(list, data.dir(), ui); },
        [&](WelcomeRuleList& list) { SaveWelcomeRules(list, data.dir(), ui); });
}

// With `expire` set, loading may drop old entries. The day is the same in each load, so an entry
// that outlives the first load is judged against the same day in the second.
void fuzzBlockList(const test::TempDataDir& data, bool expire) {
    SilentUserInterface ui;
    Options options;
    options.challenge.DeleteFromBlockList = expire;
    const IsKnownAddress unknown = [](std::string_view) { return false; };
    loadSaveLoad<BlockList>(
        [&](BlockList& list) { LoadBlockList(list, data.dir(), options, ui, unknown, kToday); },
        [&](BlockList& list) { SaveBlockList(list, data.dir(), ui); });
}

// One SiteRegistration holds both lists and one call saves them, so this does not go through
// loadSaveLoad. The check is stricter: the contents must already match after a single save, with
// no allowance for a first save that tidies them.
void fuzzUrlLists(const test::TempDataDir& data) {
    SilentUserInterface ui;
    Options options;
    test::NoBrowserHistory browser;
    SiteRegistration sites(browser, data.dir(), options, ui);
    sites.LoadUrlExclusions();
    sites.LoadUrlPrefixes();
    sites.SaveUrlLists();
    SiteRegistration again(browser, data.dir(), options, ui);
    again.LoadUrlExclusions();
    again.LoadUrlPrefixes();
    require(again.exclusions() == sites.exclusions() && again.prefixes() == sites.prefixes(),
            "saved URL lists read back the same");
}

// Nothing is compared here: the run only shows that reading a log of any content comes to an end
// without crashing.
void fuzzMailLog(const test::TempDataDir& data) {
    SilentUserInterface ui;
    Options options;
    const MailLogs logs(data.dir(), options);
    ReadIncomingLog(logs, ui);
}

// The same input serves three times: as a list file, as a trash entry and, up to its first line
// feed, as a trash file name. Without a line feed `find` gives npos and the whole text becomes the
// name.
void fuzzOtherFiles(const test::TempDataDir& data, std::string_view text) {
    readListFile(data.path("Any.dat"));
    // The name must match the file that the entry point writes under trash/.
    ReadTrashEntry(data.dir(), "46000_5-1.eml");
    const std::string trashName(text.substr(0, text.find('\n')));
    TrashFileDate(trashName);
}

// `slotSize` is at least 1 here. A live slot's text may be shorter than the slot, but formatting
// it must give exactly `slotSize` bytes.
void fuzzSlots(const test::TempDataDir& data, std::size_t slotSize) {
    SlotFile slots(data.path("Any.dat"), slotSize);
    const SlotFile::LoadResult result = slots.load();
    for (const SlotFile::Slot& slot : result.live) {
        require(slot.text.size() <= slotSize, "a slot's text fits its slot");
        require(slots.formatSlot(slot.text).size() == slotSize, "a formatted slot is whole");
    }
}

void fuzzTextHelpers(std::string_view text, std::size_t count) {
    const std::string_view trimmed = detail::trimBlanks(text);
    // Text that trims to nothing passes, because an empty view is found at position 0.
    require(text.find(trimmed) != std::string_view::npos, "trimming gives part of the text");
    detail::upperCaseText(text);
    const std::string_view cut = detail::cutCharacters(text, count);
    // `substr` stops at the end of the text, so a result longer than the text fails this
    // comparison as well.
    require(text.substr(0, cut.size()) == cut, "cut text is a prefix");
    if (const auto host = UrlHostOf(text)) {
        HostWithoutWww(*host);
    }
    if (const auto record = MakeUrlRecord(BrowserVisit{std::string(text), "title", kToday})) {
        require(record->URL.size() <= kMaxUrlTextLength, "a URL record is cut to its limit");
    }
}

}  // namespace
}  // namespace kestrova::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrova;
    using namespace kestrova::fuzz;
    const FuzzInput input(data, size);
    // The remainder picks the target and the quotient, 0 to 28, is left as its parameter. Selector
    // 12 gives target 3 with quotient 1: the block list with expiry on. Empty input has selector 0
    // and loads an empty keys file.
    const unsigned choice = input.selector() % 9;
    // Handled before the directory is made, since the helpers need no file. It also keeps `choice`
    // within the eight entries of kFiles below.
    if (choice == 8) {
        fuzzTextHelpers(input.rest(), input.selector() / 9);
        return 0;
    }
    const test::TempDataDir dir;
    // Indexed by `choice`, so the order must follow the cases of the switch.
    static constexpr const char* kFiles[] = {kKeysFileName,
                                             kKnownFileName,
                                             kWelcomeRulesFileName,
                                             "BlockList.dat",
                                             "UrlExclusions.dat",
                                             "IncomingMail.log",
                                             "Any.dat",
                                             "Any.dat"};
    dir.write(kFiles[choice], input.rest());
    switch (choice) {
        case 0:
            fuzzKeys(dir, (input.selector() / 9) % 2 == 1);
            break;
        case 1:
            fuzzKnown(dir);
            break;
        case 2:
            fuzzWelcome(dir);
            break;
        case 3:
            fuzzBlockList(dir, (input.selector() / 9) % 2 == 1);
            break;
        case 4:
            // The prefixes get the same text as the exclusions written above, so one input
            // exercises both readers.
            dir.write("UrlPrefixes.dat", input.rest());
            fuzzUrlLists(dir);
            break;
        case 5:
            fuzzMailLog(dir);
            break;
        case 6:
            dir.write("trash/46000_5-1.eml", input.rest());
            fuzzOtherFiles(dir, input.rest());
            break;
        default:
            // The added 1 keeps the slot size from being zero. Selector 7 gives 1 byte; selector
            // 250 gives 27 * 16 + 1 = 433, the largest.
            fuzzSlots(dir, 1 + (input.selector() / 9) * 16);
            break;
    }
    return 0;
}
