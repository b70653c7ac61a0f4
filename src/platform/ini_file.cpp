/*
 * Keeps INI text as a list of lines, each holding its raw text and, for headers and keys, the
 * parsed names and value. parse() fills the list, the key readers search it from the top through
 * findKey(), and text() joins the raw texts again, so a line no write touched keeps its spacing
 * and comments. A change to a key therefore has to update the raw text together with the parsed
 * fields. load() and save() tie the list to the disk through the file_io helpers, and the typed
 * writers go through writeString().
 */
#include "platform/ini_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/file_io.h"

namespace kestrova {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Folds only A-Z, whatever the locale; other bytes, such as those of UTF-8 letters outside ASCII,
// must match exactly. Folding never changes a length, so the sizes can be compared first.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

bool isComment(std::string_view trimmed) {
    return !trimmed.empty() && (trimmed.front() == ';' || trimmed.front() == '#');
}

std::string_view unquote(std::string_view value) {
    // The size check keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// Only ENOENT counts as absent. A path that stat cannot examine for another reason, such as
// EACCES, counts as present, so load() goes on to try reading it instead of reporting an empty
// file as success.
bool pathPresent(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 || errno != ENOENT;
}

}  // namespace

// Sets `value` only on success. Blanks may surround the number but not follow the sign: "- 5"
// fails at the space.
bool parseWholeNumber(std::string_view text, int& value) {
    text = trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return false;
    }
    long long number = 0;
    // One more than the largest int, 2147483648, so that the digits of "-2147483648" get through
    // the loop. Without the minus sign the same digits are refused by the range check after it.
    constexpr long long kLimit = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        number = number * 10 + (c - '0');
        // Checked at every digit, so a long run of digits is refused before `number` could
        // overflow.
        if (number > kLimit) {
            return false;
        }
    }
    if (negative) {
        number = -number;
    }
    if (number > std::numeric_limits<int>::max() || number < std::numeric_limits<int>::min()) {
        return false;
    }
    value = static_cast<int>(number);
    return true;
}

bool IniFile::load(const std::filesystem::path& file) {
    m_lines.clear();
    m_error.clear();
    const auto backup = backupPathOf(file);
    // Both must be absent for an empty result: saveFileAtomically moves the old file to the backup
    // before the new one takes its name, so an interrupted save can leave only the backup.
    if (!pathPresent(file) && !pathPresent(backup)) {
        return true;
    }
    std::string error;
    const auto content = readFileWithBackup(file, &error);
    if (!content) {
        m_error = error;
        return false;
    }
    parse(*content);
    return true;
}

bool IniFile::save(const std::filesystem::path& file, unsigned mode) {
    const AtomicSaveResult result = saveFileAtomically(file, text(), mode);
    m_error = result.error;
    return result.ok;
}

void IniFile::parse(std::string_view text) {
    m_lines.clear();
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    // Every mark, not just one: a second one would stay glued to the first line, which
    // then reads differently once saved (without the mark the load dropped).
    while (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        text.remove_prefix(kByteOrderMark.size());
    }
    std::string current;
    std::size_t start = 0;
    // A final line break adds no empty line: "a=1\n" and "a=1" both give one line.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view raw = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? text.size() : end + 1;
        if (!raw.empty() && raw.back() == '\r') {
            raw.remove_suffix(1);
        }

        Line line;
        // Converted before it is split, so names and values are UTF-8 too. `trimmed` points into
        // line.raw, which is why the fields are copied out before the line is moved into the list.
        line.raw = lineToUtf8(raw, m_legacyCodePage);
        const std::string_view trimmed = trim(line.raw);
        if (!trimmed.empty() && trimmed.front() == '[') {
            const std::size_t close = trimmed.find(']');
            // A "[" without "]" stays an Other line, and the keys after it still belong to the
            // previous section.
            if (close != std::string_view::npos) {
                line.kind = Line::Kind::Section;
                line.section = std::string(trim(trimmed.substr(1, close - 1)));
                current = line.section;
            }
        } else if (!isComment(trimmed)) {
            const std::size_t equals = trimmed.find('=');
            // The first "=" splits the line, so "a=b=c" is key "a" with value "b=c". A line
            // starting with "=" has no key name and stays Other.
            if (equals != std::string_view::npos && equals > 0) {
                line.kind = Line::Kind::Key;
                line.section = current;
                line.key = std::string(trim(trimmed.substr(0, equals)));
                line.value = std::string(trim(trimmed.substr(equals + 1)));
            }
        }
        m_lines.push_back(std::move(line));
    }
}

std::string IniFile::text() const {
    std::string result;
    for (const auto& line : m_lines) {
        result += line.raw;
        result += "\r\n";
    }
    return result;
}

// The first match wins when a key is repeated. Each key line carries its section's name, so
// several sections of one name are searched as one. The pointer holds only until m_lines changes.
const IniFile::Line* IniFile::findKey(std::string_view section, std::string_view key) const {
    for (const auto& line : m_lines) {
        if (line.kind == Line::Kind::Key && sameName(line.section, section) &&
            sameName(line.key, key)) {
            return &line;
        }
    }
    return nullptr;
}

bool IniFile::hasSection(std::string_view section) const {
    for (const auto& line : m_lines) {
        if (line.kind == Line::Kind::Section && sameName(line.section, section)) {
            return true;
        }
    }
    return false;
}

bool IniFile::hasKey(std::string_view section, std::string_view key) const {
    return findKey(section, key) != nullptr;
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
    // A key that is present with an empty value gives an empty string, not the default.
    if (const Line* line = findKey(section, key)) {
        return std::string(unquote(line->value));
    }
    return std::string(defaultValue);
}

bool IniFile::tryReadInt(std::string_view section, std::string_view key, int& value) const {
    const Line* line = findKey(section, key);
    return line && parseWholeNumber(unquote(line->value), value);
}

int IniFile::readInt(std::string_view section, std::string_view key, int defaultValue) const {
    int value = defaultValue;
    return tryReadInt(section, key, value) ? value : defaultValue;
}

bool IniFile::readBool(std::string_view section, std::string_view key, bool defaultValue) const {
    int value = 0;
    // "2" reads as true, while a word such as "true" is not a number and gives the default.
    return tryReadInt(section, key, value) ? value != 0 : defaultValue;
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    const std::string_view name = trim(key);
    // Same order and comparison as findKey(), so the line changed is the one the readers return.
    for (auto& line : m_lines) {
        if (line.kind == Line::Kind::Key && sameName(line.section, section) &&
            sameName(line.key, name)) {
            line.value = std::string(value);
            // text() writes only `raw`, so it is rebuilt here. The key keeps the spelling it has
            // in the file, but blanks around the "=" are lost.
            line.raw = line.key + "=" + line.value;
            return;
        }
    }

    Line line;
    line.kind = Line::Kind::Key;
    line.key = std::string(name);
    line.value = std::string(value);
    line.raw = line.key + "=" + line.value;

    // After the last key of the first section with that name.
    std::size_t insertAt = m_lines.size();
    bool found = false;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (!found) {
            if (m_lines[i].kind == Line::Kind::Section && sameName(m_lines[i].section, section)) {
                found = true;
                line.section = m_lines[i].section;
                insertAt = i + 1;
            }
            continue;
        }
        if (m_lines[i].kind == Line::Kind::Section) {
            break;
        }
        // Only key lines move the insertion point. With "[A]", "x=1", an empty line and "[B]", it
        // goes to 1, then 2, and stays there, so the new key lands before the empty line.
        if (m_lines[i].kind == Line::Kind::Key) {
            insertAt = i + 1;
        }
    }
    if (found) {
        m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(line));
        return;
    }

    // Sets the new section off with an empty line, unless the list is empty or already ends in a
    // blank one.
    if (!m_lines.empty() && !trim(m_lines.back().raw).empty()) {
        m_lines.push_back(Line{});
    }
    Line header;
    header.kind = Line::Kind::Section;
    header.section = std::string(trim(section));
    header.raw = "[" + header.section + "]";
    line.section = header.section;
    m_lines.push_back(std::move(header));
    m_lines.push_back(std::move(line));
}

void IniFile::writeInt(std::string_view section, std::string_view key, int value) {
    writeString(section, key, std::to_string(value));
}

void IniFile::writeBool(std::string_view section, std::string_view key, bool value) {
    writeString(section, key, value ? "1" : "0");
}

// Each header switches erasing on or off, so every section of that name goes, along with its
// comments and blank lines. Lines before the first header are kept.
void IniFile::eraseSection(std::string_view section) {
    std::vector<Line> kept;
    bool erasing = false;
    for (auto& line : m_lines) {
        if (line.kind == Line::Kind::Section) {
            erasing = sameName(line.section, section);
        }
        if (!erasing) {
            kept.push_back(std::move(line));
        }
    }
    m_lines = std::move(kept);
}

// Names come in file order; one repeated in another letter case is listed once, in its first
// spelling.
std::vector<std::string> IniFile::sections() const {
    std::vector<std::string> names;
    for (const auto& line : m_lines) {
        if (line.kind != Line::Kind::Section) {
            continue;
        }
        bool seen = false;
        for (const auto& name : names) {
            seen = seen || sameName(name, line.section);
        }
        if (!seen) {
            names.push_back(line.section);
        }
    }
    return names;
}

}  // namespace kestrova
