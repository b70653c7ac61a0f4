#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

class DataDirectory;
class UserInterface;

inline constexpr std::string_view kDeliveryErrorTemplatesFileName = "DeliveryErrorTemplates.dat";

// The text of the DeliveryErrorTemplates.dat that ships with the program, one signature
// per line.
std::string_view DefaultDeliveryErrorTemplates();

// Writes the shipped DeliveryErrorTemplates.dat into the data directory when the file is
// missing; an existing file (perhaps edited by the user) is left alone. False when the
// file was missing and could not be written.
bool InstallDefaultDeliveryErrorTemplates(const DataDirectory& dataDirectory);

// The phrases by which a delivery-error report states a permanent failure, one PCRE2
// expression per line of DeliveryErrorTemplates.dat, in file order. Each is compiled once
// at load, ignoring letter case, with "." matching neither CR nor LF; every match runs
// under match, depth and heap limits. Safe to use from many threads.
class DeliveryErrorSignatures {
  public:
    // One line of the file as kept in the list.
    struct Signature {
        std::string text;  // the line, trimmed
        bool valid;        // compiled; false for a line that does not, and for a blank one
    };

    DeliveryErrorSignatures();
    ~DeliveryErrorSignatures();
    DeliveryErrorSignatures(const DeliveryErrorSignatures&) = delete;
    DeliveryErrorSignatures& operator=(const DeliveryErrorSignatures&) = delete;

    // Empties the list, then reads every line of `file`. A line that does not compile is
    // reported through `ui` (caption "Error") and stays in the list, never matching. False
    // when the file cannot be read: that is reported with the file's full path and the
    // list stays empty.
    bool LoadDeliveryErrorSignatures(const std::filesystem::path& file, UserInterface& ui);

    // Index of the first signature, in file order, that matches somewhere in `text`; a
    // blank or uncompiled signature, or one that hits a match limit, counts as no match.
    std::optional<std::size_t> firstMatch(std::string_view text) const;
    bool matchesAny(std::string_view text) const { return firstMatch(text).has_value(); }

    std::vector<Signature> snapshot() const;

  private:
    struct Compiled;
    struct Entry;
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

}  // namespace kestrova
