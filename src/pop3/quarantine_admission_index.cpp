/*
 * Answers questions about the quarantine's records from hash look-ups and per-sender counters
 * instead of walking the records. rebuild() empties everything and passes each record through
 * add(), which also takes records appended later, so both ways count alike. The counters only rise
 * between rebuilds: a record that changes state or goes away is still counted as it was when
 * added.
 */
#include "pop3/quarantine_admission_index.h"

#include <algorithm>

namespace kestrova {
namespace {

namespace state = quarantine_state;

// The account id's length first keeps every pair of texts apart.
std::string senderKey(std::string_view accountId, std::string_view replyAddress) {
    // Account "ab" with address "c@d" gives "2:abc@d", while "abc" with "@d" gives "3:abc@d".
    std::string key = std::to_string(accountId.size());
    key += ':';
    key += accountId;
    key += replyAddress;
    return key;
}

std::string lowerAscii(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lowered;
}

}  // namespace

void AdmissionIndex::rebuild(const std::vector<AKarantinMsg>& records) {
    m_highestRecno = 0;
    m_senders.clear();
    m_names.clear();
    m_challengeIds.clear();
    m_challengeMessageIds.clear();
    m_names.reserve(2 * records.size());
    for (const AKarantinMsg& record : records) {
        add(record);
    }
}

void AdmissionIndex::add(const AKarantinMsg& record) {
    m_highestRecno = std::max(m_highestRecno, record.Recno);
    // Names and the record number are taken before the live test, so a record that is no longer
    // live still blocks both from being used again.
    m_names.insert(lowerAscii(record.FileName));
    m_names.insert(lowerAscii(record.ChallengeFileName));
    if (!record.isLive()) {
        return;
    }
    m_challengeIds.insert(record.ChallengeId);
    m_challengeMessageIds.insert(record.ChallengeMessageId);
    SenderCounts& counts = m_senders[senderKey(record.AccountId, record.ReplyAddress)];
    ++counts.listed;
    if (record.MsgState != state::kWillBeDeleted && record.MsgState != state::kDeleteCommandSent) {
        ++counts.notDeleted;
    }
    if (isHeldForChallenge(record.MsgState)) {
        ++counts.held;
    }
}

AdmissionIndex::SenderRecords AdmissionIndex::sender(std::string_view accountId,
                                                     std::string_view replyAddress) const {
    const auto found = m_senders.find(senderKey(accountId, replyAddress));
    if (found == m_senders.end()) {
        // The defaults say not listed but allDeleted true, so `listed` has to be looked at before
        // `allDeleted` means anything.
        return {};
    }
    const SenderCounts& counts = found->second;
    // With three live records, two waiting for deletion and one waiting for a response, the counts
    // are 3, 1 and 1, which gives listed, not all deleted, held.
    return {counts.listed > 0, counts.notDeleted == 0, counts.held > 0};
}

bool AdmissionIndex::nameTaken(std::string_view name) const {
    return m_names.contains(lowerAscii(name));
}

bool AdmissionIndex::challengeIdTaken(const std::string& id) const {
    return m_challengeIds.contains(id);
}

bool AdmissionIndex::challengeMessageIdTaken(const std::string& messageId) const {
    return m_challengeMessageIds.contains(messageId);
}

}  // namespace kestrova
