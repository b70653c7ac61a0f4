/*
 * Checks the reading and changing of Thunderbird preference text, which is made of
 * user_pref("name", value); statements. readPrefs() turns it into a map from names to strings,
 * whole numbers or flags, and prefStatementText() writes one such value so that it reads back
 * unchanged. applyPrefChanges() works on the text itself, so comments and unrelated statements
 * survive an edit. mergePrefs() and the typed reads prefString() and prefInt() take the map that
 * readPrefs() returns.
 */
#include "platform/thunderbird_prefs.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

namespace kestrova {
namespace {

TEST(ThunderbirdPrefsTest, ReadsValuesOfEveryKindAndEscape) {
    struct Case {
        std::string_view name;
        std::string_view text;
        // The kind counts as well as the value: the number 995 and the string "995" are different
        // results.
        PrefValue expected;
    };
    const std::array<Case, 15> cases{{
        {"plain string", R"(user_pref("a", "pop.example.com");)", std::string("pop.example.com")},
        {"number", R"(user_pref("a", 995);)", 995},
        {"negative number", R"(user_pref("a", -1);)", -1},
        {"flag", R"(user_pref("a", true);)", true},
        {"blanks everywhere", "  user_pref ( \"a\" ,\tfalse ) ;", false},
        {"backslash and quote", R"(user_pref("a", "C:\\Mail\\\"x\"");)",
         std::string(R"(C:\Mail\"x")")},
        {"line ends", R"(user_pref("a", "one\ntwo\rthree");)", std::string("one\ntwo\rthree")},
        {"hex escape", R"(user_pref("a", "\x41\xe9");)", std::string("A\xC3\xA9")},
        {"unicode escape", R"(user_pref("a", "\u00e9\u4e2d");)",
         std::string("\xC3\xA9\xE4\xB8\xAD")},
        {"surrogate pair", R"(user_pref("a", "\ud83d\ude00");)", std::string("\xF0\x9F\x98\x80")},
        {"lone surrogate", R"(user_pref("a", "\udc00!");)", std::string("\xEF\xBF\xBD!")},
        {"raw UTF-8 kept", "user_pref(\"a\", \"J\xC3\xBCrgen\");", std::string("J\xC3\xBCrgen")},
        {"single quotes", R"(user_pref('a', 'it\'s');)", std::string("it's")},
        {"pref and locked attribute", R"(pref("a", 7, locked);)", 7},
        {"missing semicolon at the end", R"(user_pref("a", "x"))", std::string("x")},
    }};
    for (const auto& [name, text, expected] : cases) {
        SCOPED_TRACE(name);
        const auto prefs = readPrefs(text);
        // Ends the test here when nothing was read, as at() would throw on the missing name.
        ASSERT_EQ(prefs.size(), 1U);
        EXPECT_EQ(prefs.at("a"), expected);
    }
}

TEST(ThunderbirdPrefsTest, SkipsCommentsAndBrokenStatementsWithoutLosingTheRest) {
    // Good statements follow the bad ones to show where reading picks up again. The string that is
    // never closed costs only its own line, so "good" on the next one is found. 99999999999 does
    // not fit into 32 bits, and its statement is dropped, not cut to size. A semicolon inside
    // quotes does not end a statement.
    const std::string text =
        "// Mozilla User Preferences\n"
        "# user_pref(\"hashed\", 1);\n"
        "/* user_pref(\"blocked\", 1);\n   still a comment */\n"
        "user_pref(\"broken\", );\n"
        "user_pref(\"unterminated\", \"no end);\n"
        "user_pref(\"good\", 2); // a trailing note\n"
        "user_pref(\"too.big\", 99999999999);\n"
        "garbage here;\n"
        "user_pref(\"last\", \"a;b\");\n";
    const auto prefs = readPrefs(text);
    // The count proves that none of the commented, broken or oversized entries got in.
    EXPECT_EQ(prefs.size(), 2U);
    EXPECT_EQ(prefs.at("good"), PrefValue(2));
    EXPECT_EQ(prefs.at("last"), PrefValue(std::string("a;b")));
}

TEST(ThunderbirdPrefsTest, LaterStatementWinsAndOverridesGoOverTheBase) {
    const auto base =
        readPrefs("user_pref(\"a\", 1);\nuser_pref(\"b\", 2);\nuser_pref(\"a\", 3);\n");
    EXPECT_EQ(base.at("a"), PrefValue(3));
    // The override turns b from a number into a string, so a merge has to replace the kind
    // together with the value.
    const auto merged = mergePrefs(base, readPrefs("user_pref(\"b\", \"x\");"));
    EXPECT_EQ(merged.at("a"), PrefValue(3));
    EXPECT_EQ(merged.at("b"), PrefValue(std::string("x")));
}

TEST(ThunderbirdPrefsTest, WrittenStringsReadBackUnchanged) {
    // The value with a zero byte needs its length of 8 spelled out, because a plain literal would
    // end at the zero. Comment marks in the last value mean nothing inside a string and must not
    // be skipped.
    const std::array<std::string, 6> values{"plain",
                                            R"(back\slash "quoted")",
                                            "line\nend\r",
                                            std::string("nul\0tab\t", 8),
                                            "J\xC3\xBCrgen \xE4\xB8\xAD",
                                            "'single' /* not a comment */ // nor this"};
    for (const auto& value : values) {
        SCOPED_TRACE(value);
        // The name holds quotes too, so names have to be escaped just like values.
        const auto text = prefStatementText("name \"with\" quote", PrefValue(value));
        const auto prefs = readPrefs(text);
        ASSERT_EQ(prefs.size(), 1U);
        EXPECT_EQ(prefs.at("name \"with\" quote"), PrefValue(value));
    }
    // Numbers and flags go without quotes, since quoted ones would read back as strings.
    EXPECT_EQ(prefStatementText("n", PrefValue(110)), "user_pref(\"n\", 110);");
    EXPECT_EQ(prefStatementText("n", PrefValue(false)), "user_pref(\"n\", false);");
}

TEST(ThunderbirdPrefsTest, ChangesReplaceInPlaceRemoveDuplicatesAndAppendTheRest) {
    const std::string text =
        "// keep this comment\n"
        "user_pref(\"a\", 1);\n"
        "user_pref(\"other\", \"stays\");\n"
        "user_pref(\"a\", 2);\n"
        "user_pref(\"gone\", true); user_pref(\"kept.beside\", 5);\n";
    // A value sets a name and nullopt removes it. The first statement for a takes the 9 and the
    // second one goes together with its line. Removing gone leaves its neighbour on the same line,
    // including the blank before it. A name not yet present is added at the end, and removing an
    // absent one changes nothing.
    const auto changed = applyPrefChanges(text, {{"a", PrefValue(9)},
                                                 {"gone", std::nullopt},
                                                 {"new", PrefValue(std::string("n"))},
                                                 {"never.there", std::nullopt}});
    EXPECT_EQ(changed,
              "// keep this comment\n"
              "user_pref(\"a\", 9);\n"
              "user_pref(\"other\", \"stays\");\n"
              " user_pref(\"kept.beside\", 5);\n"
              "user_pref(\"new\", \"n\");\n");
}

TEST(ThunderbirdPrefsTest, ChangesKeepTheLineEndsOfTheFile) {
    struct Case {
        std::string_view name;
        std::string_view text;
        std::string_view expected;
    };
    // An added line takes over the line end already in use, here CR LF. Text that stops without a
    // line end gets one first, or b would land on the same line as a. With no text to go by, LF is
    // used.
    const std::array<Case, 3> cases{{
        {"CR LF", "user_pref(\"x\", 1);\r\nuser_pref(\"a\", 0);\r\n",
         "user_pref(\"x\", 1);\r\nuser_pref(\"a\", 4);\r\nuser_pref(\"b\", 4);\r\n"},
        {"no line end at the end", "user_pref(\"a\", 0);",
         "user_pref(\"a\", 4);\nuser_pref(\"b\", 4);\n"},
        {"empty file", "", "user_pref(\"a\", 4);\nuser_pref(\"b\", 4);\n"},
    }};
    for (const auto& [name, text, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(applyPrefChanges(text, {{"a", PrefValue(4)}, {"b", PrefValue(4)}}), expected);
    }
}

TEST(ThunderbirdPrefsTest, TypedReads) {
    const auto prefs = readPrefs(
        "user_pref(\"s\", \"text\");\nuser_pref(\"n\", 25);\nuser_pref(\"ns\", \"995\");\n"
        "user_pref(\"bad\", \"99x\");\nuser_pref(\"f\", true);\n");
    EXPECT_EQ(prefString(prefs, "s"), "text");
    // A number is not turned into text; the caller gets the same nullopt as for a missing name.
    EXPECT_EQ(prefString(prefs, "n"), std::nullopt);
    EXPECT_EQ(prefString(prefs, "missing"), std::nullopt);
    EXPECT_EQ(prefInt(prefs, "n"), 25);
    // Text that is a number from end to end is accepted, while 99x is refused and not read as 99.
    // A flag does not pass for 1 either.
    EXPECT_EQ(prefInt(prefs, "ns"), 995);
    EXPECT_EQ(prefInt(prefs, "bad"), std::nullopt);
    EXPECT_EQ(prefInt(prefs, "f"), std::nullopt);
}

}  // namespace
}  // namespace kestrova
