/*
 * Turns the text of three kinds of CSV address book into rows plus good and rejected counts. The
 * Eudora parser works line by line with a quote search of its own, while the Thunderbird and
 * Google parsers have the whole text split into records, take the first record as the header and
 * find their columns by name. Those two then build one name per record and hand it with the
 * addresses to addEntry, which tests the addresses and does the counting. No state is kept between
 * calls.
 */
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/texts/maintenance.h"
#include "lists/key_syntax.h"
#include "maintenance/import_detail.h"
#include "maintenance/import_parsers.h"

namespace kestrova {
namespace {

using import_detail::addEntry;
using import_detail::fieldAt;
using import_detail::findColumn;

// The next match of the lazy pattern "\".+\"" at or after `from`: the positions of its
// opening and closing quotes. A match needs a quote at least two places after its
// opening one, so when the first quote has none, no later quote has one either.
std::optional<std::pair<std::size_t, std::size_t>> findQuotedField(std::string_view line,
                                                                   std::size_t from) {
    const std::size_t open = line.find('"', from);
    if (open == std::string_view::npos || open + 2 > line.size()) {
        return std::nullopt;
    }
    const std::size_t close = line.find('"', open + 2);
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    return std::make_pair(open, close);
}

// Both quotes are left out: for positions 0 and 4 the length is 4 - 0 - 1 = 3. findQuotedField
// puts the closing quote at least two places after the opening one, so the text is not empty.
std::string_view quotedText(std::string_view line, std::pair<std::size_t, std::size_t> field) {
    return line.substr(field.first + 1, field.second - field.first - 1);
}

// An error text without rows tells the caller that the source is of another kind, unlike a source
// whose entries were merely rejected.
ImportParseResult notInChosenFormat() {
    ImportParseResult result;
    result.error = std::string(texts::msg::kImportNotInChosenFormat);
    return result;
}

// Column names hold no address, so a first record with one in it is taken for data and not for a
// header.
bool anyFieldHoldsAddress(const std::vector<std::string>& record) {
    for (const std::string& field : record) {
        if (ImportEMailPasses(field)) {
            return true;
        }
    }
    return false;
}

// Thunderbird writes its columns in this order in every language; only the names in the
// header row are translated.
constexpr int kThunderbirdFirstName = 0;
constexpr int kThunderbirdLastName = 1;
constexpr int kThunderbirdDisplayName = 2;
constexpr int kThunderbirdNickname = 3;
constexpr int kThunderbirdPrimaryEmail = 4;
constexpr int kThunderbirdSecondaryEmail = 5;

// " ::: " joins several addresses in one Google Contacts cell.
std::vector<std::string_view> splitGoogleValues(std::string_view cell) {
    constexpr std::string_view kSeparator = ":::";
    std::vector<std::string_view> values;
    while (true) {
        const std::size_t at = cell.find(kSeparator);
        // Without a separator `at` is npos and substr takes the rest. An empty cell therefore
        // gives one empty value, which holds no address and adds no row.
        values.push_back(TrimBlanks(cell.substr(0, at)));
        if (at == std::string_view::npos) {
            break;
        }
        cell.remove_prefix(at + kSeparator.size());
    }
    return values;
}

}  // namespace

ImportParseResult ParseCsvAddresses(std::string_view text) {
    ImportParseResult result;
    for (const std::string_view line : import_detail::splitLines(text)) {
        // Blank lines count neither as good nor as rejected.
        if (TrimBlanks(line).empty()) {
            continue;
        }
        const auto name = findQuotedField(line, 0);
        // The address is searched behind the name's closing quote. A line without a quoted name
        // has no address either and is rejected.
        const auto email = name ? findQuotedField(line, name->second + 1) : std::nullopt;
        if (!email || !ImportEMailPasses(quotedText(line, *email))) {
            ++result.rejected;
            continue;
        }
        import_detail::addRow(result, quotedText(line, *name), quotedText(line, *email));
    }
    return result;
}

ImportParseResult ParseThunderbirdCsv(std::string_view text) {
    const auto records =
        import_detail::parseDelimitedRecords(text, import_detail::guessDelimiter(text));
    if (records.empty()) {
        return notInChosenFormat();
    }
    const std::vector<std::string>& header = records.front();
    int firstName = findColumn(header, "First Name");
    int lastName = findColumn(header, "Last Name");
    int displayName = findColumn(header, "Display Name");
    int nickname = findColumn(header, "Nickname");
    int primary = findColumn(header, "Primary Email");
    int secondary = findColumn(header, "Secondary Email");
    // The address column alone decides whether the header can be read by name. A name column that
    // is missing just yields empty fields.
    if (primary < 0) {
        // A translated header row: the columns stand where Thunderbird always puts them.
        if (header.size() <= static_cast<std::size_t>(kThunderbirdSecondaryEmail) ||
            anyFieldHoldsAddress(header)) {
            // Index 5 must exist, so a header of fewer than six columns is refused, as is a first
            // record that already holds an address.
            return notInChosenFormat();
        }
        // All six indices are replaced together, even one that was found by name, so the record is
        // read by one scheme throughout.
        firstName = kThunderbirdFirstName;
        lastName = kThunderbirdLastName;
        displayName = kThunderbirdDisplayName;
        nickname = kThunderbirdNickname;
        primary = kThunderbirdPrimaryEmail;
        secondary = kThunderbirdSecondaryEmail;
    }
    ImportParseResult result;
    for (std::size_t i = 1; i < records.size(); ++i) {
        const auto& record = records[i];
        // The name comes from the display name, then from first and last name, then from the
        // nickname. If all are empty, addEntry names the row by its address.
        std::string name(fieldAt(record, displayName));
        if (name.empty()) {
            name =
                import_detail::joinNames({fieldAt(record, firstName), fieldAt(record, lastName)});
        }
        if (name.empty()) {
            name = fieldAt(record, nickname);
        }
        addEntry(result, name, {fieldAt(record, primary), fieldAt(record, secondary)});
    }
    return result;
}

ImportParseResult ParseGoogleCsv(std::string_view text) {
    const auto records =
        import_detail::parseDelimitedRecords(text, import_detail::guessDelimiter(text));
    if (records.empty()) {
        return notInChosenFormat();
    }
    const std::vector<std::string>& header = records.front();
    // A contact may have several address columns, and each of them can add rows, in header order.
    std::vector<int> emailColumns;
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (import_detail::isGoogleEmailColumn(header[i])) {
            emailColumns.push_back(static_cast<int>(i));
        }
    }
    if (emailColumns.empty()) {
        return notInChosenFormat();
    }
    // An export need not have all these columns: findColumn gives -1 for a missing one, fieldAt
    // turns that into an empty text, and the name steps below move on to the next source.
    const int name = findColumn(header, "Name");
    const int givenName = findColumn(header, "Given Name");
    const int additionalName = findColumn(header, "Additional Name");
    const int familyName = findColumn(header, "Family Name");
    const int firstName = findColumn(header, "First Name");
    const int middleName = findColumn(header, "Middle Name");
    const int lastName = findColumn(header, "Last Name");
    const int nickname = findColumn(header, "Nickname");
    ImportParseResult result;
    for (std::size_t i = 1; i < records.size(); ++i) {
        const auto& record = records[i];
        std::string shown(fieldAt(record, name));
        if (shown.empty()) {
            shown = import_detail::joinNames({fieldAt(record, givenName),
                                              fieldAt(record, additionalName),
                                              fieldAt(record, familyName)});
        }
        if (shown.empty()) {
            shown =
                import_detail::joinNames({fieldAt(record, firstName), fieldAt(record, middleName),
                                          fieldAt(record, lastName)});
        }
        if (shown.empty()) {
            shown = fieldAt(record, nickname);
        }
        // These are views into `records`, which stays unchanged until addEntry has copied what it
        // keeps.
        std::vector<std::string_view> emails;
        for (const int column : emailColumns) {
            for (const std::string_view value : splitGoogleValues(fieldAt(record, column))) {
                emails.push_back(value);
            }
        }
        addEntry(result, shown, emails);
    }
    return result;
}

}  // namespace kestrova
