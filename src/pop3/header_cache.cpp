/*
 * Keeps headers in a list ordered by use, with a hash index for finding them, both under one
 * mutex. A hit moves to the front, and a new header pushes out entries from the back until it
 * fits. The index keys are views of strings inside the list nodes, so an entry has to stay in its
 * node while indexed.
 */
#include "pop3/header_cache.h"

#include <utility>

namespace kestrova {

namespace {

// What an entry costs besides its key and text: list node, index slot, bookkeeping.
constexpr std::size_t kEntryOverhead = 128;

// Account ids are digits only, so the separator cannot occur in one.
std::string makeKey(std::string_view accountId, std::string_view uniqueId) {
    std::string key;
    key.reserve(accountId.size() + 1 + uniqueId.size());
    key += accountId;
    // Without a separator, account 12 with id 3 and account 1 with id 23 would both give "123".
    key += '\t';
    key += uniqueId;
    return key;
}

}  // namespace

HeaderCache::HeaderCache(std::size_t capacityBytes) : m_capacity(capacityBytes) {}

std::optional<CachedHeader> HeaderCache::find(std::string_view accountId,
                                              std::string_view uniqueId) {
    const std::string key = makeKey(accountId, uniqueId);
    std::lock_guard lock(m_mutex);
    const auto found = m_index.find(key);
    if (found == m_index.end()) {
        return std::nullopt;
    }
    // Splicing relinks the node without moving it, so the iterator and the key view in the index
    // stay valid.
    m_entries.splice(m_entries.begin(), m_entries, found->second);
    return found->second->value;
}

void HeaderCache::store(std::string_view accountId, std::string_view uniqueId,
                        CachedHeader header) {
    std::string key = makeKey(accountId, uniqueId);
    const std::size_t bytes = key.size() + header.header.size() + kEntryOverhead;
    std::lock_guard lock(m_mutex);
    if (const auto found = m_index.find(key); found != m_index.end()) {
        m_used -= found->second->bytes;
        m_entries.erase(found->second);
        m_index.erase(found);
    }
    // Also keeps the unsigned subtraction below from wrapping. With a capacity of 1000 and 300
    // bytes to store, entries go until at most 700 are used.
    if (bytes > m_capacity) {
        return;
    }
    evictToLocked(m_capacity - bytes);
    m_entries.push_front(Entry{std::move(key), std::move(header), bytes});
    m_index.emplace(m_entries.front().key, m_entries.begin());
    m_used += bytes;
}

void HeaderCache::setCapacity(std::size_t capacityBytes) {
    std::lock_guard lock(m_mutex);
    m_capacity = capacityBytes;
    evictToLocked(m_capacity);
}

bool HeaderCache::enabled() const {
    std::lock_guard lock(m_mutex);
    return m_capacity > 0;
}

std::size_t HeaderCache::capacity() const {
    std::lock_guard lock(m_mutex);
    return m_capacity;
}

std::size_t HeaderCache::usedBytes() const {
    std::lock_guard lock(m_mutex);
    return m_used;
}

std::size_t HeaderCache::size() const {
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

void HeaderCache::evictToLocked(std::size_t limit) {
    while (m_used > limit && !m_entries.empty()) {
        Entry& oldest = m_entries.back();
        m_used -= oldest.bytes;
        // Looked up by a key that lives in the node, so this must precede pop_back().
        m_index.erase(oldest.key);
        m_entries.pop_back();
    }
}

}  // namespace kestrova
