#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lists/known_substring_index.h"
#include "lists/required_literal.h"
#include "lists/welcome_expression.h"
#include "platform/file_io.h"

namespace kestrova {
namespace {

TEST(RequiredLiteral, LongestRunEveryMatchHolds) {
    struct Case {
        const char* pattern;
        const char* literal;
    };
    const Case cases[] = {
        {"abc", "abc"},
        {"ab", ""},  // too short to be worth a look
        {"list-id:.*news\\d+\\.example", "list-id:"},
        {"^foo.*newsletter$", "newsletter"},
        {"\\bfoo-(news|digest)\\b", "foo-"},
        {"[а-я]+ word", " word"},
        {"word@[a-z]+\\.org", "word@"},
        {"a\\.b\\.c", "a.b.c"},
        // A quantifier takes its character out of the run, or ends the run after it.
        {"abcd*", "abc"},
        {"abcd?xy", "abc"},
        {"abcd+xyz", "abcd"},
        {"abcd{0,2}xy", "abc"},
        {"abcd{2}xy", "abcd"},
        {"abcd{2,}?xy", "abcd"},
        {"abcжd?", "abcж"},
        {"abcж?", "abc"},
        {"abc\\d{3}def", "abc"},
        // Groups, classes and quoting.
        {"(a)bcd", "bcd"},
        {"(a)?bcd", "bcd"},
        {"x(abc|def)yyy", "yyy"},
        {"(a[)]b)cde", "cde"},
        {"[]abc]def", "def"},
        {"[[:alpha:]]xyz", "xyz"},
        {"\\Qa.b*c\\E", "a.b*c"},
        {"\\Qabcd\\E*", "abc"},
        {"abc[", "abc"},
        {"abc\\", "abc"},
        // What is not read stops the reading; runs before it still count.
        {"abc(?i)def", "abc"},
        {"abc\\x{41}def", "abc"},
        {"abc\\p{Lu}", "abc"},
        {"abc{x", ""},
        // Alternatives of the whole pattern, verbs and broken patterns: nothing.
        {"abc|def", ""},
        {"(abc)|def", ""},
        {"abc(?i)def|ghi", ""},
        {"abc\\x{41}|def", ""},
        {"(*ACCEPT)abc", ""},
        {"ab(x(*ACCEPT))cde", ""},
        {"*abc", ""},
        {"abc)", ""},
        {"[abc", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(RequiredLiteral(c.pattern), c.literal);
    }
}

TEST(RequiredLiteral, CaselessOnlyForAsciiWithoutFoldingLetters) {
    EXPECT_EQ(CaselessRequiredLiteral("Hello"), "HELLO");
    EXPECT_EQ(CaselessRequiredLiteral("a\\.b-c\\d"), "A.B-C");
    EXPECT_EQ(CaselessRequiredLiteral("mask"), "");      // k also matches the Kelvin sign
    EXPECT_EQ(CaselessRequiredLiteral("ways"), "WAYS");  // the long s upper-cases to S
    EXPECT_EQ(CaselessRequiredLiteral("жук"), "");
}

// Whatever the pattern and the text: when the expression matches, the text holds the
// run (the upper-cased text the caseless run). Each text is a sample match with its
// letters in either case or swapped for characters whose case folding is unusual
// (Kelvin sign, long s, dotless i), between random pieces.
TEST(RequiredLiteral, NoMatchLacksItsRun) {
    struct Case {
        const char* pattern;
        const char* sample;
    };
    const Case cases[] = {
        {"abc", "abc"},         {"abc+d", "abccd"},       {"a.cde", "axcde"},
        {"x?abcde", "abcde"},   {"b{1,2}cde", "bbcde"},   {"\\Qa.c\\E+de", "a.ccde"},
        {"(ab)?cde", "cde"},    {"[a-c]+de.f", "bdexf"},  {"ab\\.cd?e", "ab.ce"},
        {"жаба+", "жабаа"},     {"cd(e|f)ab", "cdfab"},   {"e\\w?abcd", "exabcd"},
        {"ask", "ask"},         {"(?i)abc", "abc"},       {"abc(?i)de", "abcDE"},
        {"ıabc", "ıabc"},       {"abc\\d", "abc1"},       {"c\\.dk", "c.dk"},
        {"mis+ion", "mission"}, {"desk-top", "desk-top"},
    };
    const std::vector<std::string> pieces = {"a", "b", "c", "d", "e", "A", "B", ".",    "1",
                                             "ж", "Ж", "ſ", "K", "s", "k", "ı", "\xFF", "\r\n"};
    std::mt19937 generator(7);
    const auto randomPieces = [&] {
        std::string text;
        for (std::size_t i = generator() % 4; i > 0; --i) {
            text += pieces[generator() % pieces.size()];
        }
        return text;
    };
    const auto variant = [&](char c) -> std::string {
        const unsigned choice = generator() % 4;
        if (c == 'k' && choice == 3) {
            return "\u212A";
        }
        if (c == 's' && choice == 3) {
            return "\u017F";
        }
        if (c == 'i' && choice == 3) {
            return "\u0131";
        }
        if (c >= 'a' && c <= 'z' && choice >= 2) {
            return std::string(1, static_cast<char>(c - 'a' + 'A'));
        }
        return std::string(1, c);
    };
    for (const Case& c : cases) {
        for (const bool caseSensitive : {true, false}) {
            SCOPED_TRACE(std::string(c.pattern) +
                         (caseSensitive ? " (case counts)" : " (any case)"));
            const WelcomeExpression expression(c.pattern, caseSensitive);
            ASSERT_TRUE(expression.valid());
            const std::string literal =
                caseSensitive ? RequiredLiteral(c.pattern) : CaselessRequiredLiteral(c.pattern);
            if (literal.empty()) {
                continue;
            }
            int matches = 0;
            for (int round = 0; round < 2000; ++round) {
                std::string text = randomPieces();
                for (const char* at = c.sample; *at != '\0'; ++at) {
                    text += variant(*at);
                }
                text += randomPieces();
                if (expression.match(text, isValidUtf8(text)) != WelcomeExpression::Result::Match) {
                    continue;
                }
                ++matches;
                const std::string searched = caseSensitive ? text : UpperUtf8(text);
                EXPECT_NE(searched.find(literal), std::string::npos) << text;
            }
            EXPECT_GT(matches, 0);  // the property was put to the test
        }
    }
}

TEST(SubstringIndex, MarksEveryPatternPresent) {
    for (const bool dense : {false, true}) {
        SCOPED_TRACE(dense ? "dense" : "sparse");
        SubstringIndex index;
        const std::vector<std::string> patterns = {"he", "she", "his", "hers", "e", "zz"};
        for (std::uint32_t rank = 0; rank < patterns.size(); ++rank) {
            index.add(patterns[rank], rank);
        }
        index.build(dense);
        std::vector<std::uint8_t> present(patterns.size(), 0);
        index.markPresent("ushers", present);
        EXPECT_EQ(present, (std::vector<std::uint8_t>{1, 1, 0, 1, 1, 0}));
        index.markPresent("zz", present);
        EXPECT_EQ(present, (std::vector<std::uint8_t>{1, 1, 0, 1, 1, 1}));
    }
}

}  // namespace
}  // namespace kestrova
