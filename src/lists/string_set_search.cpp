/*
 * Splits the strings by length: those under four bytes go to the automaton, the others to a sorted
 * table guarded by a bit filter. Calls go add, then build, then markPresent, which merges the
 * findings of both halves into one array of flags.
 */
#include "lists/string_set_search.h"

#include <algorithm>
#include <cstring>

namespace kestrova {

// Needs four readable bytes at any alignment. Patterns and text load in the same byte order, so
// equal bytes give equal values.
std::uint32_t StringSetSearch::prefixAt(const char* at) {
    std::uint32_t prefix = 0;
    std::memcpy(&prefix, at, kPrefix);
    return prefix;
}

std::uint32_t StringSetSearch::slotOf(std::uint32_t prefix) {
    // The product wraps at 32 bits and its top 16 bits are the slot, 0 to 65535; prefix 1 lands in
    // slot 40503.
    return (prefix * 2654435761u) >> (32 - kFilterBits);
}

void StringSetSearch::add(std::string_view pattern, std::uint32_t id) {
    if (pattern.empty()) {
        return;
    }
    if (pattern.size() < kPrefix) {
        // A repeated string keeps its first rank and gains another id: "ab" added under 5 and 9
        // has one rank with ids 5 and 9.
        const auto [rank, added] = m_shortRanks.try_emplace(
            std::string(pattern), static_cast<std::uint32_t>(m_shortIds.size()));
        if (added) {
            m_short.add(pattern, rank->second);
            m_shortIds.emplace_back();
        }
        m_shortIds[rank->second].push_back(id);
        return;
    }
    m_long.push_back({prefixAt(pattern.data()), id, std::string(pattern)});
}

void StringSetSearch::build() {
    std::sort(m_long.begin(), m_long.end(),
              [](const LongString& a, const LongString& b) { return a.prefix < b.prefix; });
    m_filter.assign((std::size_t{1} << kFilterBits) / 64, 0);
    for (const LongString& entry : m_long) {
        const std::uint32_t slot = slotOf(entry.prefix);
        m_filter[slot / 64] |= std::uint64_t{1} << (slot % 64);
    }
    m_short.build(true);
    // The ranks are gone from here on, so a later add could no longer recognise a known short
    // string.
    m_shortRanks = {};
}

void StringSetSearch::compareAt(std::string_view text, std::size_t at, std::uint32_t prefix,
                                std::vector<std::uint8_t>& present) const {
    // Different prefixes can share a slot, so a position let through may have no equal prefix
    // here. Otherwise the search lands on the first of the entries sharing it, and each is
    // compared.
    auto entry = std::lower_bound(m_long.begin(), m_long.end(), prefix,
                                  [](const LongString& candidate, std::uint32_t wanted) {
                                      return candidate.prefix < wanted;
                                  });
    const std::string_view rest = text.substr(at);
    for (; entry != m_long.end() && entry->prefix == prefix; ++entry) {
        if (rest.starts_with(entry->pattern)) {
            present[entry->id] = 1;
        }
    }
}

void StringSetSearch::markPresent(std::string_view text, std::vector<std::uint8_t>& present) const {
    if (!m_shortIds.empty()) {
        std::vector<std::uint8_t> shortPresent(m_shortIds.size(), 0);
        m_short.markPresent(text, shortPresent);
        for (std::size_t s = 0; s < shortPresent.size(); ++s) {
            if (shortPresent[s] != 0) {
                for (const std::uint32_t id : m_shortIds[s]) {
                    // Flags are only ever set, so the caller clears the array between texts.
                    present[id] = 1;
                }
            }
        }
    }
    if (m_long.empty() || text.size() < kPrefix) {
        return;
    }
    const char* bytes = text.data();
    const std::uint64_t* filter = m_filter.data();
    // The length check above keeps this from wrapping; a text of 10 bytes has its last position at
    // 6.
    const std::size_t last = text.size() - kPrefix;
    for (std::size_t at = 0; at <= last; ++at) {
        const std::uint32_t prefix = prefixAt(bytes + at);
        const std::uint32_t slot = slotOf(prefix);
        if (((filter[slot / 64] >> (slot % 64)) & 1) != 0) [[unlikely]] {
            compareAt(text, at, prefix, present);
        }
    }
}

}  // namespace kestrova
