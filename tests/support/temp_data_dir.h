#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/data_directory.h"

namespace kestrova::test {

// A fresh data directory under the system's temporary folder, with its subfolders,
// removed with everything in it when the fixture goes away.
class TempDataDir {
  public:
    TempDataDir();
    ~TempDataDir();
    TempDataDir(const TempDataDir&) = delete;
    TempDataDir& operator=(const TempDataDir&) = delete;

    const DataDirectory& dir() const { return m_dir; }
    const std::filesystem::path& root() const { return m_dir.root(); }
    std::filesystem::path path(const std::string& name) const { return m_dir.file(name); }

    // Writes `content` to `name` inside the directory (creating subfolders).
    void write(const std::string& name, std::string_view content) const;
    // The whole content of `name`, or "" when it does not exist.
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;

  private:
    DataDirectory m_dir;
};

}  // namespace kestrova::test
