/*
 * Defines how the columns of each management table are shown and sorted, and builds the tables
 * from these definitions. A column pairs a function for the cell's text with a comparison for the
 * sort, so dates and numbers sort by value whatever their text looks like. Small builders make
 * both functions from one getter, the per-list functions assemble the columns, and the
 * ManagementTables constructor hands them over. The helpers at the end find a column by field name
 * and search or shorten UTF-8 text.
 */
#include "management/management_tables.h"

#include <cmath>
#include <utility>

#include "core/texts.h"
#include "lists/key_syntax.h"
#include "lists/welcome_expression.h"
#include "lists/welcome_rule_list.h"

namespace kestrova {
namespace {

// Texts sort without regard to letter case; texts equal but for case keep a fixed order.
int compareTexts(const std::string& a, const std::string& b) {
    // "ab" and "AB" fold alike, so the plain comparison below decides and puts "AB" first (0x41
    // before 0x61). Without it they would tie, and the storage order would show through.
    const int folded = UpperUtf8(a).compare(UpperUtf8(b));
    if (folded != 0) {
        return folded;
    }
    return a.compare(b);
}

// Day 0 means no date and gives an empty cell. The sort uses the number, so such rows come before
// later days when ascending.
std::string dateText(DayNumber day) {
    return day == 0 ? std::string() : formatShortDate(day);
}

// As with dateText, a moment of 0 gives an empty cell.
std::string dateTimeText(DayNumber moment) {
    return moment == 0 ? std::string() : formatShortDateTime(moment);
}

std::string flagText(bool flag) {
    return flag ? "Yes" : "";
}

template <typename Row, typename Get>
TableColumn<Row> textColumn(std::string_view field, std::string_view caption, Get get) {
    // The getter is captured by value because the column outlives this call. Its result is turned
    // into a std::string at once, so a getter may return a string or a view.
    return {{std::string(field), std::string(caption), false},
            [get](const Row& row) { return std::string(get(row)); },
            [get](const Row& a, const Row& b) {
                return compareTexts(std::string(get(a)), std::string(get(b)));
            }};
}

// `get` gives a number; the cell shows `show` of it, sorted by the number.
template <typename Row, typename Get, typename Show>
TableColumn<Row> valueColumn(std::string_view field, std::string_view caption, bool numeric,
                             Get get, Show show) {
    // Text and comparison start from the same value but part ways after it: 9 sorts before 10,
    // although the text "10" sorts before "9". The value's type needs only the < operator, which
    // compareValues uses in both directions.
    return {{std::string(field), std::string(caption), numeric},
            [get, show](const Row& row) { return std::string(show(get(row))); },
            [get](const Row& a, const Row& b) { return compareValues(get(a), get(b)); }};
}

template <typename Row, typename Get>
TableColumn<Row> numberColumn(std::string_view field, std::string_view caption, Get get) {
    // The generic parameter lets one builder serve any number type that std::to_string accepts.
    return valueColumn<Row>(field, caption, true, get,
                            [](auto value) { return std::to_string(value); });
}

template <typename Row, typename Get>
TableColumn<Row> dateColumn(std::string_view field, std::string_view caption, Get get) {
    // Not marked numeric, yet still sorted by the day number and not by the formatted date.
    return valueColumn<Row>(field, caption, false, get, dateText);
}

template <typename Row, typename Get>
TableColumn<Row> dateTimeColumn(std::string_view field, std::string_view caption, Get get) {
    return valueColumn<Row>(field, caption, false, get, dateTimeText);
}

// A date that a row may lack; rows without one sort first.
template <typename Row, typename Get>
TableColumn<Row> optionalDateColumn(std::string_view field, std::string_view caption, Get get) {
    // An empty std::optional is less than one holding a value, which puts the rows without a date
    // first. A stored day 0 also shows an empty cell but sorts after them.
    return valueColumn<Row>(field, caption, false, get, [](const std::optional<DayNumber>& day) {
        return day ? dateText(*day) : std::string();
    });
}

std::vector<TableColumn<KeyRow>> keyColumns() {
    using R = KeyRow;
    // The order matters: the table is built without a sort column, so column 0, the key, is its
    // first sort. The first text of each column is the field name that columnOf looks for, the
    // second is the caption.
    return {
        textColumn<R>("PostBoxName", "Key", [](const R& r) { return r.PostBoxName; }),
        textColumn<R>("Description", "Purpose, description",
                      [](const R& r) { return r.Description; }),
        textColumn<R>("TypeIndicator", "Type", [](const R& r) { return r.TypeIndicator; }),
        valueColumn<R>(
            "State", "State", false, [](const R& r) { return r.State; },
            [](std::int32_t state) { return KeyStateName(state); }),
        dateColumn<R>("DateCreation", "Created", [](const R& r) { return r.DateCreation; }),
        optionalDateColumn<R>("DateActivation", "Activated",
                              [](const R& r) { return r.DateActivation; }),
        valueColumn<R>(
            "LifeTime", "Life time (days)", true, [](const R& r) { return r.LifeTime; },
            [](const std::optional<std::int32_t>& days) {
                // A missing life time leaves the cell empty and sorts before any number, 0
                // included.
                return days ? std::to_string(*days) : std::string();
            }),
        optionalDateColumn<R>("DateExpiration", "Expires",
                              [](const R& r) { return r.DateExpiration; }),
        valueColumn<R>(
            "SpoiledFlag", "Spoiled", false, [](const R& r) { return r.SpoiledFlag; }, flagText),
    };
}

std::vector<TableColumn<FriendRow>> knownColumns() {
    using R = FriendRow;
    // HisKeyType and WherePutHisKey have no column; the rows only carry them so that they can be
    // written back to the list.
    return {
        textColumn<R>("FriendName", "Name", [](const R& r) { return r.FriendName; }),
        textColumn<R>("FriendEMail", "E-Mail", [](const R& r) { return r.FriendEMail; }),
        textColumn<R>("HisKeyForMe", "His key for me", [](const R& r) { return r.HisKeyForMe; }),
        textColumn<R>("MyKeyForHim", "My keys for him", [](const R& r) { return r.MyKeyForHim; }),
        textColumn<R>("MyKeyForHimDefault", "Default key",
                      [](const R& r) { return r.MyKeyForHimDefault; }),
        valueColumn<R>(
            "MyKeyForHimState", "Key state", false, [](const R& r) { return r.MyKeyForHimState; },
            [](std::int32_t state) {
                // -2 marks a row without keys (kNoKeyState in known_table.cpp) and is shown as an
                // empty cell instead of being passed to KeyStateName.
                return state == -2 ? std::string_view() : KeyStateName(state);
            }),
        textColumn<R>("FriendComment", "Comment", [](const R& r) { return r.FriendComment; }),
    };
}

std::vector<TableColumn<WelcomeRuleRow>> ruleColumns() {
    using R = WelcomeRuleRow;
    return {
        textColumn<R>("RuleName", "Rule name", [](const R& r) { return r.RuleName; }),
        valueColumn<R>(
            "WhereSearchIndicator", "Detect by", false, [](const R& r) { return r.WhereSearch; },
            [](std::int32_t where) { return WelcomeWhereName(where); }),
        textColumn<R>("SearchStringWithoutType", "Signal string",
                      [](const R& r) { return r.SearchStringWithoutType; }),
        valueColumn<R>(
            "State", "State", false, [](const R& r) { return r.State; },
            [](std::int32_t state) {
                // Every state but 0 is shown as enabled. The sort still uses the stored number, so
                // rows with states 1 and 2 read alike but sort apart.
                return KeyStateName(state == 0 ? kKeyDisabled : kKeyEnabled);
            }),
        valueColumn<R>(
            "CaseSensivity", "Case sensitive", false, [](const R& r) { return r.CaseSensivity; },
            [](std::int32_t value) { return flagText(value != 0); }),
        valueColumn<R>(
            "SpoiledFlag", "Spoiled", false, [](const R& r) { return r.SpoiledFlag; }, flagText),
    };
}

std::vector<TableColumn<ABlockList>> blockColumns() {
    using R = ABlockList;
    // Column 0, the address, is also the first sort of this table.
    return {
        textColumn<R>("AddressField", "Address", [](const R& r) { return r.AddressField; }),
        textColumn<R>("CommentField", texts::caption::kBlockListColumnComment,
                      [](const R& r) { return r.CommentField; }),
        dateColumn<R>("CreatedDateField", texts::caption::kBlockListColumnCreated,
                      [](const R& r) { return r.CreatedDateField; }),
        dateColumn<R>("WillBeDeleteDateField", texts::caption::kBlockListColumnWillBeDeleted,
                      [](const R& r) { return r.WillBeDeleteDateField; }),
    };
}

std::vector<TableColumn<QuarantineViewRow>> quarantineColumns() {
    using R = QuarantineViewRow;
    return {
        textColumn<R>("AccountName", "Account", [](const R& r) { return r.AccountName; }),
        textColumn<R>("KarantinFrom", "From", [](const R& r) { return r.KarantinFrom; }),
        textColumn<R>("KarantinTo", "To", [](const R& r) { return r.KarantinTo; }),
        textColumn<R>("KarantinSubject", "Subject", [](const R& r) { return r.KarantinSubject; }),
        // Ties in the moment of admission keep the order of the records.
        {{"KarantinDate", "Date", false},
         [](const R& r) { return dateTimeText(r.KarantinDate); },
         [](const R& a, const R& b) {
             const int byDate = compareValues(a.KarantinDate, b.KarantinDate);
             // With equal dates, records 7 and 12 compare as -1, so 7 comes first, and 12 comes
             // first when the sort is descending. Without this step the stable sort would keep the
             // storage order in both directions.
             return byDate != 0 ? byDate : compareValues(a.Recno, b.Recno);
         }},
        textColumn<R>("MsgStateText", "State", [](const R& r) { return r.MsgStateText; }),
        numberColumn<R>("KarantinMsgSize", "Size (KB)",
                        [](const R& r) { return r.KarantinMsgSize; }),
        dateColumn<R>("WillBeDeletedDate", "It will be deleted",
                      [](const R& r) { return r.WillBeDeletedDate; }),
        dateColumn<R>("ChellengeSentDate", "Challenge sent",
                      [](const R& r) { return r.ChellengeSentDate; }),
    };
}
// The index of KarantinDate in quarantineColumns, counted from 0. A column added or removed before
// it must change this number as well.
constexpr std::size_t kQuarantineSortColumn = 4;

std::vector<TableColumn<CandidateRow>> candidateColumns() {
    using R = CandidateRow;
    return {
        textColumn<R>("CandFromEMail", "From:", [](const R& r) { return r.CandFromEMail; }),
        textColumn<R>("CandToEMail", "To:", [](const R& r) { return r.CandToEMail; }),
        textColumn<R>("CandSubject", "Subject:", [](const R& r) { return r.CandSubject; }),
        valueColumn<R>(
            "CandState", "State", false, [](const R& r) { return r.CandState.value_or(0); },
            [](std::int32_t state) {
                // CandStateIndicator takes a whole row, so a temporary one carries the state to
                // it, and the cell's text can depend on nothing else. A missing state arrives here
                // as 0 through value_or and looks and sorts like a stored 0.
                CandidateRow shown;
                shown.CandState = state;
                return CandStateIndicator(shown);
            }),
        dateTimeColumn<R>("CandDateReceived", texts::names::kCandidateColumnReceived,
                          [](const R& r) { return r.CandDateReceived; }),
    };
}
// The index of CandDateReceived in candidateColumns; it has to follow any change in the columns
// before it.
constexpr std::size_t kCandidatesSortColumn = 4;

std::vector<TableColumn<TrashEntry>> deletedColumns() {
    using R = TrashEntry;
    return {
        {{"DateFieldString", "Date", false},
         [](const R& r) { return r.DateFieldString; },
         [](const R& a, const R& b) {
             // The cell shows the stored date text, while the order comes from the number beside
             // it, since date texts need not sort by time.
             return compareValues(a.DateFieldNumber, b.DateFieldNumber);
         }},
        textColumn<R>("FromField", "From:", [](const R& r) { return r.FromField; }),
        textColumn<R>("ToField", "To:", [](const R& r) { return r.ToField; }),
        textColumn<R>("SubjectField", "Subject:", [](const R& r) { return r.SubjectField; }),
    };
}

std::vector<TableColumn<LogTableRow>> logColumns() {
    using R = LogTableRow;
    // Time and importance show ready-made texts but sort by the values behind them, so importance
    // follows its level and not the alphabet. Entries with equal times keep their storage order,
    // because the table's sort is stable.
    return {
        {{"time", "Time", false},
         [](const R& r) { return r.timeText; },
         [](const R& a, const R& b) { return compareValues(a.time, b.time); }},
        {{"importanceName", "Importance", false},
         [](const R& r) { return r.importanceName; },
         [](const R& a, const R& b) { return compareValues(a.importance, b.importance); }},
        textColumn<R>("text", "Action", [](const R& r) { return r.text; }),
    };
}

}  // namespace

// Only the quarantine and candidates tables name a first sort column; the others start with column
// 0. The two logs share one definition, but each gets its own copy of the columns.
ManagementTables::ManagementTables()
    : keys(keyColumns()),
      known(knownColumns()),
      rules(ruleColumns()),
      blockList(blockColumns()),
      quarantine(quarantineColumns(), kQuarantineSortColumn),
      candidates(candidateColumns(), kCandidatesSortColumn),
      deleted(deletedColumns()),
      incomingLog(logColumns()),
      outgoingLog(logColumns()) {}

// The name must match exactly, letter case included. Check the answer before using it: setSort
// silently turns an index that is too large into the last column, while cellText throws.
std::optional<std::size_t> columnOf(const TableSource& table, std::string_view fieldName) {
    const auto& columns = table.columns();
    for (std::size_t index = 0; index < columns.size(); ++index) {
        if (columns[index].fieldName == fieldName) {
            return index;
        }
    }
    return std::nullopt;
}

bool cellContains(std::string_view cell, std::string_view text, bool caseSensitive) {
    // Tested before the empty cell, so that an empty search text matches every cell, empty ones
    // too.
    if (text.empty()) {
        return true;
    }
    if (cell.empty()) {
        return false;
    }
    if (cell.find(text) != std::string_view::npos) {
        return true;
    }
    // Reached when the exact search failed. Without case sensitivity both sides are folded: "mail"
    // is not in "Anna@Mail", but "MAIL" is in "ANNA@MAIL".
    return !caseSensitive && UpperUtf8(cell).find(UpperUtf8(text)) != std::string::npos;
}

std::string firstCharacters(std::string_view text, std::size_t maxCharacters) {
    std::size_t characters = 0;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const auto byte = static_cast<unsigned char>(text[index]);
        // A byte that does not continue a sequence starts a character.
        if ((byte & 0xC0) != 0x80) {
            // The cut falls where the first surplus character starts, so the last one kept has all
            // its bytes. With a limit of 2, "aéb" (61 C3 A9 62) counts 61 and C3, passes over A9
            // and stops at 62, returning the three bytes of "aé".
            if (characters == maxCharacters) {
                return std::string(text.substr(0, index));
            }
            ++characters;
        }
    }
    return std::string(text);
}

}  // namespace kestrova
