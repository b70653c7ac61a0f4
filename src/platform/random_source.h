#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace kestrova {

// Source of the random numbers behind ids that release mail, keys, account ids and
// file names. The system one draws from the operating system (getrandom); tests
// may pass a fixed sequence.
class RandomSource {
  public:
    virtual ~RandomSource() = default;
    // A uniformly distributed number in 0..bound-1 (bound > 0).
    virtual std::uint32_t below(std::uint32_t bound) = 0;
};

// Words are drawn from the kernel in batches (one system call for many ids), each
// handed out once. Safe on any thread.
class SystemRandomSource final : public RandomSource {
  public:
    std::uint32_t below(std::uint32_t bound) override;

  private:
    std::uint32_t nextWord();

    static constexpr std::size_t kBatch = 64;
    std::mutex m_mutex;
    std::array<std::uint32_t, kBatch> m_words{};
    std::size_t m_next = kBatch;
};

// The process-wide system source (stateless, safe on any thread).
RandomSource& systemRandom();

// `count` decimal digits drawn from `random`.
std::string randomDigits(RandomSource& random, int count);
// `count` characters from [A-Za-z0-9] drawn from `random`.
std::string randomAlphanumeric(RandomSource& random, int count);

}  // namespace kestrova
