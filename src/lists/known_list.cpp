/*
 * Guards the list of known addressees with one re-entrant mutex and answers whether a sender is
 * among them. A change to the list raises m_version, and index() compares that with
 * m_indexVersion, so the look-up structures are rebuilt on the next query and not on the change
 * itself. Substring queries go to the SubstringIndex, whole-address queries to a hash set.
 */
#include "lists/known_list.h"

#include <string>
#include <unordered_set>

#include "headers/header_field.h"
#include "lists/key_syntax.h"
#include "lists/known_substring_index.h"
#include "lists/welcome_expression.h"

namespace kestrova {

struct KnownList::Index {
    SubstringIndex emails;
    std::unordered_set<std::string> wholeEmails;  // trimmed, upper-cased (Cyrillic too)

    explicit Index(const std::vector<AFriend>& friends) {
        for (std::size_t k = 0; k < friends.size(); ++k) {
            const std::string_view email = TrimBlanks(friends[k].FriendEMail);
            // Only ASCII letters are folded here because holdsEMailIn gets a text folded the same
            // way; the two foldings must stay alike.
            emails.add(UpperAscii(email), static_cast<std::uint32_t>(k));
            wholeEmails.insert(UpperUtf8(email));
        }
        emails.build();
    }
};

KnownList::KnownList() = default;
KnownList::~KnownList() = default;

std::unique_lock<std::recursive_mutex> KnownList::lock() const {
    return std::unique_lock(m_mutex);
}

std::vector<AFriend> KnownList::snapshot() const {
    auto held = lock();
    return m_friends;
}

std::uint64_t KnownList::version() const {
    auto held = lock();
    return m_version;
}

std::size_t KnownList::size() const {
    auto held = lock();
    return m_friends.size();
}

void KnownList::append(AFriend known) {
    auto held = lock();
    m_friends.push_back(std::move(known));
    ++m_version;
    // The argument refers into m_friends, so it is good only until the next change of the list.
    m_appendListeners.notify(m_friends.back());
}

void KnownList::assign(std::vector<AFriend> friends) {
    auto held = lock();
    m_friends = std::move(friends);
    ++m_version;
}

void KnownList::prepareLookups() const {
    auto held = lock();
    index();
}

// Call with the lock held; the reference is good until a later call rebuilds the index.
const KnownList::Index& KnownList::index() const {
    if (!m_index || m_indexVersion != m_version) {
        m_index = std::make_unique<Index>(m_friends);
        m_indexVersion = m_version;
    }
    return *m_index;
}

bool KnownList::holdsEMailIn(std::string_view upperFromValue) const {
    auto held = lock();
    return index().emails.anyIn(upperFromValue);
}

bool KnownList::holdsEMail(std::string_view address) const {
    // An addressee without an e-mail puts an empty string into wholeEmails, so an empty address
    // could be found there.
    if (address.empty()) {
        return false;
    }
    const std::string wanted = UpperUtf8(address);
    auto held = lock();
    return index().wholeEmails.contains(wanted);
}

bool IsKnownSender(const KnownList& list, const HeaderFields& header) {
    const HeaderField from = header.get("FROM:");
    if (from.value.empty()) {
        return false;
    }
    return list.holdsEMailIn(UpperAscii(from.value));
}

}  // namespace kestrova
