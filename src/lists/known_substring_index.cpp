/*
 * Turns a set of byte strings into an Aho-Corasick automaton and runs texts through it. add()
 * grows a trie in a hash map; build() flattens it into arrays, adds the fail links and empties the
 * map, so patterns must be added first. walk() then moves one node per text byte, through the
 * dense table if there is one and through sparseStep otherwise, and calls back where m_best shows
 * that a pattern ends. search() and markPresent() differ only in what they do in that callback.
 */
#include "lists/known_substring_index.h"

#include <algorithm>

namespace kestrova {
namespace {

// The top bit of a dense entry; the other 31 bits hold the node, so node numbers must stay below
// 0x80000000.
constexpr std::uint32_t kOutputMark = 0x80000000u;

// The node sits above the low eight bits, so sorting the keys groups edges by parent and then by
// byte. Node 3 with byte 0x41 gives 0x341.
std::uint64_t edgeKey(std::uint32_t node, unsigned char byte) {
    return (static_cast<std::uint64_t>(node) << 8) | byte;
}

}  // namespace

void SubstringIndex::add(std::string_view pattern, std::uint32_t rank) {
    if (pattern.empty()) {
        return;
    }
    if (m_rank.empty()) {
        m_rank.push_back(kNone);  // the root
    }
    std::uint32_t node = 0;
    for (unsigned char byte : pattern) {
        // The value offered is the next free node number, used only if the edge is new. Adding
        // "AB" and then "AC" makes A node 1, AB node 2 and AC node 3, with A shared.
        auto [it, inserted] =
            m_building.try_emplace(edgeKey(node, byte), static_cast<std::uint32_t>(m_rank.size()));
        if (inserted) {
            m_rank.push_back(kNone);
        }
        node = it->second;
    }
    // kNone is the largest value, so the first rank replaces it, and a pattern added twice keeps
    // the lower rank.
    m_rank[node] = std::min(m_rank[node], rank);
    ++m_patternCount;
}

void SubstringIndex::build(bool dense) {
    // Without patterns there is no root yet; one node is made anyway so that index 0 exists in the
    // arrays below.
    const std::size_t nodes = std::max<std::size_t>(m_rank.size(), 1);
    m_rank.resize(nodes, kNone);
    // Edges grouped by parent, in byte order.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> edges(m_building.begin(),
                                                               m_building.end());
    std::sort(edges.begin(), edges.end());
    m_building = {};
    m_first.assign(nodes + 1, 0);
    m_edgeBytes.resize(edges.size());
    m_edgeTargets.resize(edges.size());
    for (std::size_t e = 0; e < edges.size(); ++e) {
        const auto parent = static_cast<std::uint32_t>(edges[e].first >> 8);
        m_edgeBytes[e] = static_cast<unsigned char>(edges[e].first & 0xFF);
        m_edgeTargets[e] = edges[e].second;
        // Counts go one slot ahead so that the running sum below leaves the start of node n's
        // edges in m_first[n]. Edge counts 2, 0, 1 are stored as 0, 2, 0, 1 and become 0, 2, 2, 3.
        ++m_first[parent + 1];
    }
    for (std::size_t n = 0; n < nodes; ++n) {
        m_first[n + 1] += m_first[n];
    }
    std::fill(std::begin(m_root), std::end(m_root), 0);
    for (std::uint32_t e = m_first[0]; e < m_first[1]; ++e) {
        m_root[m_edgeBytes[e]] = m_edgeTargets[e];
    }

    // Fail links breadth first: a node's fail target is shallower, so its best rank is
    // final before the node's own is computed.
    m_fail.assign(nodes, 0);
    m_best.assign(nodes, kNone);
    m_output.assign(nodes, kNone);
    m_best[0] = m_rank[0];
    std::vector<std::uint32_t> queue;
    queue.reserve(nodes);
    // The root's children are set apart from the main loop: there, the search from the root would
    // find the child itself and make it its own fail node.
    for (std::uint32_t e = m_first[0]; e < m_first[1]; ++e) {
        const std::uint32_t node = m_edgeTargets[e];
        m_fail[node] = 0;
        m_best[node] = m_rank[node];
        queue.push_back(node);
    }
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const std::uint32_t node = queue[head];
        for (std::uint32_t e = m_first[node]; e < m_first[node + 1]; ++e) {
            const unsigned char byte = m_edgeBytes[e];
            const std::uint32_t next = m_edgeTargets[e];
            std::uint32_t fallback = m_fail[node];
            std::uint32_t target = child(fallback, byte);
            // Goes down the fail chain until a node has an edge for this byte or the root has been
            // tried. With "SHE" and "HE", node SH fails to H, H has an edge for E, and so SHE
            // fails to HE.
            while (target == kNone && fallback != 0) {
                fallback = m_fail[fallback];
                target = child(fallback, byte);
            }
            m_fail[next] = target == kNone ? 0 : target;
            m_best[next] = std::min(m_rank[next], m_best[m_fail[next]]);
            const std::uint32_t fail = m_fail[next];
            // Skips fail nodes that end no pattern, so markPresent steps from one ending straight
            // to the next.
            m_output[next] = m_rank[fail] != kNone ? fail : m_output[fail];
            queue.push_back(next);
        }
    }
    if (dense) {
        buildDense(queue);
    }
}

void SubstringIndex::buildDense(const std::vector<std::uint32_t>& breadthFirst) {
    // Bytes that no pattern holds share class 0.
    std::fill(std::begin(m_class), std::end(m_class), 0);
    m_classCount = 1;
    // Classes are numbered as bytes first appear in the edges. If all 256 byte values are used
    // there are 257 classes, more than one byte can number.
    for (unsigned char byte : m_edgeBytes) {
        if (m_class[byte] == 0) {
            m_class[byte] = static_cast<std::uint16_t>(m_classCount++);
        }
    }
    const std::size_t nodes = m_fail.size();
    m_delta.assign(nodes * m_classCount, 0);
    std::vector<unsigned char> representative(m_classCount, 0);
    for (int byte = 0; byte < 256; ++byte) {
        representative[m_class[byte]] = static_cast<unsigned char>(byte);
    }
    // Class 0 is left out: its column in the root's row stays 0, so a byte that no pattern holds
    // leads back to the root.
    for (std::uint32_t c = 1; c < m_classCount; ++c) {
        m_delta[c] = m_root[representative[c]];
    }
    // A node's missing transitions are those of its fail node, which comes earlier.
    for (const std::uint32_t node : breadthFirst) {
        std::uint32_t* row = &m_delta[node * m_classCount];
        const std::uint32_t* fallback = &m_delta[m_fail[node] * m_classCount];
        // The whole fail row is copied first and the node's own edges are written over it; the
        // other order would lose those edges.
        for (std::uint32_t c = 0; c < m_classCount; ++c) {
            row[c] = fallback[c];
        }
        for (std::uint32_t e = m_first[node]; e < m_first[node + 1]; ++e) {
            row[m_class[m_edgeBytes[e]]] = m_edgeTargets[e];
        }
    }
    // Entries that lead to a node where some pattern ends carry the mark, so the search
    // looks at ranks only there.
    for (std::uint32_t& entry : m_delta) {
        // Marking comes last because entries must still be plain node numbers, both here as an
        // index into m_best and while rows are copied.
        if (m_best[entry] != kNone) {
            entry |= kOutputMark;
        }
    }
}

std::uint32_t SubstringIndex::child(std::uint32_t node, unsigned char byte) const {
    // In m_root a 0 means no edge; it becomes kNone so that callers can tell a missing edge from a
    // target.
    if (node == 0) {
        const std::uint32_t next = m_root[byte];
        return next == 0 ? kNone : next;
    }
    for (std::uint32_t e = m_first[node]; e < m_first[node + 1]; ++e) {
        if (m_edgeBytes[e] == byte) {
            return m_edgeTargets[e];
        }
    }
    return kNone;
}

// Ends because each fail link leads to a shallower node, and the root has an answer for every
// byte.
std::uint32_t SubstringIndex::sparseStep(std::uint32_t node, unsigned char byte) const {
    for (;;) {
        if (node == 0) {
            return m_root[byte];
        }
        const std::uint32_t next = child(node, byte);
        if (next != kNone) {
            return next;
        }
        node = m_fail[node];
    }
}

template <typename AtEnding>
void SubstringIndex::walk(std::string_view text, AtEnding&& atEnding) const {
    std::uint32_t node = 0;
    if (!m_delta.empty()) {
        for (char c : text) {
            const std::uint32_t entry =
                m_delta[node * m_classCount + m_class[static_cast<unsigned char>(c)]];
            node = entry & ~kOutputMark;
            if ((entry & kOutputMark) != 0 && !atEnding(node)) {
                return;
            }
        }
        return;
    }
    for (char c : text) {
        node = sparseStep(node, static_cast<unsigned char>(c));
        // m_best covers the fail chain too, so a short pattern is seen inside a longer one still
        // being matched: with "SHED" and "HE", the text "SHE" stops at a node without a rank of
        // its own but reports HE.
        if (m_best[node] != kNone && !atEnding(node)) {
            return;
        }
    }
}

void SubstringIndex::markPresent(std::string_view text, std::vector<std::uint8_t>& present) const {
    // Returning here also means that an index without patterns can be searched before build() has
    // run.
    if (m_patternCount == 0) {
        return;
    }
    walk(text, [&](std::uint32_t node) {
        // Starts at the node itself if it ends a pattern, else at the nearest ending below it. At
        // SHE this marks "SHE" and then "HE".
        for (std::uint32_t ending = m_rank[node] != kNone ? node : m_output[node]; ending != kNone;
             ending = m_output[ending]) {
            present[m_rank[ending]] = 1;
        }
        return true;
    });
}

template <bool kStopAtFirst>
std::uint32_t SubstringIndex::search(std::string_view text) const {
    if (m_patternCount == 0) {
        return kNone;
    }
    std::uint32_t best = kNone;
    walk(text, [&](std::uint32_t node) {
        // best starts at kNone, so the first ending found lowers it. With kStopAtFirst the walk
        // stops there, and the result tells only that something occurs, not which rank is lowest.
        if (m_best[node] < best) {
            best = m_best[node];
            return !kStopAtFirst;
        }
        return true;
    });
    return best;
}

std::uint32_t SubstringIndex::lowestRank(std::string_view text) const {
    return search<false>(text);
}

std::uint32_t SubstringIndex::lowestRankOfTwo(const SubstringIndex& first,
                                              std::string_view firstText,
                                              const SubstringIndex& second,
                                              std::string_view secondText) {
    // Interleaving needs both dense tables; otherwise the two texts are searched one after the
    // other with the same result.
    if (first.m_patternCount == 0 || second.m_patternCount == 0 || first.m_delta.empty() ||
        second.m_delta.empty()) {
        return std::min(first.lowestRank(firstText), second.lowestRank(secondText));
    }
    const std::size_t common = std::min(firstText.size(), secondText.size());
    std::uint32_t best = kNone;
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    for (std::size_t i = 0; i < common; ++i) {
        const std::uint32_t entryA =
            first.m_delta[a * first.m_classCount +
                          first.m_class[static_cast<unsigned char>(firstText[i])]];
        const std::uint32_t entryB =
            second.m_delta[b * second.m_classCount +
                           second.m_class[static_cast<unsigned char>(secondText[i])]];
        a = entryA & ~kOutputMark;
        b = entryB & ~kOutputMark;
        // One test serves both texts. If only one entry is marked, the other node's m_best is
        // kNone and does not affect the minimum.
        if (((entryA | entryB) & kOutputMark) != 0) {
            best = std::min({best, first.m_best[a], second.m_best[b]});
        }
    }
    // Finish the longer text from the state reached.
    auto finish = [&best](const SubstringIndex& index, std::string_view text, std::uint32_t node) {
        for (char c : text) {
            const std::uint32_t entry = index.m_delta[node * index.m_classCount +
                                                      index.m_class[static_cast<unsigned char>(c)]];
            node = entry & ~kOutputMark;
            if ((entry & kOutputMark) != 0) {
                best = std::min(best, index.m_best[node]);
            }
        }
    };
    // At least one of these two remainders is empty, as common is the length of the shorter text.
    finish(first, firstText.substr(common), a);
    finish(second, secondText.substr(common), b);
    return best;
}

bool SubstringIndex::anyIn(std::string_view text) const {
    return search<true>(text) != kNone;
}

}  // namespace kestrova
