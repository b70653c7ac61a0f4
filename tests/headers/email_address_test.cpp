/*
 * Checks that ExtractEmailAddress returns the first address found in free text, or an empty string
 * when there is none. A table of hand-picked texts fixes the edge cases, a random comparison with
 * a PCRE2 pattern covers the combinations nobody thought of, and very long inputs show that the
 * search does not rescan the text from every position. The pattern in the second test is the full
 * definition of what counts as an address, so the scanner and the pattern have to change together.
 */
#include "headers/email_address.h"

#include <gtest/gtest.h>
// PCRE2 needs this before its header is included: it maps the unsuffixed names, such as
// pcre2_compile, to the functions for 8-bit text.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace std::string_view_literals;

namespace kestrova {
namespace {

TEST(ExtractEmailAddressTest, FirstAddressInText) {
    struct Case {
        const char* name;
        std::string_view text;
        std::string_view address;
    };
    // An at sign counts only with an allowed character right before it and a domain character
    // right after it. In "x@ y@z" the first one fails on the blank, and the search goes on to y@z.
    // A dot belongs to the domain only when another label follows, so "a@b..c" stops at a@b.
    const std::vector<Case> cases = {
        {"angle brackets", "John <john.doe@example.com>", "john.doe@example.com"},
        {"plus stays in the local part", "a+b@x", "a+b@x"},
        {"every unquoted local-part character", "<x!#$%&'*+-/=?^_`{|}~.y@d.org>",
         "x!#$%&'*+-/=?^_`{|}~.y@d.org"},
        {"sub-addressed sender", "\"Ann\" <ann+news@lists.example.org>",
         "ann+news@lists.example.org"},
        {"letter case kept", "User@Example.COM", "User@Example.COM"},
        {"trailing dot not taken", "<a@b.c.>", "a@b.c"},
        {"double dot ends the domain", "a@b..c", "a@b"},
        {"first of two", "first@a.com, second@b.com", "first@a.com"},
        {"underscore and hyphen in the domain", "a@b-c_d.e-f", "a@b-c_d.e-f"},
        {"after an encoded name", "=?utf-8?Q?J=C3=B6rg?= <j@x.de>", "j@x.de"},
        {"address ends at a non-ASCII byte", "ab\xC3\xA9@x", ""},
        {"no address", "no address here", ""},
        {"nothing before the at sign", "@x.org", ""},
        {"nothing after the at sign", "a@", ""},
        {"doubled at sign", "a@@b", ""},
        {"invalid at sign before a valid one", "x@ y@z", "y@z"},
        {"quoted local part is not taken whole", "\"a b\"@x.org", ""},
        {"NUL ends the address", "a\0b@x\0y"sv, "b@x"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExtractEmailAddress(c.text), c.address);
    }
}

// The scanner must give what the regular expression gives, leftmost and longest.
TEST(ExtractEmailAddressTest, AgreesWithTheRegularExpression) {
    // The pattern is compiled without the UTF option, so a byte such as 0xC3 is an ordinary
    // character that matches none of the classes.
    const std::string_view pattern =
        "[a-zA-Z\\d!#$%&'*+\\-/=?^_`{|}~.]+@[_a-zA-Z\\d\\-]+(\\.[_a-zA-Z\\d\\-]+)*";
    int error = 0;
    PCRE2_SIZE offset = 0;
    std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> code(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), 0, &error,
                      &offset, nullptr),
        &pcre2_code_free);
    ASSERT_TRUE(code);
    // The match data is sized from the pattern, so its capture group fits and a match gives a
    // result above zero.
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(code.get(), nullptr), &pcre2_match_data_free);

    // So small an alphabet makes at signs, dots and allowed letters meet often, even in texts of
    // at most 23 characters.
    const std::string_view alphabet = "ab1@.+-_ <>\"=\xC3";
    // With a fixed seed and plain remainders the texts are the same in every run, so a failure can
    // be repeated.
    std::mt19937 random(12345);
    for (int round = 0; round < 20000; ++round) {
        std::string text(random() % 24, ' ');
        for (char& c : text) {
            c = alphabet[random() % alphabet.size()];
        }
        const int rc = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()),
                                   text.size(), 0, 0, data.get(), nullptr);
        std::string expected;
        if (rc > 0) {
            // The first pair of offsets is the whole match, with the end exclusive: in "<a@b>" it
            // is 1 and 4, which gives a@b.
            const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
            expected = text.substr(ovector[0], ovector[1] - ovector[0]);
        }
        ASSERT_EQ(ExtractEmailAddress(text), expected) << "text: " << text;
    }
}

// A scanner that started again at each letter would need about n*n/2 steps, some 5*10^11 for the
// first text. There is no time limit here, so such a slowdown shows as a test that hardly ends.
TEST(ExtractEmailAddressTest, LongRunsWithoutAddress) {
    std::string text(1 << 20, 'a');
    EXPECT_EQ(ExtractEmailAddress(text), "");
    std::string ats;
    for (int i = 0; i < 200000; ++i) {
        ats += "a@ ";
    }
    EXPECT_EQ(ExtractEmailAddress(ats + "b@c"), "b@c");
    EXPECT_EQ(ExtractEmailAddress(text + "@x.y"), text + "@x.y");
}

}  // namespace
}  // namespace kestrova
