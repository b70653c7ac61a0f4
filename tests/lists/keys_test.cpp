/*
 * Checks the handling of mail keys: a code is normalised, looked up in a KeyList, picked out of
 * message headers, expired by day, and carried to Keys.dat and back. Random draws, user answers
 * and file failures are scripted, and the current day is passed in as a number, so results don't
 * depend on the clock. The lookup tests hold LookUpKey against a slow regular expression walk over
 * the same keys. The file tests share a fixture whose directory, message log and random sequence
 * live through one test, so the order of saves and loads within a test matters.
 */
#include <gtest/gtest.h>

// pcre2.h needs the code unit width before it is included; 8 makes the plain pcre2_ names work on
// bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <random>
#include <string>
#include <vector>

#include "core/options.h"
#include "lists/key_choice.h"
#include "lists/key_list.h"
#include "lists/key_search.h"
#include "lists/key_syntax.h"
#include "lists/keys_file.h"
#include "platform/file_io.h"
#include "platform/ini_file.h"
#include "platform/random_source.h"
#include "platform/user_interface.h"
#include "platform/version.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

// Answers from a fixed sequence (each taken modulo the bound) and records the bounds.
class SequenceRandom : public RandomSource {
  public:
    // The sequence must hold at least one value, because below() takes its index modulo the size.
    explicit SequenceRandom(std::vector<std::uint32_t> values) : m_values(std::move(values)) {}
    std::uint32_t below(std::uint32_t bound) override {
        bounds.push_back(bound);
        // The index wraps, so a short sequence repeats: {5} answers 5 on each call. Code that
        // redraws until a name is free therefore needs a free value somewhere in the sequence.
        const std::uint32_t value = m_values[m_next++ % m_values.size()];
        return value % bound;
    }
    std::vector<std::uint32_t> bounds;

  private:
    std::vector<std::uint32_t> m_values;
    std::size_t m_next = 0;
};

// Sets the name, state and spoiled flag; the remaining fields keep the defaults of AVPostBox, and
// tests that need a type, dates or life time fill them in afterwards.
AVPostBox makeKey(std::string name, int state = kKeyEnabled, bool spoiled = false) {
    AVPostBox key;
    key.PostBoxName = std::move(name);
    key.State = state;
    key.SpoiledFlag = spoiled;
    return key;
}

// Keeps the order in which the messages were shown, so a test can compare the whole log at once
// and notice extra messages as well as missing ones.
std::vector<std::string> messageTexts(const ScriptedUserInterface& ui) {
    std::vector<std::string> texts;
    for (const auto& message : ui.messages()) {
        texts.push_back(message.text);
    }
    return texts;
}

// Normalising trims the ends, raises the case and puts zeros after the third character until the
// text has nine characters. So "key12" becomes KEY, four zeros and 12, while a text that is
// already longer, such as KEY1234567, isn't cut.
TEST(KeySyntax, NormalForm) {
    struct Case {
        const char* text;
        const char* normal;
    };
    const Case cases[] = {
        {"key12", "KEY000012"},
        {" KEY123456 ", "KEY123456"},
        {"kEy000001", "KEY000001"},
        {"KEY1234567", "KEY1234567"},
        {"\tkey1\r", "KEY000001"},
        {"ke", "KE0000000"},
        {"", "000000000"},
        {"KEY12345", "KEY012345"},
        {"abc12345678", "ABC12345678"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(NormalizeKey(c.text), c.normal);
    }
}

// Validity is judged on the text as given, without normalising: lower case, a leading space or a
// missing digit is refused. A chain is whole nine-character keys back to back, so an incomplete
// last key spoils the chain even when the first one is good.
TEST(KeySyntax, ValidKeysAndChains) {
    struct Case {
        const char* text;
        bool key;
        bool chain;
    };
    const Case cases[] = {
        {"KEY123456", true, true},           {"", false, true},
        {"key123456", false, false},         {"KEY12345", false, false},
        {"KEY1234567", false, false},        {"KEY12345A", false, false},
        {"KEY000001KEY000002", false, true}, {"KEY000001KEY00000X", false, false},
        {"KEY000001KEY00000", false, false}, {" KEY12345", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsValidKey(c.text), c.key);
        EXPECT_EQ(IsValidKeyChain(c.text), c.chain);
    }
}

// Numbers out of range are treated differently: an odd state gets the name Unknown, an odd type
// gets an empty name.
TEST(KeySyntax, NamesOfStatesAndTypes) {
    EXPECT_EQ(KeyStateName(1), "Enabled");
    EXPECT_EQ(KeyStateName(0), "Disabled");
    EXPECT_EQ(KeyStateName(-1), "Expired");
    EXPECT_EQ(KeyStateName(7), "Unknown");
    EXPECT_EQ(KeyTypeName(0), "Permanent");
    EXPECT_EQ(KeyTypeName(1), "Temporary");
    EXPECT_EQ(KeyTypeName(2), "");
}

// Both scripted values lie below the bound, so the modulo leaves them alone and 42 shows the
// padding to six digits.
TEST(KeyNames, NewNamesAreSixDigitsBelowTheTopValue) {
    SequenceRandom random({42, 999998});
    EXPECT_EQ(NewKeyName(random), "KEY000042");
    EXPECT_EQ(NewKeyName(random), "KEY999998");
    ASSERT_EQ(random.bounds.size(), 2u);
    EXPECT_EQ(random.bounds[0], 999999u);  // 999999 itself is never drawn
}

TEST(KeyNames, UniqueNameSkipsNamesInUse) {
    KeyList list;
    list.append(makeKey("KEY000001"));
    list.append(makeKey("KEY000002"));
    // Draws 1, 2 and 1 again hit names in use, so the name comes from the fourth draw.
    SequenceRandom random({1, 2, 1, 3});
    EXPECT_EQ(NewUniqueKeyName(list, random), "KEY000003");
    EXPECT_FALSE(IsKeyNameFree(list, "KEY000001"));
    EXPECT_TRUE(IsKeyNameFree(list, "KEY000004"));
    EXPECT_EQ(KeyStateOf(list, "KEY000002"), kKeyEnabled);
    // An absent key yields 0, the same number that KeyStateName calls Disabled. A caller that must
    // tell the two apart needs LookUpKey, which reports kKeyNotFound.
    EXPECT_EQ(KeyStateOf(list, "KEY999999"), 0);
}

// The activation day counts as the first day of life, so the last valid day is activation plus
// life time minus one. Activated on 45000 with 10 days, a key is valid through 45009 and expired
// on 45010.
TEST(KeyExpiry, TemporaryKeyExpiresOnItsLastDayPlusOne) {
    const DayNumber activated = 45000;
    struct Case {
        const char* name;
        int type;
        int state;
        int lifeTime;
        DayNumber today;
        int expected;
    };
    // Whole days decide: 45009.99 still counts as day 45009. A life time of zero leaves no valid
    // day, so such a key is expired on the day it is activated. Expiry applies to enabled
    // temporary keys; a disabled one keeps its state even when its time has run out.
    const Case cases[] = {
        {"last valid day", kKeyTemporary, kKeyEnabled, 10, activated + 9, kKeyEnabled},
        {"first day after", kKeyTemporary, kKeyEnabled, 10, activated + 10, kKeyExpired},
        {"time of day ignored", kKeyTemporary, kKeyEnabled, 10, activated + 9.99, kKeyEnabled},
        {"zero life time", kKeyTemporary, kKeyEnabled, 0, activated, kKeyExpired},
        {"permanent", kKeyPermanent, kKeyEnabled, 10, activated + 100, kKeyEnabled},
        {"disabled stays disabled", kKeyTemporary, kKeyDisabled, 1, activated + 5, kKeyDisabled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AVPostBox key = makeKey("KEY000001", c.state);
        key.PostBoxType = c.type;
        key.DateActivation = activated;
        key.LifeTime = c.lifeTime;
        UpdateKeyExpiry(key, c.today);
        EXPECT_EQ(key.State, c.expected);
    }
}

// Tolerance allows one character of the stored name to be wrong or missing in the candidate, no
// more.
TEST(LookUpKey, ExactAndTolerantMatching) {
    struct Case {
        const char* name;
        std::vector<AVPostBox> keys;
        const char* candidate;
        bool acceptWrongKeys;
        bool found;
        int state;
    };
    const std::vector<AVPostBox> one = {makeKey("KEY123456", 1)};
    // An exact match anywhere in the list beats a tolerant one that stands earlier; among tolerant
    // matches the list order decides. KEY123451 is one digit away from both KEY123450 and
    // KEY123459, so the first of them gives state 0. Stored names are compared as they stand, in
    // their own letter case, which is why a stored "key12" is out of reach for KEY12.
    const Case cases[] = {
        {"exact", one, "KEY123456", false, true, 1},
        {"one digit missing", one, "KEY12345", true, true, 1},
        {"last digit wrong", one, "KEY123457", true, true, 1},
        {"first digit wrong", one, "KEY023456", true, true, 1},
        {"one digit missing, no tolerance", one, "KEY12345", false, false, kKeyNotFound},
        {"two digits wrong", one, "KEY124556", true, false, kKeyNotFound},
        {"exact key later in the list wins",
         {makeKey("KEY123457", 0), makeKey("KEY123456", 1)},
         "KEY123456",
         true,
         true,
         1},
        {"first tolerant match in list order",
         {makeKey("KEY123450", 0), makeKey("KEY123459", 1)},
         "KEY123451",
         true,
         true,
         0},
        {"short code in normal form", {makeKey("KEY000012", -1)}, "KEY12", false, true, -1},
        {"hand-edited name never equals",
         {makeKey("key12", 1)},
         "KEY12",
         false,
         false,
         kKeyNotFound},
        {"hand-edited name not tolerant either",
         {makeKey("key12", 1)},
         "KEY12",
         true,
         false,
         kKeyNotFound},
        {"longer name compared with the normal form",
         {makeKey("KEY001234", 0)},
         "KEY1235",
         true,
         true,
         0},
        {"spoiled flag reported", {makeKey("KEY555555", 1, true)}, "KEY555555", false, true, 1},
        {"empty list", {}, "KEY123456", true, false, kKeyNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyList list;
        // A new list for each case keeps keys of an earlier case from answering.
        list.assign(c.keys);
        const KeyLookup result = LookUpKey(list, c.candidate, c.acceptWrongKeys);
        EXPECT_EQ(result.found, c.found);
        EXPECT_EQ(result.State, c.state);
    }
}

// The documented tolerant walk, one compiled expression per key position, with the
// exact key looked for first.
int referenceLookUp(const std::vector<AVPostBox>& keys, const std::string& candidate,
                    bool acceptWrongKeys) {
    // Just the candidate is normalised. Its normal form has at least nine characters in upper
    // case, so a short or lower case stored name can't equal it.
    const std::string normal = NormalizeKey(candidate);
    for (std::size_t k = 0; k < keys.size(); ++k) {
        if (keys[k].PostBoxName == normal) {
            return static_cast<int>(k);
        }
    }
    // The exact pass has run over the whole list by now, so without tolerance there is nothing
    // left to try.
    if (!acceptWrongKeys) {
        return -1;
    }
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const std::string& name = keys[k].PostBoxName;
        // A name at most one character longer than the candidate meets the raw text, otherwise the
        // padded form. KEY12345 must stay raw to match KEY123456 with its last digit missing,
        // since padding would shift the digits to KEY012345. KEY1235 is two shorter than
        // KEY001234, so it is compared as KEY001235, where one digit differs.
        const std::string text = name.size() <= candidate.size() + 1 ? candidate : normal;
        for (std::size_t i = 0; i < name.size(); ++i) {
            // The position i accepts any one character or none, which covers both a wrong and a
            // missing character. At the last position substr starts at the end of the name, which
            // is allowed and gives an empty tail. The names used here consist of letters, digits
            // and spaces, so they need no quoting in the expression.
            const std::string pattern = name.substr(0, i) + ".?" + name.substr(i + 1);
            int error = 0;
            PCRE2_SIZE offset = 0;
            pcre2_code* code =
                pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                              PCRE2_DOTALL, &error, &offset, nullptr);
            EXPECT_NE(code, nullptr) << pattern;
            pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
            // No anchors are set, so the name may also be found inside a longer text. The result
            // is negative when nothing matches.
            const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                                       0, 0, data, nullptr);
            pcre2_match_data_free(data);
            pcre2_code_free(code);
            if (rc >= 0) {
                // Leaving at the first match keeps the list order as the tie-break.
                return static_cast<int>(k);
            }
        }
    }
    return -1;
}

// Compares LookUpKey with the walk over 300 random lists of 1 to 12 keys, with and without
// tolerance.
TEST(LookUpKey, IndexGivesTheAnswersOfTheExpressionWalk) {
    // The fixed seed repeats the same lists on each run, so a mismatch can be reproduced.
    std::mt19937 generator(20261212);
    auto digits = [&](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            // Three different digits instead of ten make equal names and names one digit apart
            // frequent, which is where list order and tolerance matter.
            text += static_cast<char>('0' + generator() % 3);
        }
        return text;
    };
    for (int round = 0; round < 300; ++round) {
        std::vector<AVPostBox> keys;
        const int count = 1 + static_cast<int>(generator() % 12);
        for (int k = 0; k < count; ++k) {
            std::string name;
            // Half of the remainders fall to the default, a regular key. The others give lower
            // case, short and space-padded names, which a hand-edited file could contain and which
            // the two lookups must still treat alike.
            switch (generator() % 6) {
                case 0:
                    name = "key" + digits(1 + static_cast<int>(generator() % 6));
                    break;
                case 1:
                    name = "KEY" + digits(1 + static_cast<int>(generator() % 5));
                    break;
                case 2:
                    name = " KEY" + digits(6) + "  ";
                    break;
                default:
                    name = "KEY" + digits(6);
            }
            keys.push_back(makeKey(name, k));  // the state tells which key matched
        }
        const std::string candidate = "KEY" + digits(1 + static_cast<int>(generator() % 6));
        KeyList list;
        list.assign(keys);
        // Both modes run on the same list object, so the second lookup also shows that the first
        // one left nothing behind that changes the answer.
        for (bool tolerant : {false, true}) {
            SCOPED_TRACE(candidate + (tolerant ? " tolerant" : " exact"));
            const int expected = referenceLookUp(keys, candidate, tolerant);
            const KeyLookup result = LookUpKey(list, candidate, tolerant);
            EXPECT_EQ(result.found, expected >= 0);
            if (expected >= 0) {
                EXPECT_EQ(result.State, expected);
            }
        }
    }
}

// Covers names far beyond nine characters, here 70 and 69, where the choice between raw text and
// normal form depends on the exact lengths.
TEST(LookUpKey, LongPaddedNamesAgreeWithTheWalk) {
    const std::string padding(60, ' ');
    const std::vector<AVPostBox> keys = {makeKey(" KEY123456" + padding, 0),
                                         makeKey("KEY123456" + padding, 1)};
    KeyList list;
    list.assign(keys);
    // The second candidate contains the first name with one wrong digit, starting at its third
    // character. The third has 68 characters: the 70-character name is compared with the normal
    // form and fails, while the 69-character one meets the raw text and matches with its 5
    // missing. The first and last are too short for a raw comparison with either name and find
    // nothing.
    const std::string candidates[] = {"KEY123456", "xx KEY123457" + padding, "KEY12346" + padding,
                                      "KEY1234" + padding};
    for (const std::string& candidate : candidates) {
        SCOPED_TRACE("[" + candidate + "]");
        const int expected = referenceLookUp(keys, candidate, true);
        const KeyLookup result = LookUpKey(list, candidate, true);
        EXPECT_EQ(result.found, expected >= 0);
        EXPECT_EQ(result.State, expected >= 0 ? expected : kKeyNotFound);
    }
}

// Whatever LookUpKey keeps between calls must follow the list: a key appended after a lookup has
// to be found, and a state changed through modify has to be seen.
TEST(LookUpKey, SeesKeysAddedAfterAnEarlierLookup) {
    KeyList list;
    list.append(makeKey("KEY111111"));
    EXPECT_FALSE(LookUpKey(list, "KEY222222", true).found);
    list.append(makeKey("KEY222222", 0));
    EXPECT_EQ(LookUpKey(list, "KEY222222", true).State, 0);
    // The name stays the same and just the state changes, so a lookup that remembers the old state
    // would still answer 0.
    list.modify([](std::vector<AVPostBox>& keys) { keys.back().State = -1; });
    EXPECT_EQ(LookUpKey(list, "KEY222222", true).State, -1);
}

std::string base64(std::string_view text) {
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Three bytes become four symbols of six bits each. The test adds to i instead of subtracting
    // from the size, which would wrap round for texts shorter than two bytes.
    for (; i + 2 < text.size(); i += 3) {
        // The casts to unsigned char keep bytes above 127 from being sign-extended over their
        // neighbours.
        const unsigned v = (static_cast<unsigned char>(text[i]) << 16) |
                           (static_cast<unsigned char>(text[i + 1]) << 8) |
                           static_cast<unsigned char>(text[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    // One byte left over gives two symbols and two equals signs, two bytes give three symbols and
    // one. A text of 15 bytes, such as the one encoded for the subject test, makes five full
    // groups and skips this part.
    if (i < text.size()) {
        unsigned v = static_cast<unsigned char>(text[i]) << 16;
        if (i + 1 < text.size()) {
            v |= static_cast<unsigned char>(text[i + 1]) << 8;
        }
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < text.size() ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// The fields are searched as To, Cc, then Subject, whatever their order in the header, and the
// first one that holds a code decides.
TEST(FindKeyInHeaders, FieldsInOrder) {
    KeyList list;
    list.append(makeKey("KEY123456", kKeyEnabled));
    // This is the one spoiled key and also the one disabled key, so the expected flag can be
    // derived from the expected state.
    list.append(makeKey("KEY654321", kKeyDisabled, true));
    list.append(makeKey("KEY000012", kKeyExpired));
    struct Case {
        const char* name;
        std::string header;
        bool searchSubject;
        bool acceptWrong;
        // A code that is read but not in the list gives UnknownKey and is still returned; NoKey
        // means that no code was read at all.
        KeySearchOutcome outcome;
        const char* code;
        int state;
    };
    // The key is hidden by the encoding, so it can be found only after the encoded word has been
    // decoded.
    const std::string encodedSubject = "Subject: =?utf-8?B?" + base64("Hello KEY654321") + "?=\r\n";
    const Case cases[] = {
        {"key in the to display name",
         "From: a@b.c\r\nTo: \"Me KEY123456\" <me@x.org>\r\nSubject: hi\r\n\r\n", true, false,
         KeySearchOutcome::Found, "KEY123456", kKeyEnabled},
        {"to field decides over subject", "To: me KEY654321 <me@x.org>\r\nSubject: KEY123456\r\n",
         true, false, KeySearchOutcome::Found, "KEY654321", kKeyDisabled},
        {"cc before subject", "To: me@x.org\r\nSubject: KEY123456\r\nCc: KEY654321 <a@b>\r\n", true,
         false, KeySearchOutcome::Found, "KEY654321", kKeyDisabled},
        {"subject used", "To: me@x.org\r\nSubject: re: KEY123456\r\n", true, false,
         KeySearchOutcome::Found, "KEY123456", kKeyEnabled},
        {"subject ignored when switched off", "To: me@x.org\r\nSubject: re: KEY123456\r\n", false,
         false, KeySearchOutcome::NoKey, "", kKeyNotFound},
        {"key only inside an encoded subject", "To: me@x.org\r\n" + encodedSubject, true, false,
         KeySearchOutcome::Found, "KEY654321", kKeyDisabled},
        {"lower case key in subject", "Subject: key12 please\r\n", true, false,
         KeySearchOutcome::Found, "KEY12", kKeyExpired},
        {"key inside a longer word", "Subject: MONKEY12 business\r\n", true, false,
         KeySearchOutcome::Found, "KEY12", kKeyExpired},
        {"at most six digits", "Subject: KEY1234567\r\n", true, false, KeySearchOutcome::Found,
         "KEY123456", kKeyEnabled},
        {"wrong key", "To: KEY999999 <me@x.org>\r\n", true, false, KeySearchOutcome::UnknownKey,
         "KEY999999", kKeyNotFound},
        {"wrong digit tolerated", "To: KEY123457 <me@x.org>\r\n", true, true,
         KeySearchOutcome::Found, "KEY123457", kKeyEnabled},
        {"reply-to is not to", "Reply-To: KEY123456 <a@b>\r\nSubject: hi\r\n", true, false,
         KeySearchOutcome::NoKey, "", kKeyNotFound},
        {"KEY without digits", "To: KEY <a@b>\r\nSubject: KEYS\r\n", true, true,
         KeySearchOutcome::NoKey, "", kKeyNotFound},
        {"empty header", "", true, true, KeySearchOutcome::NoKey, "", kKeyNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TypeIncomingMailRecord incoming;
        incoming.SearchKeyAtSubject = c.searchSubject;
        incoming.AcceptWrongKeys = c.acceptWrong;
        const KeySearchResult result = FindKeyInHeaders(list, c.header, incoming);
        EXPECT_EQ(result.outcome, c.outcome);
        // The code is the text read from the header in upper case, not the name of the matching
        // key: KEY12 is returned for the stored KEY000012, and KEY123457 for KEY123456 under
        // tolerance. At most six digits are taken, so KEY1234567 gives KEY123456.
        EXPECT_EQ(result.keyCode, c.code);
        EXPECT_EQ(result.State, c.state);
        if (c.outcome == KeySearchOutcome::Found) {
            EXPECT_EQ(result.SpoiledFlag, c.state == kKeyDisabled);
        }
    }
}

TEST(FindKeyInHeaders, HugeAndBinaryHeadersEndNormally) {
    KeyList list;
    list.append(makeKey("KEY123456"));
    TypeIncomingMailRecord incoming;
    std::mt19937 generator(7);
    std::string binary(1 << 20, '\0');
    for (char& c : binary) {
        c = static_cast<char>(generator());
    }
    // The result is ignored because random bytes have no expected answer; what counts is that the
    // search returns.
    FindKeyInHeaders(list, binary, incoming);
    std::string folded = "To: x";
    for (int i = 0; i < 20000; ++i) {
        // Each of the 20000 continuation lines adds 21 characters with three occurrences of KEY
        // that have no digits after them. The real key comes after some 420000 characters, so a
        // search that gives up early would miss it.
        folded += "\r\n =?x?Q?KEY?= KEYKEY";
    }
    folded += " KEY123456\r\n";
    EXPECT_EQ(FindKeyInHeaders(list, folded, incoming).outcome, KeySearchOutcome::Found);
}

// A new fixture is built for each test, so files, messages and the random sequence start afresh.
class KeysFileTest : public ::testing::Test {
  protected:
    test::TempDataDir data;
    ScriptedUserInterface ui;
    // Seven different values are enough for the six purpose keys and one replacement without a
    // repeated name.
    SequenceRandom random{{101, 202, 303, 404, 505, 606, 707}};
    Options options;

    // With FirstRun on, LoadKeys would add the purpose keys to the list, so tests of plain loading
    // need it off.
    void SetUp() override { options.FirstRun = false; }
};

TEST_F(KeysFileTest, SavedKeysReadBackEqual) {
    KeyList list;
    AVPostBox temporary = makeKey("KEY000001", kKeyEnabled, true);
    temporary.Description = "Для друзей";
    temporary.PostBoxType = kKeyTemporary;
    temporary.DateCreation = 45000.25;
    temporary.DateActivation = 45001;
    // Such a long life keeps the temporary key enabled when the file is loaded for day 45002;
    // otherwise loading would expire it and the two snapshots would differ.
    temporary.LifeTime = 100000;
    AVPostBox permanent = makeKey("KEY999998", kKeyDisabled);
    permanent.Description = "";
    permanent.DateCreation = 38353;
    AVPostBox handEdited = makeKey("key12", kKeyExpired);
    list.assign({temporary, permanent, handEdited});
    // Marks the list by hand, so that the cleared mark afterwards is the work of SaveKeys.
    list.setChanged(true);
    ASSERT_TRUE(SaveKeys(list, data.dir(), ui));
    EXPECT_FALSE(list.changed());
    const std::string text = data.read("Keys.dat");
    EXPECT_EQ(text.substr(0, text.find("\r\n")), kVersionText);
    // The fields are separated by tabs in the order name, description, type, state, creation,
    // activation, life time and spoiled flag. The fraction of 45000.25 and the Cyrillic text must
    // survive as written.
    EXPECT_NE(text.find("KEY000001\tДля друзей\t1\t1\t45000.25\t45001\t100000\t1\r\n"),
              std::string::npos);

    KeyList loaded;
    LoadKeys(loaded, data.dir(), options, ui, random, 45002);
    // Also holds for the name "key12", which is stored and read back without being normalised.
    EXPECT_EQ(loaded.snapshot(), list.snapshot());
    EXPECT_TRUE(ui.messages().empty());
}

TEST_F(KeysFileTest, BadLinesAreReportedAndDropped) {
    data.write("Keys.dat",
               "anything\r\n"
               "KEY000001\tgood\t0\t1\t45000\t45000\t0\t0\r\n"          // 2
               "KEY000002\ttype two\t2\t1\t45000\t45000\t0\t0\r\n"      // 3 bad
               "KEY000003\texpired\t1\t-1\t45000\t45000\t5\t0\r\n"      // 4
               "KEY000004\tseven fields\t0\t1\t45000\t45000\t0\r\n"     // 5
               "key12\thand edited\t0\t0\t45000\t45000\t0\t1\r\n"       // 6
               "KEY00000X\tbad key\t0\t1\t45000\t45000\t0\t0\r\n"       // 7 bad
               "KEY000005\ttype 0x\t0x\t1\t45000\t45000\t0\t0\r\n"      // 8 bad
               "KEY000006\tno life\t0\t1\t45000\t45000\t\t0\r\n"        // 9 bad
               "KEY000007\tbad flag\t0\t1\t45000\t45000\t0\tx\r\n"      // 10 bad
               "KEY000008\tbad date\t0\t1\t4500O\t45000\t0\t0\r\n"      // 11 bad
               "KEY000009\tcomma date\t0\t1\t45000,5\t45000\t0\t0\r\n"  // 12
               "\r\n"                                                   // 13 bad
               "KEY000010\ttoo few\t0\t1\r\n"                           // 14 bad
               "KEY000011\tstate 2\t0\t2\t45000\t45000\t0\t0\r\n"       // 15 bad
               "KEY000013\tstate 4\t0\t04\t45000\t45000\t0\t0\r\n"      // 16 bad
               "KEY000014\ttype 2\t02\t1\t45000\t45000\t0\t0\r\n"       // 17 bad
               "KEY000015\tstate 1\t0\t01\t45000\t45000\t0\t0\r\n"      // 18
               "KEY000012\tlast\t1\t1\t45000\t45000\t3\t0\r\n");        // 19 (expires)
    KeyList list;
    LoadKeys(list, data.dir(), options, ui, random, 45010);
    std::vector<std::string> names;
    for (const AVPostBox& key : list.snapshot()) {
        names.push_back(key.PostBoxName);
    }
    // "key12" and KEY000012 both stay, although they share a normal form; loading neither merges
    // nor renames them.
    EXPECT_EQ(names, (std::vector<std::string>{"KEY000001", "KEY000003", "KEY000004", "key12",
                                               "KEY000009", "KEY000015", "KEY000012"}));
    std::vector<std::string> expected;
    // One message for each dropped line, in file order.
    for (int line : {3, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17}) {
        expected.push_back(
            "Bad format of list of keys  file.\r\nLine will be skipped. "
            "Error in line № " +
            std::to_string(line));
    }
    EXPECT_EQ(messageTexts(ui), expected);
    const auto keys = list.snapshot();
    EXPECT_FALSE(keys[2].SpoiledFlag);
    EXPECT_TRUE(keys[3].SpoiledFlag);
    EXPECT_DOUBLE_EQ(keys[4].DateCreation, 45000.5);
    EXPECT_EQ(keys[5].State, 1);
    // The last key was activated on 45000 for 3 days, so on 45010 it is expired while loading. The
    // list is nevertheless not marked as changed.
    EXPECT_EQ(keys[6].State, kKeyExpired);
    EXPECT_FALSE(list.changed());
}

TEST_F(KeysFileTest, UnreadableFileIsReported) {
    // A directory under the file's name exists but can't be read as a file. This differs from a
    // first start, where the file is absent and nothing is reported.
    std::filesystem::create_directory(data.path("Keys.dat"));
    KeyList list;
    LoadKeys(list, data.dir(), options, ui, random, 45000);
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(messageTexts(ui),
              std::vector<std::string>{"Can't read list of keys from file: Keys.dat"});
}

TEST_F(KeysFileTest, FirstStartCreatesPurposeKeysOnce) {
    options.FirstRun = true;
    KeyList list;
    LoadKeys(list, data.dir(), options, ui, random, 45000);
    std::vector<std::string> descriptions;
    for (const AVPostBox& key : list.snapshot()) {
        descriptions.push_back(key.Description);
        EXPECT_TRUE(IsValidKey(key.PostBoxName));
        EXPECT_EQ(key.PostBoxType, kKeyPermanent);
        EXPECT_EQ(key.State, kKeyEnabled);
        EXPECT_EQ(key.DateActivation, 45000);
    }
    EXPECT_EQ(descriptions,
              (std::vector<std::string>{"Key for family", "Key for friends", "Key for colleague",
                                        "Key for well known", "Key for known", "Key for unknown"}));
    EXPECT_FALSE(options.FirstRun);
    IniFile ini;
    // The cleared flag must reach the file as well as the options in memory, or the next start
    // would count as the first again.
    ASSERT_TRUE(ini.load(data.path("Kestrova.ini")));
    EXPECT_EQ(ini.readString("General", "FirstRun", "1"), "0");
    EXPECT_TRUE(data.exists("Keys.dat"));
    EXPECT_TRUE(ui.messages().empty());

    // A later start with FirstRun on again adds only the missing purposes.
    list.modify([](std::vector<AVPostBox>& keys) { keys.erase(keys.begin() + 2); });
    ASSERT_TRUE(SaveKeys(list, data.dir(), ui));
    // Switched on again by hand, since the first load cleared it. The purpose keys are recognised
    // by their descriptions, so five are kept and the deleted one is made anew.
    options.FirstRun = true;
    KeyList again;
    LoadKeys(again, data.dir(), options, ui, random, 45001);
    const auto keys = again.snapshot();
    ASSERT_EQ(keys.size(), 6u);
    // The replacement goes to the end of the list, not to its former place.
    EXPECT_EQ(keys.back().Description, "Key for colleague");
}

TEST_F(KeysFileTest, FirstRunFlagThatCannotBeWrittenIsReported) {
    // A directory in place of the settings file makes the save fail, yet the six keys are still
    // created.
    std::filesystem::create_directory(data.path("Kestrova.ini"));
    options.FirstRun = true;
    KeyList list;
    LoadKeys(list, data.dir(), options, ui, random, 45000);
    EXPECT_EQ(list.size(), 6u);
    EXPECT_EQ(messageTexts(ui),
              std::vector<std::string>{"Can't save options to file Kestrova.ini"});
}

TEST_F(KeysFileTest, FailedSaveKeepsTheOldFileAndTheChangedMark) {
    KeyList list;
    list.append(makeKey("KEY000001"));
    ASSERT_TRUE(SaveKeys(list, data.dir(), ui));
    const std::string before = data.read("Keys.dat");
    list.append(makeKey("KEY000002"));
    list.setChanged(true);
    FileFaultHooks hooks;
    // Fails the write whatever the path. The old content can survive only if SaveKeys doesn't
    // empty Keys.dat before the new content has been written.
    hooks.failWrite = [](const std::filesystem::path&) { return true; };
    EXPECT_FALSE(SaveKeys(list, data.dir(), ui, &hooks));
    // The mark has to stay set, because the second key exists in memory only and still needs
    // saving.
    EXPECT_TRUE(list.changed());
    EXPECT_EQ(data.read("Keys.dat"), before);
    const auto texts = messageTexts(ui);
    ASSERT_EQ(texts.size(), 1u);
    // A search limited to position 0 tests for a prefix; the rest of the message isn't compared.
    EXPECT_EQ(texts[0].rfind("Error during save file: Keys.dat\r\n", 0), 0u) << texts[0];
}

TEST_F(KeysFileTest, BackupThatCannotBeRemovedIsReported) {
    KeyList list;
    list.append(makeKey("KEY000001"));
    ASSERT_TRUE(SaveKeys(list, data.dir(), ui));
    // The second save has an existing file to replace, so an earlier copy can be there for the
    // third save to remove.
    ASSERT_TRUE(SaveKeys(list, data.dir(), ui));
    FileFaultHooks hooks;
    hooks.failRemoveBackup = [](const std::filesystem::path&) { return true; };
    list.append(makeKey("KEY000002"));
    // Trouble with the backup is just reported: the save succeeds and the file holds both keys.
    EXPECT_TRUE(SaveKeys(list, data.dir(), ui, &hooks));
    EXPECT_EQ(messageTexts(ui),
              std::vector<std::string>{"Can't create backup copy of file Keys.dat"});
    KeyList loaded;
    LoadKeys(loaded, data.dir(), options, ui, random, 45000);
    EXPECT_EQ(loaded.size(), 2u);
}

TEST(PurposeKeys, AddedOnlyWhenTheDescriptionIsNew) {
    KeyList list;
    // The one value 5 leaves no free name after the first key, so the second call must be refused
    // by its description before a name is drawn.
    SequenceRandom random({5});
    EXPECT_TRUE(CreatePurposeKey(list, "family", random, 45000.7));
    EXPECT_FALSE(CreatePurposeKey(list, "family", random, 45000.7));
    const auto keys = list.snapshot();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].PostBoxName, "KEY000005");
    EXPECT_EQ(keys[0].Description, "Key for family");
    // The time of day is dropped from 45000.7.
    EXPECT_EQ(keys[0].DateCreation, 45000);
    EXPECT_EQ(keys[0].LifeTime, 0);
}

TEST(ExpiryPhrase, TemporaryKeysOnly) {
    KeyList list;
    AVPostBox temporary = makeKey("KEY123456", kKeyExpired);
    temporary.PostBoxType = kKeyTemporary;
    temporary.DateActivation = toDayNumber(2004, 12, 2);
    // 2 December plus 30 days is 1 January 2005, the first day on which the key is no longer
    // valid, which suits the word before. The key is already expired and still gets its phrase.
    temporary.LifeTime = 30;
    list.append(temporary);
    list.append(makeKey("KEY000001"));
    Options options;
    struct Case {
        const char* name;
        const char* key;
        bool encode;
        bool enabled;
        std::string phrase;
        std::string expected;
    };
    // Encoding covers the phrase alone, as an encoded word in windows-1251, and leaves the date
    // readable. Permanent keys and unknown names give an empty text, so the result can be appended
    // without a check.
    const Case cases[] = {
        {"plain", "KEY123456", false, true, "before", " (before 01 Jan 2005)"},
        {"letter case of the name aside", "key123456", false, true, "before",
         " (before 01 Jan 2005)"},
        {"encoded", "KEY123456", true, true, "before",
         " (=?windows-1251?B?YmVmb3Jl?= 01 Jan 2005)"},
        {"encoded Cyrillic in its own page", "KEY123456", true, true, "до",
         " (=?windows-1251?B?5O4=?= 01 Jan 2005)"},
        {"empty phrase", "KEY123456", false, true, "", " ( 01 Jan 2005)"},
        {"option off", "KEY123456", false, false, "before", ""},
        {"permanent key", "KEY000001", false, true, "before", ""},
        {"no such key", "KEY777777", false, true, "before", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        options.outgoing.AddExpDateToTempKeys = c.enabled;
        options.outgoing.TempExpDatePhrase = c.phrase;
        EXPECT_EQ(ExpiryPhrase(list, c.key, c.encode, options), c.expected);
    }
}

TEST(AskKeyForNewKnown, OffersEnabledKeysAndTheConfiguredNewKey) {
    KeyList list;
    AVPostBox temporary = makeKey("KEY000002", kKeyEnabled, true);
    temporary.PostBoxType = kKeyTemporary;
    temporary.Description = "spoiled one";
    // The disabled key must be left out of the offer. The spoiled one stays in, with its flag
    // passed on so that it can be shown to the user.
    list.assign({makeKey("KEY000001", kKeyDisabled), temporary, makeKey("KEY000003")});
    Options options;
    options.outgoing.KeyGenerationType = "T";
    options.outgoing.LifeTime = 12;
    ScriptedUserInterface ui;
    // Two answers are queued for three calls. The third call finds none and falls back on a new
    // key built from the options: type T becomes temporary, with a life time of 12 days.
    ui.setNextKeyChoices(
        {{KeyChoice::ExistingKey, 0, 1, "KEY000002"}, {KeyChoice::ExistingKey, 0, 1, ""}});

    const KeyChoiceAnswer existing = AskKeyForNewKnown(list, "a@b.c", options, ui);
    EXPECT_EQ(existing.choice, KeyChoice::ExistingKey);
    EXPECT_EQ(existing.keyName, "KEY000002");
    EXPECT_EQ(AskKeyForNewKnown(list, "a@b.c", options, ui).choice, KeyChoice::NoKey);
    const KeyChoiceAnswer headless = AskKeyForNewKnown(list, "a@b.c", options, ui);
    EXPECT_EQ(headless.choice, KeyChoice::NewKey);
    EXPECT_EQ(headless.keyType, kKeyTemporary);
    EXPECT_EQ(headless.days, 12);

    const auto requests = ui.keyChoiceRequests();
    // The question is put each time, even when no scripted answer is left.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].address, "a@b.c");
    ASSERT_EQ(requests[0].keys.size(), 2u);
    EXPECT_EQ(requests[0].keys[0].name, "KEY000002");
    EXPECT_EQ(requests[0].keys[0].typeName, "Temporary");
    EXPECT_EQ(requests[0].keys[0].purpose, "spoiled one");
    EXPECT_TRUE(requests[0].keys[0].spoiled);
    EXPECT_EQ(requests[0].keys[1].name, "KEY000003");
}

TEST(GiveKeyToNewKnown, BuildsTheKeyOfTheAnswer) {
    KeyList list;
    list.append(makeKey("KEY000007", kKeyDisabled));
    // KEY000007 is disabled but its name is still taken, so the new key gets 8 and the next one 9.
    SequenceRandom random({7, 8, 9});
    const std::string address(60, 'a');

    EXPECT_EQ(
        GiveKeyToNewKnown(list, {}, address, "Automatically created for ", random, 45000).name, "");
    // An existing key is returned with its current state, even a disabled one, and the list isn't
    // marked as changed.
    const NewKnownKey existing = GiveKeyToNewKnown(
        list, {KeyChoice::ExistingKey, 0, 1, "KEY000007"}, address, "x", random, 45000);
    EXPECT_EQ(existing.name, "KEY000007");
    EXPECT_EQ(existing.state, kKeyDisabled);
    EXPECT_FALSE(existing.added);
    EXPECT_FALSE(list.changed());

    const NewKnownKey made =
        GiveKeyToNewKnown(list, {KeyChoice::NewKey, kKeyPermanent, 5, ""}, address,
                          "Automatically created for ", random, 45000.5);
    EXPECT_EQ(made.name, "KEY000008");
    EXPECT_TRUE(made.added);
    EXPECT_TRUE(list.changed());
    const AVPostBox key = list.snapshot().back();
    // The description is cut to 50 characters: 26 from the prefix and 24 from the address.
    EXPECT_EQ(key.Description, ("Automatically created for " + address).substr(0, 50));
    EXPECT_EQ(key.PostBoxType, kKeyPermanent);
    // A permanent key doesn't take over the 5 days of the answer; it gets 30. The temporary key
    // made next does keep its 5.
    EXPECT_EQ(key.LifeTime, 30);
    EXPECT_EQ(key.DateActivation, 45000);

    GiveKeyToNewKnown(list, {KeyChoice::NewKey, kKeyTemporary, 5, ""}, "b@c", "x", random, 45000);
    EXPECT_EQ(list.snapshot().back().LifeTime, 5);
    EXPECT_EQ(list.snapshot().back().PostBoxType, kKeyTemporary);
}

}  // namespace
}  // namespace kestrova
