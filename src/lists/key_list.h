#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "lists/key_syntax.h"
#include "platform/change_listeners.h"
#include "platform/day_number.h"

namespace kestrova {

class RandomSource;
struct Options;

// One mailbox key.
struct AVPostBox {
    std::string PostBoxName;  // normally "KEY" and six digits; kept as written in Keys.dat
    std::string Description;  // purpose, at most 50 characters
    std::int32_t PostBoxType = kKeyPermanent;
    std::int32_t State = kKeyEnabled;
    DayNumber DateCreation = 0;
    DayNumber DateActivation = 0;  // 0 when never activated
    std::int32_t LifeTime = 0;     // days a temporary key stays valid after activation
    bool SpoiledFlag = false;

    bool operator==(const AVPostBox&) const = default;
};

// What LookUpKey found: the matching key's state and spoiled flag.
struct KeyLookup {
    bool found = false;
    std::int32_t State = kKeyNotFound;
    bool SpoiledFlag = false;
};

// The shared key list: keys in the order of Keys.dat (later ones appended), guarded by
// a re-entrant lock that every walk holds from start to end. Every change starts a new
// list version; the lookup index is rebuilt once per version, on the first lookup.
class KeyList {
  public:
    KeyList();
    ~KeyList();
    KeyList(const KeyList&) = delete;
    KeyList& operator=(const KeyList&) = delete;

    // The list's lock. Hold it around keys() and around any sequence of calls that must
    // see one version of the list; every member function takes it as well.
    [[nodiscard]] std::unique_lock<std::recursive_mutex> lock() const;
    // The keys in list order; only while the caller holds lock().
    const std::vector<AVPostBox>& keys() const { return m_keys; }
    // A copy of the keys, taken under the lock.
    std::vector<AVPostBox> snapshot() const;
    std::size_t size() const;
    // Changes with every change of the list: a result found at one version holds while
    // the list is still at it.
    std::uint64_t version() const;

    // Appends at the end of the list and tells the append listeners (under the lock).
    void append(AVPostBox key);
    // Listeners told about every append, on the appending thread with the list's lock
    // held (a session adding while the management window shows the list): post, never wait.
    using AppendListeners = ChangeListeners<AVPostBox>;
    [[nodiscard]] AppendListeners::Subscription subscribeAppends(
        AppendListeners::Listener listener) {
        return m_appendListeners.subscribe(std::move(listener));
    }
    void assign(std::vector<AVPostBox> keys);
    // Runs `edit` on the keys under the lock; the list gets a new version.
    template <typename Edit>
    void modify(Edit&& edit) {
        auto held = lock();
        edit(m_keys);
        ++m_version;
    }

    // The changed mark: set by whoever changes the list outside the management window's
    // save; the next save point writes Keys.dat when it is set.
    bool changed() const { return m_changed.load(); }
    void setChanged(bool changed) { m_changed.store(changed); }

    // The first key matching `candidate` (see LookUpKey).
    KeyLookup lookUp(std::string_view candidate, bool acceptWrongKeys) const;

    // Serialises the key-choice dialog over all threads (one dialog at a time). Taken
    // before the list's lock, never while holding it.
    std::mutex& choiceDialogMutex() { return m_choiceDialogMutex; }

    // Builds the look-up index now rather than at the first look-up (which would make
    // the first mail check after loading pay for it).
    void prepareLookups() const;

  private:
    struct Index;
    const Index& index() const;

    mutable std::recursive_mutex m_mutex;
    std::vector<AVPostBox> m_keys;
    std::uint64_t m_version = 0;
    mutable std::uint64_t m_indexVersion = ~std::uint64_t{0};
    mutable std::unique_ptr<Index> m_index;
    std::atomic<bool> m_changed{false};
    AppendListeners m_appendListeners;
    std::mutex m_choiceDialogMutex;
};

// With `acceptWrongKeys` off: the first key whose name equals the candidate's normal
// form. With it on: that exact key if the list has one anywhere; otherwise the first key,
// in list order, of which one character may be missing or different in the candidate
// (a key name of at most the candidate's length + 1 is compared with the candidate as it
// is, a longer one with its normal form; the key may stand anywhere inside it).
KeyLookup LookUpKey(const KeyList& list, std::string_view candidate, bool acceptWrongKeys);

// `State` of the first key named exactly `name`, 0 when there is none.
std::int32_t KeyStateOf(const KeyList& list, std::string_view name);
// True when no key is named exactly `name`.
bool IsKeyNameFree(const KeyList& list, std::string_view name);
// NewKeyName drawn again until no key of the list has that name.
std::string NewUniqueKeyName(const KeyList& list, RandomSource& random);
// Appends a permanent enabled key described "Key for " + purpose, created and activated
// `today`, unless a key already has that description; true when added.
bool CreatePurposeKey(KeyList& list, std::string_view purpose, RandomSource& random,
                      DayNumber today);
// Sets an enabled temporary key to expired once `today` reaches DateActivation + LifeTime.
void UpdateKeyExpiry(AVPostBox& key, DayNumber today);

// " (" + phrase + " " + "dd Mon yyyy" + ")" for the first temporary key named `name`
// (letter case aside), whatever its state; "" when there is none or AddExpDateToTempKeys
// is off. With `encode` the phrase is written as an encoded word.
std::string ExpiryPhrase(const KeyList& list, std::string_view name, bool encode,
                         const Options& options);

}  // namespace kestrova
