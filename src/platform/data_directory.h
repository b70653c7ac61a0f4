#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kestrova {

// The one directory every file of the program lives in, with its fixed subfolders.
// Chosen from --data-dir, else $KESTROVA_HOME, else $XDG_DATA_HOME/kestrova
// (~/.local/share/kestrova).
class DataDirectory {
  public:
    explicit DataDirectory(std::filesystem::path root);

    // Resolves the location without touching the disk.
    static std::filesystem::path locate(const std::optional<std::filesystem::path>& commandLine);

    // Creates the directory and quarantine/, trash/, temp/, help/eng/ (mode 0700).
    // Returns an error text on failure, empty on success.
    std::string create() const;

    const std::filesystem::path& root() const { return m_root; }
    std::filesystem::path file(const std::string& name) const { return m_root / name; }
    std::filesystem::path quarantine() const { return m_root / "quarantine"; }
    std::filesystem::path trash() const { return m_root / "trash"; }
    std::filesystem::path temp() const { return m_root / "temp"; }
    std::filesystem::path help() const { return m_root / "help" / "eng"; }

  private:
    std::filesystem::path m_root;
};

}  // namespace kestrova
