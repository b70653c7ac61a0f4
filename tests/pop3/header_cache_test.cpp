/*
 * Checks a byte-bounded cache of message headers keyed by account and id. Headers go in through
 * store and come back through find, while usedBytes and size show what a store, an overwrite or an
 * eviction did to the accounting. A successful find also changes the eviction order, so a lookup
 * can be a step of the scenario as well as a check. The last test makes the same calls from four
 * threads on one shared cache.
 */
#include "pop3/header_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace kestrova {
namespace {

CachedHeader headerOf(std::size_t bytes, int lines = 3) {
    return CachedHeader{std::string(bytes, 'h'), lines};
}

// An entry's charge besides its text is a few hundred bytes at most; a capacity of
// three 1000-byte headers and their overhead leaves no room for a fourth.
constexpr std::size_t kThreeEntries = 3 * 1300;

TEST(HeaderCache, FindsWhatWasStoredPerAccountAndId) {
    HeaderCache cache;
    cache.store("0001", "uid-a", CachedHeader{"From: a\r\n\r\n", 2});
    cache.store("0002", "uid-a", CachedHeader{"From: b\r\n\r\n", 2});

    EXPECT_EQ(cache.find("0001", "uid-a"), (CachedHeader{"From: a\r\n\r\n", 2}));
    EXPECT_EQ(cache.find("0002", "uid-a"), (CachedHeader{"From: b\r\n\r\n", 2}));
    EXPECT_EQ(cache.find("0003", "uid-a"), std::nullopt);
    EXPECT_EQ(cache.find("0001", "uid-b"), std::nullopt);
    // The account and id are not run together: "0001"+"1x" is not "00011"+"x".
    cache.store("00011", "x", CachedHeader{"other", 1});
    EXPECT_EQ(cache.find("0001", "1x"), std::nullopt);
}

TEST(HeaderCache, StoringAgainReplacesAndCountsOnce) {
    HeaderCache cache;
    cache.store("0001", "uid", headerOf(1000));
    // Measured rather than written out, since the overhead per entry is not fixed here. An
    // overwrite that kept the old charge would give about twice this figure.
    const std::size_t once = cache.usedBytes();
    cache.store("0001", "uid", headerOf(1000, 7));
    EXPECT_EQ(cache.usedBytes(), once);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.find("0001", "uid")->lines, 7);
}

TEST(HeaderCache, EvictsTheLeastRecentlyUsedByBytes) {
    HeaderCache cache(kThreeEntries);
    cache.store("0001", "a", headerOf(1000));
    cache.store("0001", "b", headerOf(1000));
    cache.store("0001", "c", headerOf(1000));
    ASSERT_EQ(cache.size(), 3u);
    // Reading "a" makes "b" the oldest.
    ASSERT_TRUE(cache.find("0001", "a"));
    // Four texts alone are 4000 bytes against a capacity of 3900, so one entry has to go whatever
    // the overhead is.
    cache.store("0001", "d", headerOf(1000));

    EXPECT_TRUE(cache.find("0001", "a"));
    EXPECT_FALSE(cache.find("0001", "b"));
    EXPECT_TRUE(cache.find("0001", "c"));
    EXPECT_TRUE(cache.find("0001", "d"));
    EXPECT_LE(cache.usedBytes(), cache.capacity());

    // One big header pushes out as many as it needs.
    cache.store("0001", "big", headerOf(2800));
    EXPECT_TRUE(cache.find("0001", "big"));
    // 2800 + 1000 leaves 100 bytes for the overhead of two entries, so a size of 1 holds only
    // while two overheads together exceed that.
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_LE(cache.usedBytes(), cache.capacity());
}

TEST(HeaderCache, HeaderBiggerThanTheWholeCacheIsNotKept) {
    HeaderCache cache(kThreeEntries);
    cache.store("0001", "a", headerOf(1000));
    cache.store("0001", "huge", headerOf(kThreeEntries));
    EXPECT_FALSE(cache.find("0001", "huge"));
    // The huge text alone fills all 3900 bytes, so it cannot fit with its overhead. It must be
    // turned away before anything is evicted for it, or "a" would be lost for nothing.
    EXPECT_TRUE(cache.find("0001", "a"));
}

TEST(HeaderCache, ZeroCapacityKeepsNothing) {
    HeaderCache cache(0);
    EXPECT_FALSE(cache.enabled());
    cache.store("0001", "a", headerOf(10));
    EXPECT_FALSE(cache.find("0001", "a"));
    EXPECT_EQ(cache.usedBytes(), 0u);
}

TEST(HeaderCache, ShrinkingEvictsAtOnceAndZeroEmpties) {
    HeaderCache cache;
    for (const char* id : {"a", "b", "c", "d"}) {
        cache.store("0001", id, headerOf(1000));
    }
    cache.setCapacity(2 * 1300);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_TRUE(cache.find("0001", "d"));
    EXPECT_TRUE(cache.find("0001", "c"));
    cache.setCapacity(0);
    EXPECT_FALSE(cache.enabled());
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(cache.usedBytes(), 0u);
}

// Sessions of different accounts store and read at once; every header found is the one
// stored under its key, and the bound holds.
TEST(HeaderCache, SeveralThreadsAtOnce) {
    constexpr int kThreads = 4;
    constexpr int kIds = 400;
    // The 1600 distinct entries carry at least 210 bytes of text each, 336000 in all against
    // 204800, so evictions are certain during the run.
    HeaderCache cache(200 * 1024);
    std::vector<std::thread> threads;
    // Each thread writes only its own element, and the counts are read after the joins, so no lock
    // is needed.
    std::vector<int> mismatches(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&cache, &mismatches, t] {
            const std::string account = "000" + std::to_string(t);
            for (int round = 0; round < 3; ++round) {
                for (int i = 0; i < kIds; ++i) {
                    const std::string id = "uid-" + std::to_string(i);
                    const std::string text = account + "/" + id + std::string(200, 'x');
                    // A miss is not an error, as the entry may have been evicted meanwhile; it is
                    // stored again. A hit must match both the text and the line count, which are
                    // derived from the key.
                    if (std::optional<CachedHeader> found = cache.find(account, id)) {
                        mismatches[static_cast<std::size_t>(t)] +=
                            found->header == text && found->lines == i ? 0 : 1;
                    } else {
                        cache.store(account, id, CachedHeader{text, i});
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(mismatches[static_cast<std::size_t>(t)], 0) << "thread " << t;
    }
    EXPECT_LE(cache.usedBytes(), cache.capacity());
    EXPECT_GT(cache.size(), 0u);
}

}  // namespace
}  // namespace kestrova
