#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/day_number.h"

namespace kestrova {

// One URL of the browser's history with the local time of its last visit.
struct BrowserVisit {
    std::string url;
    std::string title;
    DayNumber lastVisited = 0;  // 0 when the browser holds no usable time
};

// The web browser's URL history, read as a whole each time it is asked.
class BrowserHistory {
  public:
    virtual ~BrowserHistory() = default;

    // Prepares the source; false when no history can ever be read on this machine.
    virtual bool open() = 0;
    // Every visit last made at or after `notBefore` (0: every visit), in the browsers'
    // own order. nullopt when the history as a whole cannot be enumerated.
    virtual std::optional<std::vector<BrowserVisit>> readVisits(DayNumber notBefore) = 0;
};

// The Firefox and Chromium/Google Chrome profiles of one user. Each profile's database
// is copied into `tempDirectory` (the browser keeps the live file locked) under a fresh
// name, read through a read-only connection and deleted again. A profile whose copy
// cannot be made or whose database is corrupt, locked or of another layout is skipped
// without a word; without any browser the history is simply empty.
class LinuxBrowserHistory final : public BrowserHistory {
  public:
    LinuxBrowserHistory(std::filesystem::path home, std::filesystem::path tempDirectory);

    bool open() override;
    std::optional<std::vector<BrowserVisit>> readVisits(DayNumber notBefore) override;

  private:
    std::filesystem::path m_home;
    std::filesystem::path m_temp;
};

enum class BrowserKind { Firefox, Chromium };

struct HistoryDatabase {
    BrowserKind kind;
    std::filesystem::path file;
};

// The history databases of every profile under `home`, in a stable order: Firefox
// places.sqlite (classic, snap and flatpak installs), then Chromium and Google Chrome
// History ("Default" and "Profile N").
std::vector<HistoryDatabase> findHistoryDatabases(const std::filesystem::path& home);

// The user's home directory: $HOME, else the password database; empty when unknown.
std::filesystem::path userHomeDirectory();

// Browser times to local day numbers at a resolution of two seconds; 0 for a time
// that is missing (0 or less) or cannot be converted.
DayNumber firefoxTimeToDayNumber(long long microsecondsSinceUnixEpoch);
DayNumber chromiumTimeToDayNumber(long long microsecondsSince1601);

}  // namespace kestrova
