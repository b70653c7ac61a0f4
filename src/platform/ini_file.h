#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova {

// A Windows-style INI file held in memory: section and key names compare without
// regard to letter case; flags are written "1"/"0" and read as true for any non-zero
// whole number; a missing key or an unreadable number reads as the caller's default.
// Writing a key changes only that key's line (or appends it to its section, or a new
// section at the end): every other key, section and comment stays as it was.
class IniFile {
  public:
    IniFile() = default;

    // Loads `file`. A missing file loads as empty and succeeds; false only when the
    // file exists but cannot be read (error() says why).
    bool load(const std::filesystem::path& file);
    // Saves atomically (see saveFileAtomically) with `mode`; false on failure.
    bool save(const std::filesystem::path& file, unsigned mode = 0644);
    // Parses text held in memory (lines ending in CR LF or LF; a leading UTF-8 byte
    // order mark is dropped). Lines that are not UTF-8 are read in the legacy code page.
    void parse(std::string_view text);
    // The iconv name of the code page of files written before UTF-8 ("windows-1251").
    void setLegacyCodePage(std::string codePage) { m_legacyCodePage = std::move(codePage); }
    // The file's text as it would be written (lines end in CR LF).
    std::string text() const;

    bool hasSection(std::string_view section) const;
    bool hasKey(std::string_view section, std::string_view key) const;
    // Values are trimmed of surrounding blanks; a value wholly in double quotes loses them.
    std::string readString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    int readInt(std::string_view section, std::string_view key, int defaultValue) const;
    bool readBool(std::string_view section, std::string_view key, bool defaultValue) const;
    // The whole number a value holds, or false when the key is missing or not a number.
    bool tryReadInt(std::string_view section, std::string_view key, int& value) const;

    void writeString(std::string_view section, std::string_view key, std::string_view value);
    void writeInt(std::string_view section, std::string_view key, int value);
    void writeBool(std::string_view section, std::string_view key, bool value);
    void eraseSection(std::string_view section);

    std::vector<std::string> sections() const;
    const std::string& error() const { return m_error; }

  private:
    struct Line {
        std::string raw;      // the line as read (for comments and blank lines)
        std::string section;  // the header's name, or the section a key line belongs to
        std::string key;      // set for key lines
        std::string value;
        enum class Kind { Other, Section, Key } kind = Kind::Other;
    };
    const Line* findKey(std::string_view section, std::string_view key) const;

    std::vector<Line> m_lines;
    std::string m_error;
    std::string m_legacyCodePage = "windows-1251";
};

// Whole decimal number with an optional sign and surrounding blanks, as the INI
// readers accept it ("01" is 1); false for anything else or out of 32-bit range.
bool parseWholeNumber(std::string_view text, int& value);

}  // namespace kestrova
