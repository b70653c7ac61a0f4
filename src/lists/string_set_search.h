#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lists/known_substring_index.h"

namespace kestrova {

// Finds which of a set of byte strings occur in a text of a few kilobytes. Each position's
// first four bytes are tested in a small bit table of the strings' first four bytes, and
// only the positions it lets through are compared with the strings themselves: the
// positions are independent of each other, so the test runs at the processor's pace rather
// than at that of one table look-up after another. Strings shorter than four bytes are
// found by an automaton. Built once, then read-only: safe to search from many threads.
class StringSetSearch {
  public:
    // Adds `pattern` under `id`; empty patterns never match. Call before build().
    void add(std::string_view pattern, std::uint32_t id);
    void build();

    bool empty() const { return m_long.empty() && m_shortIds.empty(); }
    // Sets present[id] for the id of every string that occurs in `text`; `present` must
    // have room for every id added.
    void markPresent(std::string_view text, std::vector<std::uint8_t>& present) const;

  private:
    static constexpr std::size_t kPrefix = 4;
    static constexpr unsigned kFilterBits = 16;

    struct LongString {
        std::uint32_t prefix;  // the first four bytes, as loaded from memory
        std::uint32_t id;
        std::string pattern;
    };

    static std::uint32_t prefixAt(const char* at);
    static std::uint32_t slotOf(std::uint32_t prefix);
    void compareAt(std::string_view text, std::size_t at, std::uint32_t prefix,
                   std::vector<std::uint8_t>& present) const;

    std::vector<LongString> m_long;       // ordered by prefix once built
    std::vector<std::uint64_t> m_filter;  // bit slotOf(prefix) set for each long string
    // The automaton tells a string added twice by one rank only, so each distinct short
    // string has one rank there and the ids it was added under here.
    SubstringIndex m_short;
    std::unordered_map<std::string, std::uint32_t> m_shortRanks;  // while adding
    std::vector<std::vector<std::uint32_t>> m_shortIds;           // by rank
};

}  // namespace kestrova
