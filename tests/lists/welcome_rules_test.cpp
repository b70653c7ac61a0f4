/*
 * Checks three layers of the rule list: the file WelcomeRules.dat, the regular expression class
 * with its Cyrillic helpers, and the matching of a raw header against the rules in list order. The
 * tests load text into a WelcomeRuleList or assign rules straight to it, then compare snapshots,
 * match results, user messages and log lines. File tests share a temporary directory and a
 * scripted user interface, match tests a list and a log that collects lines. A randomized test
 * holds the matcher against a plain loop over the rules written here, and the last test calls the
 * matcher on one list from four threads.
 */
#include <gtest/gtest.h>

#include <random>

#include <string>
#include <thread>
#include <vector>

#include "headers/header_field.h"
#include "lists/welcome_expression.h"
#include "lists/welcome_file.h"
#include "lists/welcome_rule_list.h"
#include "platform/file_io.h"
#include "platform/user_interface.h"
#include "platform/version.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

// The state stands third in the aggregate but last here, so a test can leave out the case flag,
// the spoiled flag and the state. The first character of searchString is the type letter: Y makes
// the rest an expression, other letters plain text, so the text "abc" is passed as "Nabc".
AWelcomeRule makeRule(std::string name, int where, std::string searchString, int caseSensitive = 0,
                      bool spoiled = false, int state = 1) {
    return {std::move(name), where, state, std::move(searchString), caseSensitive, spoiled};
}

// Comparing the whole sequence of texts in one assertion also catches an extra message, which a
// search for one text would miss.
std::vector<std::string> messageTexts(const ScriptedUserInterface& ui) {
    std::vector<std::string> texts;
    for (const auto& message : ui.messages()) {
        texts.push_back(message.text);
    }
    return texts;
}

const std::string kBadLine =
    "Bad format of \"Welcome\" rules file.\r\nLine will be skipped. Error in line № ";

class WelcomeFileTest : public ::testing::Test {
  protected:
    test::TempDataDir data;
    ScriptedUserInterface ui;
};

TEST_F(WelcomeFileTest, CurrentLayoutLines) {
    struct Case {
        const char* name;
        // One rule without version line and line end; the loop below adds both.
        std::string line;
        bool kept;
        AWelcomeRule expected;
    };
    // Tabs part name, place, state, search string with its type letter, case flag and an optional
    // spoiled flag. Place must be 0 to 3 and state 0 or 1, else the line is refused. The case flag
    // is never a reason to refuse: a first character of 0 gives 0, and 7, x or nothing gives 1. A
    // name is cut to 30 characters and a search string to 50, type letter included.
    const Case cases[] = {
        {"six fields",
         "List\t2\t1\tYnews.*letter\t0\t1",
         true,
         {"List", 2, 1, "Ynews.*letter", 0, true}},
        {"without the flag", "List\t0\t0\tNabc\t1", true, {"List", 0, 0, "Nabc", 1, false}},
        {"case field of 7", "List\t3\t1\tNabc\t7\t0", true, {"List", 3, 1, "Nabc", 1, false}},
        {"case field missing", "List\t1\t1\tNabc\t", true, {"List", 1, 1, "Nabc", 1, false}},
        {"case from the first character",
         "List\t1\t1\tNabc\t0x",
         true,
         {"List", 1, 1, "Nabc", 0, false}},
        {"case field not a number",
         "List\t1\t1\tNabc\tx\t0",
         true,
         {"List", 1, 1, "Nabc", 1, false}},
        {"long name and string cut",
         std::string(40, 'r') + "\t0\t1\tN" + std::string(60, 's') + "\t1\t0",
         true,
         {std::string(30, 'r'), 0, 1, "N" + std::string(49, 's'), 1, false}},
        {"place 4", "List\t4\t1\tNabc\t1\t0", false, {}},
        {"place not a number", "List\t1x\t1\tNabc\t1\t0", false, {}},
        {"state 2", "List\t0\t2\tNabc\t1\t0", false, {}},
        {"leading zeros", "List\t02\t01\tNabc\t1\t0", true, {"List", 2, 1, "Nabc", 1, false}},
        {"place past 3 behind a zero", "List\t040\t1\tNabc\t1\t0", false, {}},
        {"state past 1 behind a zero", "List\t0\t060\tNabc\t1\t0", false, {}},
        {"no fourth tab", "List\t0\t1\tNabc", false, {}},
        {"bad flag", "List\t0\t1\tNabc\t1\tyes", false, {}},
        {"no tab at all", "List", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Messages pile up in the shared interface, so a refused line of the case before would
        // otherwise show up in this one.
        ui.clear();
        data.write("WelcomeRules.dat", "2.0.0.0\r\n" + c.line + "\r\n");
        WelcomeRuleList list;
        LoadWelcomeRules(list, data.dir(), ui);
        if (c.kept) {
            ASSERT_EQ(list.size(), 1u);
            EXPECT_EQ(list.snapshot()[0], c.expected);
            EXPECT_TRUE(ui.messages().empty());
        } else {
            EXPECT_EQ(list.size(), 0u);
            EXPECT_EQ(messageTexts(ui), std::vector<std::string>{kBadLine + "2"});
        }
    }
}

// In a 1.0 file the last character of the line does not belong to the search string: "Nsubject
// text!" becomes "Nsubject text" and "Yre+x" becomes "Yre+". The layout has no flags, so case
// counts and spoiled is false. A bad line is skipped alone, and the spaces around the version do
// no harm.
TEST_F(WelcomeFileTest, OldLayoutLosesTheLastCharacter) {
    data.write("WelcomeRules.dat",
               " 1.0 \r\n"
               "Old one\t1\t1\tNsubject text!\r\n"
               "Old two\t2\t0\tYre+x\r\n"
               "Broken\t5\t0\tNx!\r\n");
    WelcomeRuleList list;
    LoadWelcomeRules(list, data.dir(), ui);
    EXPECT_EQ(list.snapshot(),
              (std::vector<AWelcomeRule>{{"Old one", 1, 1, "Nsubject text", 1, false},
                                         {"Old two", 2, 0, "Yre+", 1, false}}));
    EXPECT_EQ(messageTexts(ui), std::vector<std::string>{kBadLine + "4"});
}

TEST_F(WelcomeFileTest, SavedRulesReadBackEqual) {
    WelcomeRuleList list;
    // The rules cover UTF-8 text, an expression with backslashes, a disabled rule, and one with an
    // empty name and an empty search string that lacks even the type letter. All must survive the
    // trip through the file.
    list.assign({makeRule("Рассылка", 1, "Nновости", 0, true),
                 makeRule("Expr", 2, "Y^X-List:\\s+\\w+", 1), makeRule("Off", 3, "Nx", 0, false, 0),
                 makeRule("", 0, "", 1)});
    // Set by hand so that the check after saving proves the save cleared the mark.
    list.setChanged(true);
    ASSERT_TRUE(SaveWelcomeRules(list, data.dir(), ui));
    EXPECT_FALSE(list.changed());
    const std::string text = data.read("WelcomeRules.dat");
    EXPECT_EQ(text.substr(0, text.find("\r\n")), kVersionText);
    // The line ends on both sides make sure that the whole line is compared, with both flags
    // written even when the spoiled flag is 0.
    EXPECT_NE(text.find("\r\nExpr\t2\t1\tY^X-List:\\s+\\w+\t1\t0\r\n"), std::string::npos);
    WelcomeRuleList loaded;
    LoadWelcomeRules(loaded, data.dir(), ui);
    EXPECT_EQ(loaded.snapshot(), list.snapshot());
    EXPECT_TRUE(ui.messages().empty());
}

TEST_F(WelcomeFileTest, OldFileIsSavedInTheCurrentLayout) {
    data.write("WelcomeRules.dat", "1.0\r\nOld\t0\t1\tNfriend@x.org;\r\n");
    WelcomeRuleList list;
    LoadWelcomeRules(list, data.dir(), ui);
    ASSERT_TRUE(SaveWelcomeRules(list, data.dir(), ui));
    WelcomeRuleList again;
    LoadWelcomeRules(again, data.dir(), ui);
    EXPECT_EQ(again.snapshot(), list.snapshot());
    EXPECT_EQ(again.snapshot()[0].SearchString, "Nfriend@x.org");
}

TEST_F(WelcomeFileTest, FailuresAreReported) {
    WelcomeRuleList list;
    list.append(makeRule("a", 0, "Na"));
    FileFaultHooks hooks;
    // The hook makes the write fail for whatever path it is asked about, including a temporary
    // one.
    hooks.failWrite = [](const std::filesystem::path&) { return true; };
    EXPECT_FALSE(SaveWelcomeRules(list, data.dir(), ui, &hooks));
    // A failed save must leave the list marked as changed, or the edits would count as stored.
    EXPECT_TRUE(list.changed());
    ASSERT_EQ(ui.messages().size(), 1u);
    // A result of 0 from rfind with start 0 means the text begins with this prefix. What follows
    // the prefix is left open.
    EXPECT_EQ(ui.messages()[0].text.rfind("Error during save file: WelcomeRules.dat\r\n", 0), 0u);

    ui.clear();
    // A directory under the file's name makes reading fail whatever rights the test runs with;
    // taking away permissions would not stop root.
    std::filesystem::create_directory(data.path("WelcomeRules.dat"));
    LoadWelcomeRules(list, data.dir(), ui);
    EXPECT_EQ(messageTexts(ui),
              std::vector<std::string>{"Can't read \"Welcome\" rules from file: WelcomeRules.dat"});
}

// In Unicode ё and Ё lie outside the ranges а-я and А-Я, so a class written with these ranges
// would miss them. The pattern text is rewritten before it is compiled.
TEST(WelcomeExpression, CyrillicRangesTakeInYo) {
    struct Case {
        const char* pattern;
        const char* extended;
    };
    // Only ranges inside a character class grow. Brackets that are escaped or stand between \Q and
    // \E open no class, a "]" right after "[" or "[^" is a literal, and neither "[:alpha:]" nor an
    // escaped "]" ends the class early.
    const Case cases[] = {
        {"[а-я]+", "[а-яё]+"},
        {"[А-Яа-я]", "[А-ЯЁа-яё]"},
        {"а-я", "а-я"},
        {"\\[а-я]", "\\[а-я]"},
        {"[]а-я]", "[]а-яё]"},
        {"[^]а-я]", "[^]а-яё]"},
        {"[[:alpha:]а-я]", "[[:alpha:]а-яё]"},
        {"\\Q[а-я]\\E[а-я]", "\\Q[а-я]\\E[а-яё]"},
        {"[\\]а-я]", "[\\]а-яё]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(ExtendCyrillicRanges(c.pattern), c.extended);
    }
}

// A pattern may compile in only one of its two forms; the other kind of text must still
// be matched, never crash.
TEST(WelcomeExpression, APatternOfOneFormMatchesBothKindsOfText) {
    struct Case {
        const char* name;
        const char* pattern;
        const char* text;
        bool textIsUtf8;
        WelcomeExpression::Result expected;
    };
    // The 8-bit texts contain \xE9 where UTF-8 does not allow it. In the second case \xE0 is the
    // letter а in Windows-1251, yet it does not count as U+0430; in the third the ASCII
    // alternative still finds its text.
    const Case cases[] = {
        // \x{430} exists only in the Unicode form.
        {"unicode-only, UTF-8 text", "\\x{430}", "\xD0\xB0", true,
         WelcomeExpression::Result::Match},
        {"unicode-only, 8-bit text", "\\x{430}", "caf\xE9 \xE0", false,
         WelcomeExpression::Result::NoMatch},
        {"unicode-only, 8-bit text with ASCII", "\\x{430}|abc", "caf\xE9 abc", false,
         WelcomeExpression::Result::Match},
        // A raw byte that is no UTF-8 exists only in the byte form.
        {"bytes-only, 8-bit text", "\xE9", "caf\xE9", false, WelcomeExpression::Result::Match},
        {"bytes-only, UTF-8 text", "\xE9", "caf\xC3\xA9", true, WelcomeExpression::Result::NoMatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WelcomeExpression expression(c.pattern, true);
        // One usable form is enough to be valid, so callers cannot conclude from this that both
        // kinds of text have a compiled pattern.
        ASSERT_TRUE(expression.valid());
        EXPECT_EQ(expression.match(c.text, c.textIsUtf8), c.expected);
    }
}

TEST(WelcomeExpression, UpperCaseFoldsCyrillic) {
    EXPECT_EQ(UpperUtf8("привет, ёжик! abc"), "ПРИВЕТ, ЁЖИК! ABC");
    EXPECT_EQ(UpperUtf8("ça\xFF\xD0"), "ÇA\xFF\xD0");  // stray bytes keep their value
    // Runs of ASCII are taken eight bytes at a time: a letter outside ASCII at each place
    // of such a run.
    for (std::size_t at = 0; at <= 17; ++at) {
        SCOPED_TRACE(at);
        // The letter takes two bytes among 17 ASCII letters. As it moves from offset 0 to 17 it
        // starts before, inside, across the end of and behind the first two blocks of eight.
        EXPECT_EQ(UpperUtf8(std::string(at, 'a') + "ё" + std::string(17 - at, 'z')),
                  std::string(at, 'A') + "Ё" + std::string(17 - at, 'Z'));
    }
}

class WelcomeMatchTest : public ::testing::Test {
  protected:
    WelcomeRuleList list;
    std::vector<std::string> logged;
    // The callback writes into a plain vector without a lock, so it suits calls from one thread
    // only. The threaded test therefore calls MatchWelcomeRules without it.
    WelcomeSkipLog log = [this](const std::string& line) { logged.push_back(line); };

    WelcomeMatch match(std::string_view header) { return MatchWelcomeRules(list, header, log); }
};

TEST_F(WelcomeMatchTest, RulesOfEachKind) {
    struct Case {
        const char* name;
        AWelcomeRule rule;
        std::string header;
        bool matched;
    };
    // With case ignored, both encoded subjects must match a lower-case rule. This needs the
    // encoded word decoded, its charset converted to UTF-8 and both sides folded, in this order.
    const std::string koi8Subject = "Subject: =?koi8-r?B?8NLJ18XU?=\r\n";
    const std::string cp1251Subject = "Subject: =?windows-1251?B?z9DIwsXSIOzo8A==?=\r\n";
    // Place 0 searches From, 1 Subject, 2 the whole header and 3 To. A field value keeps the space
    // behind the colon, which is why two patterns begin with "^ ". The letter X is treated as
    // plain, so "a.c" does not find "abc", as an expression would. An empty search string matches
    // nothing, though every text contains it.
    const Case cases[] = {
        {"plain from", makeRule("r", 0, "Nlist@x.org"), "From: <LIST@X.ORG>\r\n", true},
        {"plain with case", makeRule("r", 0, "Nlist@x.org", 1), "From: <LIST@X.ORG>\r\n", false},
        {"plain in the to field", makeRule("r", 3, "Nme@home"), "To: me@home\r\n", true},
        {"to is not reply-to", makeRule("r", 3, "Nme@home"), "Reply-To: me@home\r\n", false},
        {"other type letter is plain", makeRule("r", 1, "Xa.c"), "Subject: abc\r\n", false},
        {"empty signal string", makeRule("r", 1, "N"), "Subject: abc\r\n", false},
        {"disabled", makeRule("r", 1, "Nabc", 0, false, 0), "Subject: abc\r\n", false},
        {"KOI8-R subject, other letter case", makeRule("r", 1, "Nпривет"), koi8Subject, true},
        {"Windows-1251 subject, other letter case", makeRule("r", 1, "Nпривет мир"), cp1251Subject,
         true},
        {"encoded subject, case counts", makeRule("r", 1, "Nпривет", 1), koi8Subject, false},
        {"expression folds Cyrillic", makeRule("r", 1, "Yпр[а-я]вет"), koi8Subject, true},
        {"expression with case", makeRule("r", 1, "Yпр[а-я]вет", 1), koi8Subject, false},
        {"yo in a lower range", makeRule("r", 1, "Y^ [а-я]ж$", 1), "Subject: ёж\r\n", true},
        {"Yo in an upper range", makeRule("r", 1, "Y^ [А-Я]Ж$", 1), "Subject: ЁЖ\r\n", true},
        {"folded line in all headers", makeRule("r", 2, "Nbar-newsletter"),
         "From: a@b\r\nX-List: foo\r\n bar-newsletter\r\n\r\n", true},
        {"dot matches line ends", makeRule("r", 2, "Yfoo.+bar"), "X-A: foo\r\nX-B: bar\r\n", true},
        {"expression on a 8-bit header", makeRule("r", 2, "Yx-\\w+: \xE9t\xE9"),
         "X-Note: \xE9t\xE9\r\n", true},
        {"field missing", makeRule("r", 1, "Yabc"), "From: abc\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list.assign({c.rule});
        const WelcomeMatch result = match(c.header);
        EXPECT_EQ(result.matched, c.matched);
    }
    // A rule that merely fails to match, is disabled or has an empty plain string leaves no trace
    // in the log; only skipped expressions do.
    EXPECT_TRUE(logged.empty());
}

// The order in the list decides, not the kind of rule. A plain hit must not overtake an earlier
// expression, nor an expression an earlier plain rule, and the spoiled flag comes from the winner.
TEST_F(WelcomeMatchTest, FirstMatchingRuleInListOrderWins) {
    const std::string header = "From: news@list.org\r\nSubject: Weekly news\r\n";
    struct Case {
        const char* name;
        std::vector<AWelcomeRule> rules;
        const char* winner;
        bool spoiled;
    };
    const Case cases[] = {
        {"two plain rules",
         {makeRule("first", 1, "Nweekly", 0, true), makeRule("second", 0, "Nnews@")},
         "first",
         true},
        {"expression before plain",
         {makeRule("none", 1, "Nmonthly"), makeRule("expr", 0, "Y@list\\.org"),
          makeRule("plain", 1, "Nnews")},
         "expr",
         false},
        {"plain before expression",
         {makeRule("plain", 1, "Nnews"), makeRule("expr", 0, "Y@list\\.org")},
         "plain",
         false},
        {"disabled rule passed over",
         {makeRule("off", 1, "Nnews", 0, false, 0), makeRule("on", 1, "Nnews", 0, true)},
         "on",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list.assign(c.rules);
        const WelcomeMatch result = match(header);
        EXPECT_TRUE(result.matched);
        EXPECT_EQ(result.RuleName, c.winner);
        EXPECT_EQ(result.SpoiledFlag, c.spoiled);
    }
}

TEST_F(WelcomeMatchTest, BrokenExpressionIsSkippedAndLoggedOnce) {
    // "(" does not compile, and an expression with nothing behind the Y is reported in the same
    // way. Both are passed over, and the plain rule behind them still gets its turn.
    list.assign({makeRule("broken", 1, "Y("), makeRule("empty", 1, "Y"),
                 makeRule("later", 1, "Nhello", 0, true)});
    for (int i = 0; i < 3; ++i) {
        const WelcomeMatch result = match("Subject: Hello\r\n");
        EXPECT_TRUE(result.matched);
        EXPECT_EQ(result.RuleName, "later");
    }
    const std::string prefix =
        "\"Welcome\" rule skipped: its regular expression does not compile. Name of the rule: ";
    // Three matches give two lines, one for each bad rule, because the report is tied to the
    // version of the list and not to the call.
    EXPECT_EQ(logged, (std::vector<std::string>{prefix + "broken", prefix + "empty"}));

    // A new list version logs again.
    list.append(makeRule("unused", 1, "Nzzz"));
    match("Subject: Hello\r\n");
    EXPECT_EQ(logged.size(), 4u);
}

TEST_F(WelcomeMatchTest, ExpressionHittingTheMatchLimitIsSkipped) {
    // The 40 letters can be split into runs in 2^39 ways, and the "!" in the header makes each of
    // them fail at "$". Without a limit on the work, one such header would block matching for a
    // very long time.
    list.assign({makeRule("hostile", 1, "Y(a+)+$"), makeRule("later", 1, "Na")});
    const std::string header = "Subject: " + std::string(40, 'a') + "!\r\n";
    const WelcomeMatch result = match(header);
    EXPECT_TRUE(result.matched);
    EXPECT_EQ(result.RuleName, "later");
    EXPECT_EQ(logged, std::vector<std::string>{"\"Welcome\" rule skipped: its regular expression "
                                               "hit the match limit. Name of the rule: hostile"});
}

TEST_F(WelcomeMatchTest, HugeAndBinaryHeadersEndNormally) {
    list.assign(
        {makeRule("a", 2, "Y(x|y)*z"), makeRule("b", 2, "Nneedle"), makeRule("c", 1, "Yzz")});
    std::string binary;
    // The factor is odd, so every stretch of 256 bytes holds each byte value once, zero and line
    // ends included. The unsigned product may wrap, which leaves the low eight bits right.
    for (int i = 0; i < (1 << 20); ++i) {
        binary += static_cast<char>((static_cast<unsigned>(i) * 7919u) & 0xFFu);
    }
    // The result is of no interest here; the megabyte of bytes only has to be worked through
    // without a crash or a hang.
    match(binary);
    std::string words = "Subject: ";
    for (int i = 0; i < 20000; ++i) {
        words += "=?utf-8?Q?=3D=3Fx=3FQ=3Fa=3F=3D?= ";
    }
    EXPECT_FALSE(match(words + "\r\n").matched);
}

// The documented walk over the rules, for texts without encoded words.
std::string referenceMatch(const std::vector<AWelcomeRule>& rules, std::string_view header) {
    for (const AWelcomeRule& rule : rules) {
        // Throws on an empty search string, so the rules passed in must carry at least their type
        // letter.
        const std::string signal = rule.SearchString.substr(1);
        if (rule.State == 0 || signal.empty()) {
            continue;
        }
        // Indexed by the place of the rule. Place 2 takes the whole header above and never uses
        // its empty entry.
        static const char* kFields[] = {"FROM:", "SUBJECT:", "", "TO:"};
        const std::string text = rule.WhereSearch == 2
                                     ? std::string(header)
                                     : GetHeaderField(header, kFields[rule.WhereSearch]).value;
        bool found = false;
        if (rule.SearchString.front() == 'Y') {
            const WelcomeExpression expression(signal, rule.CaseSensivity == 1);
            // Every result but Match counts as not found, so an expression that could not be used
            // is passed over here as in the matcher.
            found = expression.match(text, isValidUtf8(text)) == WelcomeExpression::Result::Match;
        } else {
            found = rule.CaseSensivity == 1
                        ? text.find(signal) != std::string::npos
                        : UpperUtf8(text).find(UpperUtf8(signal)) != std::string::npos;
        }
        if (found) {
            return rule.RuleName;
        }
    }
    // An empty name means that no rule matched. The caller names its rules "0", "1" and so on, so
    // the two cannot be confused.
    return {};
}

TEST_F(WelcomeMatchTest, IndexesGiveTheAnswersOfTheWalk) {
    // The fixed seed lets a failing round come back when the same build runs again.
    std::mt19937 generator(99);
    // Few and short pieces make hits and near misses frequent. They mix letter cases and one- and
    // two-byte characters.
    const std::vector<std::string> pieces = {"a", "B", "ab", "Ab", "ж", "Ж", "ё", " ", "-"};
    auto randomText = [&](std::size_t maxPieces) {
        std::string text;
        // May be 0. That yields empty fields, and for a rule the bare "N", which must be passed
        // over.
        const std::size_t count = generator() % (maxPieces + 1);
        for (std::size_t i = 0; i < count; ++i) {
            text += pieces[generator() % pieces.size()];
        }
        return text;
    };
    for (int round = 0; round < 300; ++round) {
        std::vector<AWelcomeRule> rules;
        const int count = static_cast<int>(generator() % 10);
        for (int r = 0; r < count; ++r) {
            // Some expressions, with and without a run every match must hold.
            static const std::vector<std::string> kExpressions = {"Yabab+",    "Y-ab-",  "Yab ab",
                                                                  "Y(ab)?b-a", "YЖab.",  "Y[ab]жab",
                                                                  "Yaba|ba",   "Yab.B-a"};
            // About one rule in three is an expression, so plain rules and expressions compete for
            // the first place in most lists.
            const std::string signal = generator() % 3 == 0
                                           ? kExpressions[generator() % kExpressions.size()]
                                           : "N" + randomText(3);
            rules.push_back(makeRule(std::to_string(r), static_cast<int>(generator() % 4), signal,
                                     static_cast<int>(generator() % 2), false,
                                     generator() % 5 == 0 ? 0 : 1));
        }
        list.assign(rules);
        // The four headers of a round run against one version of the list, so whatever the matcher
        // prepared for the first is used again for the others.
        for (int probe = 0; probe < 4; ++probe) {
            const std::string header = "From: " + randomText(6) + "\r\nSubject: " + randomText(6) +
                                       "\r\nTo:" + randomText(6) + "\r\nX-Other: " + randomText(8) +
                                       "\r\n";
            SCOPED_TRACE(header);
            EXPECT_EQ(match(header).RuleName, referenceMatch(rules, header));
        }
    }
}

TEST_F(WelcomeMatchTest, SharedByManyThreads) {
    list.assign({makeRule("expr", 1, "Yпр[а-я]вет"), makeRule("plain", 0, "Nfriend")});
    std::vector<std::thread> threads;
    std::vector<int> hits(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const bool first = MatchWelcomeRules(list, "Subject: ПРИВЕТ\r\n").matched;
                const bool second = MatchWelcomeRules(list, "From: friend\r\n").matched;
                const bool none = MatchWelcomeRules(list, "From: x\r\n").matched;
                // Each thread writes only its own element, so no lock is needed, and the assertion
                // waits until all threads have joined. The sum reaches 200 only if all three
                // answers were right each time.
                hits[t] += first && second && !none;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(hits, std::vector<int>(4, 200));
}

}  // namespace
}  // namespace kestrova
