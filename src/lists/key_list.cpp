/*
 * Holds the list of keys and finds which key a piece of text names, exactly or with one character
 * wrong. A recursive mutex guards the list, and a version number, raised by append and assign,
 * tells when the lookup index is stale; the next lookup then rebuilds it. Lookups normalize the
 * candidate and try an exact match before a tolerant one. The free functions work on the same list
 * under the same lock to read states, pick unused names, create keys and word the expiry note for
 * messages.
 */
#include "lists/key_list.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "core/options.h"
#include "core/texts.h"
#include "headers/code_page.h"
#include "headers/encoded_word.h"
#include "platform/random_source.h"

namespace kestrova {

// The tolerant comparison of a key name N (n characters) with a text C: for some
// position i, the text holds N with character i deleted, or N with character i replaced
// by any one character. Both come down to one form: position i and N without character
// i. The index maps that form to the first key having it, so a lookup tries each
// position of each window of C instead of walking the keys.
namespace {

// Names longer than this (hand-edited names padded with blanks) are compared directly.
constexpr std::size_t kIndexedNameLength = 64;

// The position goes in front as one byte, which is enough because indexed names have at most 64
// characters. It keeps equal remainders apart: "ABC" without character 1 becomes byte 1 followed
// by "AC", and does not meet an "AC" left by removing another position.
std::string wildcardKey(std::size_t position, std::string_view without) {
    std::string key;
    key.reserve(without.size() + 1);
    key += static_cast<char>(position);
    key += without;
    return key;
}

// True when `text` holds `name` with one character missing or replaced (or exactly).
bool tolerantMatch(std::string_view name, std::string_view text) {
    // The shortest window that can match has n - 1 characters, so a text shorter than that is
    // rejected before the loop.
    const std::size_t n = name.size();
    if (n == 0 || text.size() + 1 < n) {
        return false;
    }
    for (std::size_t start = 0; start + n - 1 <= text.size(); ++start) {
        // Window of n characters: at most one differs.
        if (start + n <= text.size()) {
            std::size_t differences = 0;
            // Counting stops at the second difference, since the window has then failed.
            for (std::size_t i = 0; i < n && differences < 2; ++i) {
                differences += name[i] != text[start + i];
            }
            if (differences < 2) {
                return true;
            }
        }
        // Window of n - 1 characters: N with one character deleted.
        const std::string_view window = text.substr(start, n - 1);
        // After the common prefix one character of the name is skipped and the rest must agree.
        // For "ABCD" against "ABD" the prefix is 2, and "D" equals "D". Trying the first mismatch
        // is enough, because if deleting a later character worked, there would be no mismatch this
        // early.
        std::size_t prefix = 0;
        while (prefix < n - 1 && name[prefix] == window[prefix]) {
            ++prefix;
        }
        if (prefix == n - 1 || name.substr(prefix + 1) == window.substr(prefix)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Positions in the key vector stand in for the keys, so an index is valid just for the vector it
// was built from. Names are grouped by length because the length sets the window size that a
// lookup cuts from the text.
struct KeyList::Index {
    std::unordered_map<std::string, std::size_t> exact;
    struct LengthGroup {
        std::size_t length = 0;
        std::unordered_map<std::string, std::size_t> forms;
    };
    std::vector<LengthGroup> groups;
    std::vector<std::size_t> longNames;  // positions of names too long to index

    explicit Index(const std::vector<AVPostBox>& keys) {
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const std::string& name = keys[k].PostBoxName;
            // emplace leaves an existing entry alone, so of two keys with the same name the
            // earlier one in the list is found. The same holds for the forms below.
            exact.emplace(name, k);
            if (name.empty()) {
                continue;
            }
            if (name.size() > kIndexedNameLength) {
                longNames.push_back(k);
                continue;
            }
            auto group = std::find_if(groups.begin(), groups.end(), [&](const LengthGroup& g) {
                return g.length == name.size();
            });
            if (group == groups.end()) {
                groups.push_back({name.size(), {}});
                // push_back may move the storage and invalidates the old end iterator, so group is
                // taken again.
                group = groups.end() - 1;
            }
            std::string without;
            // A name of n characters adds n forms: "ABC" gives 0 with "BC", 1 with "AC" and 2 with
            // "AB".
            for (std::size_t i = 0; i < name.size(); ++i) {
                without.assign(name, 0, i);
                without.append(name, i + 1);
                group->forms.emplace(wildcardKey(i, without), k);
            }
        }
    }

    // Position of the first key that tolerantly matches, or keys.size() when none.
    std::size_t firstTolerant(const std::vector<AVPostBox>& keys, std::string_view candidate,
                              const std::string& normalized) const {
        std::size_t best = keys.size();
        std::string form;
        // Reads the shared form buffer, which the loops refill before each call. Taking the
        // minimum over all hits makes the earliest key in the list win, whatever order the groups
        // are visited in.
        auto consider = [&](const std::unordered_map<std::string, std::size_t>& forms) {
            if (auto it = forms.find(form); it != forms.end()) {
                best = std::min(best, it->second);
            }
        };
        for (const LengthGroup& group : groups) {
            const std::size_t n = group.length;
            // The text as received is searched when it is long enough for this length, otherwise
            // the normalized one. With an 8-character candidate, names of up to 9 characters use
            // the candidate and longer ones the normalized text.
            const std::string_view text =
                n <= candidate.size() + 1 ? candidate : std::string_view(normalized);
            if (text.size() + 1 < n) {
                continue;
            }
            for (std::size_t start = 0; start + n - 1 <= text.size(); ++start) {
                if (start + n <= text.size()) {
                    const std::string_view window = text.substr(start, n);
                    // Replaced character: dropping position i from the window leaves what the name
                    // has without i. For "ABC" in "XAQC", the window "AQC" without position 1
                    // gives "AC", which is stored under 1.
                    for (std::size_t i = 0; i < n; ++i) {
                        form.clear();
                        form += static_cast<char>(i);
                        form.append(window.substr(0, i));
                        form.append(window.substr(i + 1));
                        consider(group.forms);
                    }
                }
                const std::string_view shorter = text.substr(start, n - 1);
                // Missing character: the window is already the shortened name, but the lost
                // position is unknown, so each one is tried. "AC" finds "ABC" at position 1.
                for (std::size_t i = 0; i < n; ++i) {
                    form.clear();
                    form += static_cast<char>(i);
                    form.append(shorter);
                    consider(group.forms);
                }
            }
        }
        // longNames was filled in list order, so once a position reaches best, no later one can
        // improve on it.
        for (std::size_t k : longNames) {
            if (k >= best) {
                break;
            }
            const std::string& name = keys[k].PostBoxName;
            const std::string_view text =
                name.size() <= candidate.size() + 1 ? candidate : std::string_view(normalized);
            if (tolerantMatch(name, text)) {
                best = k;
                break;
            }
        }
        return best;
    }
};

// Defined here and not in the header because destroying m_index needs the complete Index type.
KeyList::KeyList() = default;
KeyList::~KeyList() = default;

// The mutex is recursive so that a caller holding the lock across several steps can still call
// members that lock for themselves.
std::unique_lock<std::recursive_mutex> KeyList::lock() const {
    return std::unique_lock(m_mutex);
}

std::vector<AVPostBox> KeyList::snapshot() const {
    auto held = lock();
    return m_keys;
}

std::uint64_t KeyList::version() const {
    auto held = lock();
    return m_version;
}

std::size_t KeyList::size() const {
    auto held = lock();
    return m_keys.size();
}

// Listeners run with the lock held and after the version has moved, so a lookup made from a
// listener already takes the new key into account.
void KeyList::append(AVPostBox key) {
    auto held = lock();
    m_keys.push_back(std::move(key));
    ++m_version;
    m_appendListeners.notify(m_keys.back());
}

// Replaces the whole list without telling the append listeners; the raised version is what makes
// the old index stale.
void KeyList::assign(std::vector<AVPostBox> keys) {
    auto held = lock();
    m_keys = std::move(keys);
    ++m_version;
}

// Builds the index ahead of time, so that the first lookup does not have to wait for it.
void KeyList::prepareLookups() const {
    auto held = lock();
    index();
}

// The caller must hold the lock, since this may replace m_index from a const method. The reference
// lasts until the next rebuild.
const KeyList::Index& KeyList::index() const {
    if (!m_index || m_indexVersion != m_version) {
        m_index = std::make_unique<Index>(m_keys);
        m_indexVersion = m_version;
    }
    return *m_index;
}

KeyLookup KeyList::lookUp(std::string_view candidate, bool acceptWrongKeys) const {
    auto held = lock();
    const Index& idx = index();
    const std::string normalized = NormalizeKey(candidate);
    std::size_t position = m_keys.size();
    // An exact match wins even when a key earlier in the list would match tolerantly.
    if (auto it = idx.exact.find(normalized); it != idx.exact.end()) {
        position = it->second;
    } else if (acceptWrongKeys) {
        position = idx.firstTolerant(m_keys, candidate, normalized);
    }
    if (position >= m_keys.size()) {
        return {};
    }
    // State and SpoiledFlag are read from the key itself, not from the index, so they are current
    // without a rebuild.
    const AVPostBox& key = m_keys[position];
    return {true, key.State, key.SpoiledFlag};
}

KeyLookup LookUpKey(const KeyList& list, std::string_view candidate, bool acceptWrongKeys) {
    return list.lookUp(candidate, acceptWrongKeys);
}

// The name must match exactly, letter case included; a name not in the list gives 0.
std::int32_t KeyStateOf(const KeyList& list, std::string_view name) {
    auto held = list.lock();
    for (const AVPostBox& key : list.keys()) {
        if (key.PostBoxName == name) {
            return key.State;
        }
    }
    return 0;
}

bool IsKeyNameFree(const KeyList& list, std::string_view name) {
    auto held = list.lock();
    return std::none_of(list.keys().begin(), list.keys().end(),
                        [&](const AVPostBox& key) { return key.PostBoxName == name; });
}

// Draws names until one is free, with no limit on attempts. The name stays free for certain just
// while the caller holds the list lock up to its append.
std::string NewUniqueKeyName(const KeyList& list, RandomSource& random) {
    for (;;) {
        std::string name = NewKeyName(random);
        if (IsKeyNameFree(list, name)) {
            return name;
        }
    }
}

bool CreatePurposeKey(KeyList& list, std::string_view purpose, RandomSource& random,
                      DayNumber today) {
    AVPostBox key;
    key.PostBoxName = NewKeyName(random);
    key.Description = std::string(texts::stored::kKeyForPurpose) + std::string(purpose);
    key.PostBoxType = kKeyPermanent;
    key.State = kKeyEnabled;
    key.DateCreation = std::floor(today);
    key.DateActivation = std::floor(today);
    // The description identifies a purpose key, so a second call for the same purpose returns
    // false. The lock spans the scan and the append to keep two callers from both adding one.
    auto held = list.lock();
    for (const AVPostBox& existing : list.keys()) {
        if (existing.Description == key.Description) {
            return false;
        }
    }
    list.append(std::move(key));
    return true;
}

// The key expires on the day its lifetime is used up: activated at 100 with a LifeTime of 30, it
// stays enabled at 129.9, which floors to 129, and expires at 130.
void UpdateKeyExpiry(AVPostBox& key, DayNumber today) {
    if (key.PostBoxType == kKeyTemporary && key.State == kKeyEnabled &&
        std::floor(today) - (key.DateActivation + key.LifeTime) >= 0) {
        key.State = kKeyExpired;
    }
}

namespace {

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The phrase as an encoded word in windows-1251 when it can be written in that page,
// otherwise in UTF-8, so the label always names the charset the bytes are in.
std::string encodePhrase(std::string_view phrase) {
    constexpr std::string_view kPhraseCharset = "windows-1251";
    // ASCII bytes are the same in windows-1251, so no conversion is needed.
    if (isAscii(phrase)) {
        return EncodeWord(kPhraseCharset, phrase);
    }
    if (auto converted = ConvertCharset(phrase, "UTF-8", kPhraseCharset)) {
        return EncodeWord(kPhraseCharset, *converted);
    }
    return EncodeWord("utf-8", phrase);
}

}  // namespace

std::string ExpiryPhrase(const KeyList& list, std::string_view name, bool encode,
                         const Options& options) {
    if (!options.outgoing.AddExpDateToTempKeys) {
        return {};
    }
    const std::string upperName = UpperAscii(name);
    DayNumber expiry = 0;
    {
        auto held = list.lock();
        const auto& keys = list.keys();
        // Letter case is ignored here, unlike in KeyStateOf, and the key's state is not looked at,
        // so an expired temporary key still yields its phrase.
        auto it = std::find_if(keys.begin(), keys.end(), [&](const AVPostBox& key) {
            return key.PostBoxType == kKeyTemporary && UpperAscii(key.PostBoxName) == upperName;
        });
        if (it == keys.end()) {
            return {};
        }
        // The expiry is copied out so that the formatting below runs without the lock.
        expiry = it->DateActivation + it->LifeTime;
    }
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const CalendarTime date = fromDayNumber(expiry);
    char when[32];
    // The clamp keeps the index within the twelve names; month 3 picks index 2, "Mar". English
    // names are used whatever the locale.
    std::snprintf(when, sizeof when, "%02d %s %04d", date.day,
                  kMonths[std::clamp(date.month, 1, 12) - 1], date.year);
    std::string result = " (";
    const std::string& phrase = options.outgoing.TempExpDatePhrase;
    if (!phrase.empty()) {
        result += encode ? encodePhrase(phrase) : phrase;
    }
    result += ' ';
    result += when;
    result += ')';
    return result;
}

}  // namespace kestrova
