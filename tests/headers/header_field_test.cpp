/*
 * Checks two ways of looking up a field in a raw mail header, a walk over the text and a prebuilt
 * table, and two helpers that draw the sender's address and a recipient's display name from such a
 * header. Fixed cases settle the results for folding, mixed line ends and missing fields, and both
 * lookups must meet them. Random headers then hold the table to the walk, and further tests edit a
 * header through the returned span and try very large input.
 */
#include "headers/header_field.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace std::string_view_literals;

namespace kestrova {
namespace {

// One lookup with its expected result. Start and end are 1-based and inclusive, and 0 in both
// means no value. They count bytes of the raw header, while value has its line ends turned into CR
// LF, so the lengths can differ: for " one\n two" the span 9 to 17 covers 9 bytes and value holds
// 10.
struct FieldCase {
    const char* name;
    // A view and not a C string, so that the case with a NUL byte keeps what follows the NUL.
    std::string_view header;
    std::string_view field;
    std::string_view value;
    std::size_t start;
    std::size_t end;
};

// The field argument is matched as a prefix of a line, ignoring case, so the colon has to be
// passed too: "TO" alone matches "To-Do: x" and yields "-Do: x". An empty value reports 0 and 0
// just like an absent field, but an empty first line with a continuation does count as a value.
TEST(GetHeaderFieldTest, FindsValueAndPosition) {
    // In the first case "Reply-To: a@x" and its CR LF fill bytes 1 to 15 and "To:" fills 16 to 18,
    // so " b@y" spans 19 to 22. A search that matched inside Reply-To would report 10 to 13
    // instead.
    const std::vector<FieldCase> cases = {
        {"reply-to before to", "Reply-To: a@x\r\nTo: b@y\r\n", "TO:", " b@y", 19, 22},
        {"name in any case", "subject: Hi\r\n", "SUBJECT:", " Hi", 9, 11},
        {"field name in lower case", "SUBJECT: Hi\r\n", "subject:", " Hi", 9, 11},
        {"folded over three lines", "Subject: one\r\n two\r\n\tthree\r\nFrom: x\r\n",
         "SUBJECT:", " one\r\n two\r\n\tthree", 9, 26},
        {"lone LF line ends", "Subject: one\n two\nFrom: x\n", "SUBJECT:", " one\r\n two", 9, 17},
        {"lone CR line ends", "X: 1\rTo: a\r b\rY: 2", "TO:", " a\r\n b", 9, 13},
        {"mixed line ends", "X: 1\nTo: a\r\n b\n\tc\rY: 2", "TO:", " a\r\n b\r\n\tc", 9, 17},
        {"absent", "From: x\r\nSubject: y\r\n", "TO:", "", 0, 0},
        {"empty value", "To:\r\nFrom: x\r\n", "TO:", "", 0, 0},
        {"empty first line, continued", "To:\r\n a@b\r\n", "TO:", "\r\n a@b", 4, 9},
        {"same value earlier in another field", "Cc: same\r\nTo: same\r\n", "TO:", " same", 14, 18},
        {"value text inside an earlier field", "Subject: re x\r\nTo: x\r\n", "TO:", " x", 19, 20},
        {"only the first matching line", "To: a\r\nTo: b\r\n", "TO:", " a", 4, 5},
        {"last line without line end", "From: x\r\nTo: y", "TO:", " y", 13, 14},
        {"blank line ends the folding", "To: a\r\n\r\n b\r\n", "TO:", " a", 4, 5},
        {"continuation is not a field line", "X: 1\r\n To: no\r\nTo: yes\r\n", "TO:", " yes", 19,
         22},
        {"NUL byte in the value", "To: a\0b\r\n"sv, "TO:", " a\0b"sv, 4, 7},
        {"no blank after the colon", "To:a@b\r\n", "TO:", "a@b", 4, 6},
        {"prefix of a longer name matches", "To-Do: x\r\n", "TO", "-Do: x", 3, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HeaderField field = GetHeaderField(c.header, c.field);
        EXPECT_EQ(field.value, c.value);
        EXPECT_EQ(field.start, c.start);
        EXPECT_EQ(field.end, c.end);
        // The table is a temporary that is gone after this statement, so the result of get() must
        // not point into the table itself.
        const HeaderField fromTable = HeaderFields(c.header).get(c.field);
        EXPECT_EQ(fromTable.value, c.value);
        EXPECT_EQ(fromTable.start, c.start);
        EXPECT_EQ(fromTable.end, c.end);
    }
}

// Headers built at random from pieces that make names, colons, blanks and every kind of
// line end collide: the table must find what the walk finds, value and span, for names
// with and without their colon.
TEST(HeaderFieldsTest, FindWhatTheWalkFinds) {
    // The NUL piece needs its sv suffix; as a plain literal it would turn into an empty view.
    const std::vector<std::string_view> pieces = {
        "To",  "TO",   "to", "Cc", "Reply-To", "X",    ":",  ": ",  " ",     "\t",
        "a@b", "\r\n", "\n", "\r", "\n\r",     "\0"sv, "::", "To:", "\r\n ", "\r\n\t"};
    // An empty name, a lone colon, two colons and a leading blank are included because the table
    // has to answer them just as the walk's prefix comparison does.
    const std::vector<std::string_view> names = {"TO:", "to:", "CC:",  "REPLY-TO:", "X:",  ":",
                                                 "TO",  "",    "TO::", "A:B:",      " TO:"};
    // With a fixed seed and plain remainders in place of a distribution, the same headers come up
    // with every standard library.
    std::mt19937 random(20261214);
    for (int round = 0; round < 2000; ++round) {
        std::string header;
        const int count = static_cast<int>(random() % 24);
        for (int i = 0; i < count; ++i) {
            header += pieces[random() % pieces.size()];
        }
        const HeaderFields table(header);
        for (const std::string_view name : names) {
            const HeaderField walked = GetHeaderField(header, name);
            const HeaderField found = table.get(name);
            // Stops at the first mismatch; the round and the name are enough to rebuild the
            // failing header from the seed.
            ASSERT_EQ(found.value, walked.value) << "round " << round << " name " << name;
            ASSERT_EQ(found.start, walked.start) << "round " << round << " name " << name;
            ASSERT_EQ(found.end, walked.end) << "round " << round << " name " << name;
        }
    }
}

// Replacing [start, end] must replace exactly the field's value whatever the line ends.
// A view without storage (a default one) is an empty header, under the sanitizers too.
TEST(GetHeaderFieldTest, EmptyViewWithoutStorage) {
    const std::string_view nothing;
    EXPECT_EQ(GetHeaderField(nothing, "FROM:").value, "");
    EXPECT_EQ(HeaderFields(nothing).get("FROM:").value, "");
}

TEST(GetHeaderFieldTest, SpanCoversTheRawValue) {
    // The same header with CR LF, LF and CR. The raw value of To is 6 bytes long in the first and
    // 5 in the others, so a span measured on the CR LF form of the value would cut into the
    // Subject line.
    const std::vector<std::string_view> headers = {
        "From: a\r\nTo: b\r\n c\r\nSubject: s\r\n",
        "From: a\nTo: b\n c\nSubject: s\n",
        "From: a\rTo: b\r c\rSubject: s\r",
    };
    for (const std::string_view header : headers) {
        SCOPED_TRACE(std::string(header));
        const HeaderField field = GetHeaderField(header, "TO:");
        // A start of 0 would make start - 1 wrap to a huge position, and replace would throw.
        ASSERT_NE(field.start, 0u);
        std::string changed(header);
        changed.replace(field.start - 1, field.end - field.start + 1, " new");
        // A span that is too short leaves part of the folded line behind in To; one that is too
        // long swallows the start of Subject. Reading all three fields back catches both.
        EXPECT_EQ(GetHeaderField(changed, "TO:").value, " new");
        EXPECT_EQ(GetHeaderField(changed, "SUBJECT:").value, " s");
        EXPECT_EQ(GetHeaderField(changed, "FROM:").value, " a");
    }
}

TEST(GetHeaderFieldTest, HugeLinesAndManyLines) {
    std::string header = "Subject: " + std::string(1 << 20, 'x') + "\r\n";
    for (int i = 0; i < 100000; ++i) {
        header += "X-Filler: " + std::to_string(i) + "\n";
    }
    // To comes after 100000 filler lines, so finding it means getting past them all, as does
    // establishing that CC is absent.
    header += "To: last@x\r\n";
    const HeaderField to = GetHeaderField(header, "TO:");
    EXPECT_EQ(to.value, " last@x");
    EXPECT_EQ(header.substr(to.start - 1, to.end - to.start + 1), " last@x");
    // The extra 1 is the blank after the colon, which belongs to the value.
    EXPECT_EQ(GetHeaderField(header, "SUBJECT:").value.size(), (1u << 20) + 1);
    EXPECT_EQ(GetHeaderField(header, "CC:").value, "");
    const HeaderFields table(header);
    EXPECT_EQ(table.get("TO:").value, " last@x");
    EXPECT_EQ(table.get("CC:").value, "");
}

TEST(SenderAddressTest, TakesTheAddressOfTheFromField) {
    struct Case {
        const char* name;
        std::string_view header;
        std::string_view address;
    };
    // Sender is no substitute for a missing From, and a From without an address yields an empty
    // string.
    const std::vector<Case> cases = {
        {"name and angle brackets", "To: t@x\r\nFrom: \"Ann\" <ann@example.com>\r\n",
         "ann@example.com"},
        {"plus in the local part", "From: ann+lists@example.com\r\n", "ann+lists@example.com"},
        {"folded", "From: Ann\r\n <ann@example.com>\r\n", "ann@example.com"},
        {"no from field", "Sender: s@x\r\n", ""},
        {"from without address", "From: nobody\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SenderAddress(c.header), c.address);
    }
}

TEST(RecipientDisplayNameTest, NameBeforeTheAddress) {
    struct Case {
        const char* name;
        std::string_view header;
        std::string_view address;
        std::string_view displayName;
    };
    // A quoted name comes without its quotes, while an unquoted one keeps the blank in front of
    // it. To, Cc and Bcc are searched but From is not; a bare address stands for its own name, and
    // "New Addressee" is the answer when the address is not found. The long address has 58
    // characters and is cut to the first 50.
    const std::vector<Case> cases = {
        {"quoted name", "To: \"Ann Lee\" <ann@x.org>\r\n", "ann@x.org", "Ann Lee"},
        {"bare address", "To: ann@x.org\r\n", "ann@x.org", "ann@x.org"},
        {"second of two bare addresses", "To: a@x.org, b@y.org\r\n", "b@y.org", " a@x.org,"},
        {"unquoted name", "To: Ann Lee <ann@x.org>\r\n", "ann@x.org", " Ann Lee"},
        {"second with a name", "To: a@x.org, Bob <b@y.org>\r\n", "b@y.org", " Bob"},
        {"after an angle address", "To: <a@x.org> Bob <b@y.org>\r\n", "b@y.org", " Bob"},
        {"only in bcc", "To: a@x.org\r\nBcc: \"Carl\" <c@z.org>\r\n", "c@z.org", "Carl"},
        {"cc before bcc", "Cc: Dan <d@z.org>\r\nBcc: Other <d@z.org>\r\n", "d@z.org", " Dan"},
        {"in no field", "To: a@x.org\r\nFrom: c@z.org\r\n", "c@z.org", "New Addressee"},
        {"search is case-sensitive", "To: Ann <ANN@X.ORG>\r\n", "ann@x.org", "New Addressee"},
        {"encoded name", "To: =?utf-8?B?0JjQstCw0L0=?= <i@x.org>\r\n", "i@x.org", "Иван"},
        {"encoded koi8-r name", "To: \"=?koi8-r?B?6dfBzg==?=\" <i@x.org>\r\n", "i@x.org", "Иван"},
        {"text around the encoded word is dropped", "To: Dr =?utf-8?Q?J=C3=B6rg?= Jr <j@x.org>\r\n",
         "j@x.org", "Jörg"},
        {"folded name is unfolded", "To: a@x.org,\r\n\tBob <b@y.org>\r\n", "b@y.org", " Bob"},
        {"long bare address cut to 50",
         "To: abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz@x.org\r\n",
         "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz@x.org",
         "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RecipientDisplayName(c.header, c.address), c.displayName);
    }
}

}  // namespace
}  // namespace kestrova
