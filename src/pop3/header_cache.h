#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "headers/shared_text.h"

namespace kestrova {

// The header a "TOP n 0" gave for one message: its text (line breaks CR LF) and the
// number of lines read.
struct CachedHeader {
    SharedText header;  // the same text as the message's in the work list
    int lines = 0;

    bool operator==(const CachedHeader&) const = default;
};

inline constexpr std::size_t kDefaultHeaderCacheBytes = 64 * 1024 * 1024;

// Headers of messages already seen on a server, by account and the server's unique id
// (which names one message that never changes), so that a later check need not ask for
// them again. Bounded by bytes; the least recently used entries go first. Safe to use
// from several sessions at once; a capacity of zero keeps nothing.
class HeaderCache {
  public:
    explicit HeaderCache(std::size_t capacityBytes = kDefaultHeaderCacheBytes);

    // The stored header (its text shared, not copied), which becomes the most recently used.
    std::optional<CachedHeader> find(std::string_view accountId, std::string_view uniqueId);
    // Stores (or replaces) the header; one bigger than the whole capacity is not kept.
    void store(std::string_view accountId, std::string_view uniqueId, CachedHeader header);
    // Evicts down to the new capacity at once.
    void setCapacity(std::size_t capacityBytes);

    bool enabled() const;
    std::size_t capacity() const;
    std::size_t usedBytes() const;
    std::size_t size() const;

  private:
    struct Entry {
        std::string key;
        CachedHeader value;
        std::size_t bytes = 0;
    };
    using Entries = std::list<Entry>;

    void evictToLocked(std::size_t limit);

    mutable std::mutex m_mutex;
    std::size_t m_capacity;
    std::size_t m_used = 0;
    Entries m_entries;                                                // most recently used first
    std::unordered_map<std::string_view, Entries::iterator> m_index;  // views into keys
};

}  // namespace kestrova
