#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pop3/quarantine_record.h"

namespace kestrova {

// What admitting a message asks of every record of the quarantine, kept as look-ups so
// that a check holding thousands of messages does not walk thousands of records for
// each one. Built from the records and told of each record appended after; the list
// decides when it no longer holds.
class AdmissionIndex {
  public:
    // What the live records of one account and reply address are.
    struct SenderRecords {
        bool listed = false;
        // Each of them waits for its deletion at the server.
        bool allDeleted = true;
        // One of them keeps the sender's later messages from being challenged.
        bool held = false;
    };

    void rebuild(const std::vector<AKarantinMsg>& records);
    void add(const AKarantinMsg& record);

    // The highest record number of any record, 0 without records.
    std::int32_t highestRecno() const { return m_highestRecno; }
    SenderRecords sender(std::string_view accountId, std::string_view replyAddress) const;
    // Whether any record, live or not, names the file `name` as its header or challenge
    // file, ASCII letters compared without their case.
    bool nameTaken(std::string_view name) const;
    // Whether a live record carries the challenge id / challenge Message-Id.
    bool challengeIdTaken(const std::string& id) const;
    bool challengeMessageIdTaken(const std::string& messageId) const;

  private:
    struct SenderCounts {
        int listed = 0;
        int notDeleted = 0;
        int held = 0;
    };

    std::int32_t m_highestRecno = 0;
    std::unordered_map<std::string, SenderCounts> m_senders;  // by senderKey()
    std::unordered_set<std::string> m_names;                  // lower-cased
    std::unordered_set<std::string> m_challengeIds;
    std::unordered_set<std::string> m_challengeMessageIds;
};

}  // namespace kestrova
