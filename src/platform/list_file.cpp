/*
 * Converts between the text of a versioned tab-separated file and its records. Reading loads the
 * whole text, drops a byte order mark, cuts it into lines and converts them to UTF-8 one by one;
 * the first becomes the version, the rest numbered records. Fields are split later, on request,
 * and composing does the reverse.
 */
#include "platform/list_file.h"

#include "platform/file_io.h"

namespace kestrova {
namespace {

// Splits text into lines ending in CR LF, LF or a lone CR; a last line without an end
// counts, an end at the very end of the text adds no empty line.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\n' || c == '\r') {
            // The views point into the caller's text, which must outlive them.
            lines.push_back(text.substr(start, i - start));
            i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

}  // namespace

std::vector<std::string> ListFileLine::fields() const {
    return splitTabs(text);
}

// Gives at least one field: "a\t\tb" yields "a", "" and "b", and an empty line yields one empty
// field.
std::vector<std::string> splitTabs(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            fields.emplace_back(line.substr(start));
            return fields;
        }
        fields.emplace_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

ListFileContent readListFile(const std::filesystem::path& file, const std::string& legacyCodePage) {
    ListFileContent content;
    std::string error;
    const auto text = readFileWithBackup(file, &error);
    if (!text) {
        content.error = error;
        return content;
    }
    content.opened = true;
    std::string_view body = *text;
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    // Left in place, the mark would become part of the version text.
    if (body.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        body.remove_prefix(kByteOrderMark.size());
    }
    const auto lines = splitLines(body);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string line = lineToUtf8(lines[i], legacyCodePage);
        if (i == 0) {
            content.version = std::move(line);
            continue;
        }
        // Index 1 becomes number 2, since the version line is number 1.
        content.records.push_back({static_cast<int>(i + 1), std::move(line)});
    }
    return content;
}

// Fields are written unescaped, so they must hold no tabs or line ends. Version "1" with the
// record {"a", "b"} gives "1\r\na\tb\r\n".
std::string composeListFile(std::string_view version,
                            const std::vector<std::vector<std::string>>& records) {
    std::string text(version);
    text += "\r\n";
    for (const auto& record : records) {
        for (std::size_t i = 0; i < record.size(); ++i) {
            if (i > 0) {
                text += '\t';
            }
            text += record[i];
        }
        text += "\r\n";
    }
    return text;
}

}  // namespace kestrova
