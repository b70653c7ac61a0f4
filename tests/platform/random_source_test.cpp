/*
 * Checks how random numbers become digits and letters, and that the system source keeps to its
 * range. The text helpers draw through the RandomSource interface, so a source with prepared draws
 * can prove the mapping exactly, while tests on systemRandom() can only check ranges and character
 * classes.
 */
#include "platform/random_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace kestrova {
namespace {

// Replays fixed draws so the mapping from numbers to characters is visible.
class SequenceRandom : public RandomSource {
  public:
    explicit SequenceRandom(std::vector<std::uint32_t> values) : m_values(std::move(values)) {}
    std::uint32_t below(std::uint32_t bound) override {
        // Recorded so that a test can see which range a helper asked for, which the text alone
        // would not show.
        bounds.push_back(bound);
        // at() throws when the prepared draws run out, so a helper that draws too often fails its
        // test. The bound must not be zero here.
        return m_values.at(m_next++) % bound;
    }
    std::vector<std::uint32_t> bounds;

  private:
    std::vector<std::uint32_t> m_values;
    std::size_t m_next = 0;
};

TEST(RandomSourceTest, DigitsAndAlphanumericsMapDraws) {
    SequenceRandom digits({0, 9, 4, 2});
    EXPECT_EQ(randomDigits(digits, 4), "0942");
    EXPECT_EQ(digits.bounds, (std::vector<std::uint32_t>{10, 10, 10, 10}));

    SequenceRandom letters({0, 25, 26, 61});
    // The order is A-Z, a-z, 0-9: draw 25 gives Z, 26 gives a and 61, the highest below 62, gives
    // 9.
    EXPECT_EQ(randomAlphanumeric(letters, 4), "AZa9");
    EXPECT_EQ(letters.bounds, (std::vector<std::uint32_t>{62, 62, 62, 62}));
}

TEST(RandomSourceTest, SystemSourceStaysBelowTheBound) {
    RandomSource& random = systemRandom();
    // A bound of 1 leaves only 0, and the last two lie above the signed 32-bit range.
    for (std::uint32_t bound : {1u, 2u, 3u, 10u, 9999u, 999999u, 0x80000001u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(bound);
        for (int i = 0; i < 200; ++i) {
            EXPECT_LT(random.below(bound), bound);
        }
    }
    EXPECT_EQ(random.below(0), 0u);
}

TEST(RandomSourceTest, SystemSourceReachesEveryValueOfASmallRange) {
    std::array<int, 7> counts{};
    for (int i = 0; i < 7000; ++i) {
        ++counts[systemRandom().below(7)];
    }
    // Each value is expected 1000 times; missing one entirely would mean a broken mapping.
    EXPECT_GT(*std::min_element(counts.begin(), counts.end()), 0);

    const std::string text = randomAlphanumeric(systemRandom(), 64);
    EXPECT_EQ(text.size(), 64u);
    EXPECT_TRUE(std::all_of(text.begin(), text.end(),
                            [](unsigned char c) { return std::isalnum(c) != 0; }));
    const std::string digits = randomDigits(systemRandom(), 6);
    EXPECT_EQ(digits.size(), 6u);
    EXPECT_TRUE(std::all_of(digits.begin(), digits.end(),
                            [](unsigned char c) { return std::isdigit(c) != 0; }));
}

}  // namespace
}  // namespace kestrova
