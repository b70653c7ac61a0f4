#include "core/password_cipher.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "core/options.h"

namespace kestrova {
namespace {

// Base64 decoded length, for checking how many cipher blocks a stored form holds.
std::size_t decodedLength(const std::string& base64) {
    std::size_t padding = 0;
    while (padding < base64.size() && base64[base64.size() - 1 - padding] == '=') {
        ++padding;
    }
    return base64.size() / 4 * 3 - padding;
}

TEST(PasswordCipherTest, MatchesTheStoredFormMadeByAnIndependentTool) {
    // Made with the openssl command: key = MD5("K40917mv"), des-ede-ecb, no padding,
    // over the framed plaintext.
    struct Case {
        const char* plain;
        const char* stored;
    };
    const std::array cases = {
        Case{"secret12", "eXbb99oLFvOvsbbX4QF8tA=="},  // one whole block, then the count 0
        Case{"abc", "QOy6WUFPFnQ="},                   // "abc", zeros, count 3
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain);
        EXPECT_EQ(EncipherPassword(c.plain, kBuiltInPassPhrase), c.stored);
        EXPECT_EQ(DecipherPassword(c.stored, kBuiltInPassPhrase), c.plain);
    }
}

TEST(PasswordCipherTest, RoundTripsEveryLengthAroundTheBlockSize) {
    const std::string source = "pA$$w0rd with blanks and \xd0\x96 bytes!";
    for (std::size_t length = 1; length <= 25; ++length) {
        SCOPED_TRACE(length);
        std::string plain = source.substr(0, length);
        std::string stored = EncipherPassword(plain, "Z12345ab");
        EXPECT_EQ(decodedLength(stored), (length / 8 + 1) * 8);
        EXPECT_EQ(DecipherPassword(stored, "Z12345ab"), plain);
    }
}

TEST(PasswordCipherTest, EightCharactersAreTwoBlocks) {
    std::string stored = EncipherPassword("12345678", kBuiltInPassPhrase);
    EXPECT_EQ(stored.size(), 24u);  // Base64 of 16 bytes
    EXPECT_EQ(decodedLength(stored), 16u);
}

TEST(PasswordCipherTest, EmptyStaysEmpty) {
    EXPECT_EQ(EncipherPassword("", kBuiltInPassPhrase), "");
    EXPECT_EQ(DecipherPassword("", kBuiltInPassPhrase), "");
}

TEST(PasswordCipherTest, TheKeyDependsOnThePassPhrase) {
    std::string stored = EncipherPassword("secret12", "A11111bb");
    EXPECT_NE(stored, EncipherPassword("secret12", "A11111bc"));
    EXPECT_NE(DecipherPassword(stored, "A11111bc"), "secret12");
}

TEST(PasswordCipherTest, GarbageGivesAnEmptyText) {
    const std::array<std::string, 9> cases = {
        "not base64 at all!",
        "QOy6WUFPFnQ",              // missing padding
        "QOy6WUFP",                 // six bytes: not a whole block
        "QOy6=UFPFnQ=",             // "=" inside
        "eXbb99oLFvOvsbbX4QF8tA=",  // truncated
        "AAAAAAAAAAA=",             // a block that deciphers to a bad frame
        std::string("QOy6WUFP\0nQ=", 12),
        "eXbb99oLFvOvsbbX4QF8tA==\r\n",  // trailing line end
        "////////////////////////",
    };
    for (const auto& stored : cases) {
        SCOPED_TRACE(stored);
        EXPECT_EQ(DecipherPassword(stored, kBuiltInPassPhrase), "");
    }
}

TEST(PasswordCipherTest, TheSettingChoosesThePassPhrase) {
    PlatformSettings settings;
    settings.PasswordPassPhrase = "";
    EXPECT_EQ(effectivePassPhrase(settings), kBuiltInPassPhrase);
    settings.PasswordPassPhrase = "Q99999zz";
    EXPECT_EQ(effectivePassPhrase(settings), "Q99999zz");
}

}  // namespace
}  // namespace kestrova
