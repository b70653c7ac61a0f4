#include <stdio.h>

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "id_sampling.h"
#include "platform/random_source.h"

namespace kestrova::security {
namespace {

// Ten thousand messages held at once: no id that releases mail or names a file comes
// twice, and every digit of the challenge ids is spread evenly (a clock or a counter
// behind them would leave the leading digits nearly fixed).
TEST(RandomIds, TenThousandHeldMessagesGetDistinctEvenlySpreadIds) {
    constexpr int kCount = 10000;
    const std::vector<AdmissionIds> ids = admitMessages(systemRandom(), kCount);
    ASSERT_EQ(ids.size(), static_cast<std::size_t>(kCount));

    std::set<std::string> challengeIds, messageIds, files;
    std::array<std::array<int, 10>, 6> digitCounts{};
    for (const AdmissionIds& id : ids) {
        challengeIds.insert(id.challengeId);
        messageIds.insert(id.challengeMessageId);
        files.insert(id.fileName);
        files.insert(id.challengeFileName);
        ASSERT_EQ(id.challengeId.size(), 9u) << id.challengeId;
        for (std::size_t position = 0; position < 6; ++position) {
            ++digitCounts[position][static_cast<std::size_t>(id.challengeId[3 + position] - '0')];
        }
    }
    EXPECT_EQ(challengeIds.size(), ids.size());
    EXPECT_EQ(messageIds.size(), ids.size());
    EXPECT_EQ(files.size(), 2 * ids.size());
    // 1,000 expected per digit and position; 300 either way is more than nine standard
    // deviations, so only a skewed source fails.
    for (std::size_t position = 0; position < 6; ++position) {
        for (std::size_t digit = 0; digit < 10; ++digit) {
            EXPECT_GT(digitCounts[position][digit], 700)
                << "digit " << digit << " at position " << position;
            EXPECT_LT(digitCounts[position][digit], 1300)
                << "digit " << digit << " at position " << position;
        }
    }
}

// Each kind of id ("challenge-id", "message-id", "file", "token") a separate program run
// drew, in order.
std::map<std::string, std::vector<std::string>> runSample() {
    std::map<std::string, std::vector<std::string>> ids;
    std::unique_ptr<FILE, int (*)(FILE*)> output(::popen(KESTROVA_ID_SAMPLE, "r"), ::pclose);
    if (!output) {
        ADD_FAILURE() << "cannot run " << KESTROVA_ID_SAMPLE;
        return ids;
    }
    std::array<char, 512> line{};
    while (::fgets(line.data(), static_cast<int>(line.size()), output.get()) != nullptr) {
        std::string text(line.data());
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        const auto blank = text.find(' ');
        if (blank != std::string::npos) {
            ids[text.substr(0, blank)].push_back(text.substr(blank + 1));
        }
    }
    return ids;
}

// Two runs start from the operating system's source, not from a seed they share (a
// fixed seed, or the clock read within the same second, would repeat the ids).
TEST(RandomIds, TwoProgramRunsDrawDifferentIds) {
    const auto first = runSample();
    const auto second = runSample();
    for (const char* kind : {"challenge-id", "message-id", "file", "token"}) {
        SCOPED_TRACE(kind);
        ASSERT_EQ(first.count(kind), 1u);
        ASSERT_EQ(second.count(kind), 1u);
        const auto& a = first.at(kind);
        const auto& b = second.at(kind);
        ASSERT_EQ(a.size(), 20u);
        EXPECT_NE(a, b);
        // The wide ids do not meet at all; the narrow ones (a million challenge ids,
        // 10^8 file names) may share one by chance, rarely more.
        std::set<std::string> common;
        std::set<std::string> seen(a.begin(), a.end());
        for (const std::string& id : b) {
            if (seen.count(id) != 0) {
                common.insert(id);
            }
        }
        const bool wide = std::string(kind) == "message-id" || std::string(kind) == "token";
        EXPECT_LE(common.size(), wide ? 0u : 1u);
    }
}

}  // namespace
}  // namespace kestrova::security
