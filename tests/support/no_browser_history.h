#pragma once

#include <optional>
#include <vector>

#include "platform/browser_history.h"

namespace kestrova::test {

// A browser history that cannot be opened: a program in a test never reads the user's own.
class NoBrowserHistory : public BrowserHistory {
  public:
    bool open() override { return false; }
    std::optional<std::vector<BrowserVisit>> readVisits(DayNumber) override { return std::nullopt; }
};

}  // namespace kestrova::test
