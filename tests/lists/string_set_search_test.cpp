/*
 * Checks a search that looks for many strings in one text and marks those that occur. Both tests
 * go through presentIn, which adds the strings, builds the search and collects one flag for each
 * string. The first test compares the flags with a table of edge cases, the second with the
 * results of std::string::find on random input.
 */
#include "lists/string_set_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace kestrova {
namespace {

// The index of a pattern serves as its id, so result[i] belongs to patterns[i], even when the same
// string appears twice.
std::vector<std::uint8_t> presentIn(const std::vector<std::string>& patterns,
                                    std::string_view text) {
    StringSetSearch search;
    for (std::uint32_t id = 0; id < patterns.size(); ++id) {
        search.add(patterns[id], id);
    }
    // Comes after the last add and before the search, the order in which the class is used.
    search.build();
    // One flag per id, all zero at first, so a string that is not found keeps its 0.
    std::vector<std::uint8_t> present(patterns.size(), 0);
    search.markPresent(text, present);
    return present;
}

TEST(StringSetSearch, MarksEveryStringPresent) {
    using namespace std::string_literals;
    // In "ushers", "she" starts at offset 1, "he" and "hers" at 2 and "e" at 3, so overlapping
    // matches must all be marked. The `s` suffix keeps the zero byte in "a\0b"; without it the
    // string would end after "a".
    const std::vector<
        std::tuple<const char*, std::vector<std::string>, std::string, std::vector<std::uint8_t>>>
        cases = {
            {"strings of every length, overlapping",
             {"he", "she", "his", "hers", "e", "ushers", "sherlock"},
             "ushers",
             {1, 1, 0, 1, 1, 1, 0}},
            {"at the very start and the very end", {"abcd", "wxyz", "bcdw"}, "abcdwxyz", {1, 1, 1}},
            {"longer than what is left of the text", {"wxyz!", "xyz"}, "abcdwxyz", {0, 1}},
            {"same first four bytes, different rest",
             {"news@one.org", "news@two.org", "news", "news@"},
             "from news@two.org",
             {0, 1, 1, 1}},
            {"the same string under two ids", {"digest", "digest"}, "the digest", {1, 1}},
            {"the same short string under two ids", {"ab", "xy", "ab"}, "cab", {1, 0, 1}},
            {"bytes with the high bit, and a zero byte",
             {"\xD0\x9E\xD1\x82\xD1\x87", "a\0b"s, "\xFF\xFE"},
             "x\xD0\x9E\xD1\x82\xD1\x87\xD1\x91 a\0b"s,
             {1, 1, 0}},
            {"a text shorter than four bytes", {"abcd", "ab"}, "abc", {0, 1}},
            {"an empty string never matches", {"", "z"}, "z", {0, 1}},
            {"nothing added", {}, "anything", {}},
        };
    for (const auto& [name, patterns, text, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(presentIn(patterns, text), expected);
    }
}

// Over a two-letter alphabet nearly every position passes the first test and many strings
// share their first four bytes, so the comparisons after it are put to work.
TEST(StringSetSearch, FindsWhatAPlainSearchFinds) {
    // The fixed seed gives the same rounds in every run, so a failure can be repeated.
    std::mt19937 random(21);
    const auto randomText = [&](std::size_t length) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i) {
            text += "ab"[random() % 2];
        }
        return text;
    };
    for (int round = 0; round < 200; ++round) {
        std::vector<std::string> patterns;
        const std::size_t count = 1 + random() % 40;
        for (std::size_t p = 0; p < count; ++p) {
            // Lengths run from 1 to 12, below and above the four-byte start, and never reach 0:
            // find() reports an empty string as present, while the search never matches one.
            patterns.push_back(randomText(1 + random() % 12));
        }
        // Between 0 and 119 characters, so an empty text and texts shorter than some of the
        // patterns can occur.
        const std::string text = randomText(random() % 120);
        std::vector<std::uint8_t> expected;
        for (const std::string& pattern : patterns) {
            expected.push_back(text.find(pattern) != std::string::npos ? 1 : 0);
        }
        ASSERT_EQ(presentIn(patterns, text), expected) << "text " << text;
    }
}

}  // namespace
}  // namespace kestrova
