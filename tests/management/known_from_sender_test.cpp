/*
 * Covers the way from a mail's sender text to a new entry for a known person. SplitSenderText
 * separates name, e-mail and an embedded key; BuildKnownFromSender puts these into the addressee
 * and then decides, from the option mode and the user's answer, whether that person gets no key,
 * an existing one or a new one. The key store is replaced by two callbacks over a small map and a
 * counter, so each test controls which states are found and which names are handed out.
 */
#include "management/known_from_sender.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/options.h"

namespace kestrova {
namespace {

// The fraction makes the cut to whole days visible: new keys must carry 46000 as creation and
// activation date.
constexpr DayNumber kToday = 46000.75;

TEST(SplitSenderTextTest, TakesNameEmailAndKeyApart) {
    // A key is the capitals KEY and one to six digits, filled up with zeros to six. It is cut out
    // together with a quote that touches it, and the rest is trimmed only at the ends: "Ann KEY12
    // Lee" keeps both inner spaces, and of KEY1234567 the seventh digit stays in the name. If
    // nothing is left, the e-mail serves as the name, and without an e-mail it is "Noname".
    const struct {
        const char* from;
        const char* name;
        const char* email;
        const char* hisKey;
    } cases[] = {
        {"Name <a@b>", "Name", "a@b", ""},
        {"\"KEY000123\" <a@b>", "a@b", "a@b", "KEY000123"},
        {"Ann KEY12 Lee <ann@x.org>", "Ann  Lee", "ann@x.org", "KEY000012"},
        {"\"Ann\" \"KEY7\" <ann@x.org>", "\"Ann\"", "ann@x.org", "KEY000007"},
        {"Ann KEY1234567 <ann@x.org>", "Ann 7", "ann@x.org", "KEY123456"},
        // Only capitals make a key.
        {"key000123 <a@b>", "key000123", "a@b", ""},
        {"KEY <a@b>", "KEY", "a@b", ""},
        {"a@b", "a@b", "a@b", ""},
        // Without brackets the whole text is the e-mail, a key in it included.
        {"KEY000001 a@b", "KEY000001 a@b", "KEY000001 a@b", ""},
        {"<a@b>", "a@b", "a@b", ""},
        {"<>", "Noname", "", ""},
        {"", "Noname", "", ""},
        {"  <a@b>", "a@b", "a@b", ""},
        // First "<" to last ">".
        {"X <a<b>c> d", "X", "a<b>c", ""},
        {"X <a@b", "X <a@b", "X <a@b", ""},
        {"X >a@b<", "X >a@b<", "X >a@b<", ""},
        {"Иван Петров <ivan@x.ru>", "Иван Петров", "ivan@x.ru", ""},
        {"\"Иван KEY000042\" <ivan@x.ru>", "\"Иван", "ivan@x.ru", "KEY000042"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        const SenderParts parts = SplitSenderText(c.from);
        EXPECT_EQ(parts.name, c.name);
        EXPECT_EQ(parts.email, c.email);
        EXPECT_EQ(parts.hisKey, c.hisKey);
    }
}

// A store with KEY000001 enabled, KEY000002 disabled, KEY000003 expired; new names are
// counted out so that each test sees which one it got.
class BuildKnownFromSenderTest : public ::testing::Test {
  protected:
    BuildKnownFromSenderTest() {
        // Both callbacks capture the fixture itself, so changes to the map or the counter between
        // two builds take effect without setting up the store again.
        keys.stateOf = [this](std::string_view name) {
            auto found = states.find(std::string(name));
            return found == states.end() ? kKeyNotFound : found->second;
        };
        // The counter goes up before it is used, so the first name given out is KEY999991.
        keys.newUniqueName = [this] {
            ++newNames;
            return std::string("KEY99999") + std::to_string(newNames);
        };
    }

    // Writes the mode and the switch into the shared options before each build, so no setting of
    // an earlier call remains in a loop over cases.
    KnownFromSender build(std::string_view mode, bool autoKey, const KeyChoiceAnswer& answer,
                          std::string_view from = "Ann <ann@x.org>") {
        options.outgoing.AddToKnown = std::string(mode);
        options.outgoing.AutoKeyGeneration = autoKey;
        return BuildKnownFromSender(from, answer, options, keys, kToday, "Added from Quarantine");
    }

    std::map<std::string, std::int32_t> states{
        {"KEY000001", 1}, {"KEY000002", 0}, {"KEY000003", -1}};
    int newNames = 0;
    KeyStore keys;
    Options options;
};

TEST_F(BuildKnownFromSenderTest, AddresseeFieldsComeFromTheSenderText) {
    // Mode NOT gives the person no key of ours, yet the addressee is still filled in. Once the
    // quoted key is cut out, the blanks around "Ann" are trimmed.
    const KnownFromSender built = build("NOT", true, {}, "\"KEY000123\" Ann <ann@x.org>");
    EXPECT_EQ(built.addressee.FriendName, "Ann");
    EXPECT_EQ(built.addressee.FriendEMail, "ann@x.org");
    EXPECT_EQ(built.addressee.HisKeyForMe, "KEY000123");
    EXPECT_EQ(built.addressee.HisKeyType, "H");
    EXPECT_EQ(built.addressee.WherePutHisKey, "TO");
    EXPECT_EQ(built.addressee.FriendComment, "Added from Quarantine");
}

TEST_F(BuildKnownFromSenderTest, KeyDecisionFollowsTheModeAndTheAnswer) {
    const KeyChoiceAnswer noKey{KeyChoice::NoKey, 0, 1, {}};
    const KeyChoiceAnswer newPermanent{KeyChoice::NewKey, kKeyPermanent, 12, {}};
    const KeyChoiceAnswer newTemporary{KeyChoice::NewKey, kKeyTemporary, 12, {}};
    const KeyChoiceAnswer existingDisabled{KeyChoice::ExistingKey, 0, 1, "KEY000002"};
    const KeyChoiceAnswer existingMissing{KeyChoice::ExistingKey, 0, 1, "KEY000777"};
    enum class Expect { None, Existing, New };
    // ASK follows the answer and ignores the automatic switch. AUTO makes a new key when the
    // switch is on, whatever choice was answered, but takes over a temporary type and its 12 days.
    // A permanent key gets 30 as life time even where the answer holds 12 or 1. An existing key
    // that the store does not know is kept with state 0.
    const struct {
        const char* name;
        const char* mode;
        bool autoKey;
        KeyChoiceAnswer answer;
        Expect expect;
        const char* myKey;  // Existing: the key; New: its name
        std::int32_t state;
        std::int32_t type;
        std::int32_t life;
    } cases[] = {
        {"ASK no key", "ASK", true, noKey, Expect::None, "", kKeyNotFound, 0, 0},
        {"ASK new permanent", "ASK", false, newPermanent, Expect::New, "KEY999991", 1,
         kKeyPermanent, 30},
        {"ASK new temporary", "ASK", false, newTemporary, Expect::New, "KEY999991", 1,
         kKeyTemporary, 12},
        {"ASK existing disabled", "ASK", true, existingDisabled, Expect::Existing, "KEY000002", 0,
         0, 0},
        {"ASK existing not in the store", "ASK", true, existingMissing, Expect::Existing,
         "KEY000777", 0, 0, 0},
        {"AUTO on, no key answered", "AUTO", true, noKey, Expect::New, "KEY999991", 1,
         kKeyPermanent, 30},
        {"AUTO on, existing answered", "AUTO", true, existingDisabled, Expect::New, "KEY999991", 1,
         kKeyPermanent, 30},
        {"AUTO on, temporary answered", "AUTO", true, newTemporary, Expect::New, "KEY999991", 1,
         kKeyTemporary, 12},
        {"AUTO off", "AUTO", false, newPermanent, Expect::None, "", kKeyNotFound, 0, 0},
        {"NOT", "NOT", true, newPermanent, Expect::None, "", kKeyNotFound, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture; without the reset the second new key would be called
        // KEY999992 and miss the expected name.
        newNames = 0;
        const KnownFromSender built = build(c.mode, c.autoKey, c.answer);
        EXPECT_EQ(built.addressee.MyKeyForHim, c.myKey);
        EXPECT_EQ(built.myKeyState, c.state);
        // Must be an assertion that ends the test, because the key is dereferenced further down.
        ASSERT_EQ(built.newKey.has_value(), c.expect == Expect::New);
        if (c.expect != Expect::New) {
            // A name may be drawn only when a key is really created, so the counter has to stay at
            // zero for the other outcomes.
            EXPECT_EQ(newNames, 0);
            continue;
        }
        const AVPostBox& key = *built.newKey;
        EXPECT_EQ(key.PostBoxName, c.myKey);
        EXPECT_EQ(key.Description, "Automatically created for ann@x.org");
        EXPECT_EQ(key.State, kKeyEnabled);
        EXPECT_EQ(key.PostBoxType, c.type);
        EXPECT_EQ(key.LifeTime, c.life);
        EXPECT_EQ(key.DateCreation, 46000);
        EXPECT_EQ(key.DateActivation, 46000);
        EXPECT_FALSE(key.SpoiledFlag);
    }
}

TEST_F(BuildKnownFromSenderTest, ExistingKeyTakesItsStateFromTheStore) {
    // Walks through the states 1, 0 and -1, so a disabled or expired key is seen to be accepted as
    // it is and not switched on.
    for (const auto& [name, state] : states) {
        SCOPED_TRACE(name);
        const KnownFromSender built = build("ASK", true, {KeyChoice::ExistingKey, 0, 1, name});
        EXPECT_EQ(built.myKeyState, state);
        EXPECT_EQ(built.addressee.MyKeyForHim, name);
    }
}

TEST_F(BuildKnownFromSenderTest, DescriptionIsCutToFiftyBytesOnACharacterBoundary) {
    // "Automatically created for ab@" is 29 bytes: the eleventh two-byte letter would
    // take bytes 50 and 51.
    const std::string email = "ab@" + std::string("ддддддддддддд");
    const KnownFromSender built = build("AUTO", true, {}, "<" + email + ">");
    ASSERT_TRUE(built.newKey.has_value());
    // Ten letters of two bytes bring the text to 49 bytes. One more would end at 51, so the cut
    // stops one byte short of the limit and leaves no half letter behind. The addressee's e-mail
    // is not shortened with it.
    EXPECT_EQ(built.newKey->Description, "Automatically created for ab@дддддддддд");
    EXPECT_EQ(built.addressee.FriendEMail, email);
}

}  // namespace
}  // namespace kestrova
