#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pop3/pop3_connection_state.h"

namespace kestrova {

// The work items of a listing by unique id, built once per step so that matching every
// quarantine record against a large mailbox stays linear. Valid while the work list keeps
// its size.
class WorkListIndex {
  public:
    explicit WorkListIndex(const std::vector<AWorkMsg>& workList) {
        for (std::size_t i = 0; i < workList.size(); ++i) {
            if (!workList[i].UniqueId.empty()) {
                m_byId[workList[i].UniqueId].push_back(i);
            }
        }
    }

    // Positions of the work items with exactly `uniqueId`, in server order; none for an
    // empty id.
    std::span<const std::size_t> of(const std::string& uniqueId) const {
        const auto found = m_byId.find(uniqueId);
        if (found == m_byId.end()) {
            return {};
        }
        return found->second;
    }

  private:
    std::unordered_map<std::string, std::vector<std::size_t>> m_byId;
};

}  // namespace kestrova
