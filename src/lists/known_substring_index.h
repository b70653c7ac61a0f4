#pragma once

#include <cstdint>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrova {

// Finds which of many byte strings occur in a text in one pass over the text
// (Aho-Corasick), whatever the number of strings. Serves the known addressees' e-mails,
// the block list's addresses and the shortest strings of a StringSetSearch. Built once,
// then read-only: safe to search from many threads.
class SubstringIndex {
  public:
    static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

    // Adds `pattern` with `rank` (lower ranks win); empty patterns never match.
    // Call before build().
    void add(std::string_view pattern, std::uint32_t rank);
    // `dense`: also tabulate every transition (over the byte classes the patterns use),
    // for long texts searched often; memory grows with nodes x classes.
    void build(bool dense = false);

    bool empty() const { return m_patternCount == 0; }
    // The lowest rank among the patterns that occur in `text`, or kNone.
    std::uint32_t lowestRank(std::string_view text) const;
    // min(first.lowestRank(firstText), second.lowestRank(secondText)), the two searches
    // interleaved so that their memory accesses overlap.
    static std::uint32_t lowestRankOfTwo(const SubstringIndex& first, std::string_view firstText,
                                         const SubstringIndex& second, std::string_view secondText);
    // True when any pattern occurs in `text` (stops at the first one found).
    bool anyIn(std::string_view text) const;
    // Sets present[rank] for the rank of every pattern that occurs in `text`; `present`
    // must have room for every rank added. Patterns added twice are told by their lower rank.
    void markPresent(std::string_view text, std::vector<std::uint8_t>& present) const;

  private:
    template <bool kStopAtFirst>
    std::uint32_t search(std::string_view text) const;
    // Runs `text` through the automaton, calling atEnding(node) wherever some pattern
    // ends; stops when it returns false.
    template <typename AtEnding>
    void walk(std::string_view text, AtEnding&& atEnding) const;
    std::uint32_t child(std::uint32_t node, unsigned char byte) const;
    // The node after `byte` without the dense table.
    std::uint32_t sparseStep(std::uint32_t node, unsigned char byte) const;
    void buildDense(const std::vector<std::uint32_t>& breadthFirst);

    // While adding: the trie's edges, keyed by node * 256 + byte.
    std::unordered_map<std::uint64_t, std::uint32_t> m_building;
    std::vector<std::uint32_t> m_rank;  // own rank of each node
    std::size_t m_patternCount = 0;

    // Built form: edges of node n are m_edgeBytes/m_edgeTargets[m_first[n] .. m_first[n+1]).
    std::vector<std::uint32_t> m_first;
    std::vector<unsigned char> m_edgeBytes;
    std::vector<std::uint32_t> m_edgeTargets;
    std::vector<std::uint32_t> m_fail;
    std::vector<std::uint32_t> m_best;    // lowest rank of the node and its fail chain
    std::vector<std::uint32_t> m_output;  // nearest node down the fail chain ending a pattern
    std::uint32_t m_root[256] = {};       // transitions out of the root (0: stay)
    // Dense form: m_delta[node * m_classCount + m_class[byte]].
    std::vector<std::uint32_t> m_delta;
    std::uint16_t m_class[256] = {};
    std::uint32_t m_classCount = 0;
};

}  // namespace kestrova
