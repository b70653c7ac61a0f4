#include "platform/random_source.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

namespace kestrova {
namespace {

void fillFromKernel(void* buffer, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t got = ::getrandom(bytes + filled, size - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            // The kernel's source cannot fail once initialised; without it no id
            // handed out could be trusted.
            std::abort();
        }
        filled += static_cast<std::size_t>(got);
    }
}

}  // namespace

std::uint32_t SystemRandomSource::nextWord() {
    std::lock_guard held(m_mutex);
    if (m_next == m_words.size()) {
        fillFromKernel(m_words.data(), sizeof m_words);
        m_next = 0;
    }
    // Each word is used once and then forgotten.
    const std::uint32_t word = m_words[m_next];
    m_words[m_next++] = 0;
    return word;
}

std::uint32_t SystemRandomSource::below(std::uint32_t bound) {
    if (bound <= 1) {
        return 0;
    }
    // Reject the top part of the range that would favour small results.
    const std::uint32_t limit = static_cast<std::uint32_t>(-bound) % bound;
    for (;;) {
        const std::uint32_t word = nextWord();
        if (word >= limit) {
            return word % bound;
        }
    }
}

RandomSource& systemRandom() {
    static SystemRandomSource source;
    return source;
}

std::string randomDigits(RandomSource& random, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += static_cast<char>('0' + random.below(10));
    }
    return text;
}

std::string randomAlphanumeric(RandomSource& random, int count) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += kAlphabet[random.below(sizeof kAlphabet - 1)];
    }
    return text;
}

}  // namespace kestrova
