#include "headers/header_field.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "headers/code_page.h"
#include "headers/email_address.h"
#include "headers/encoded_word.h"
#include "headers/header_texts.h"
#include "headers/text_util.h"

namespace kestrova {
namespace {

// Walks the lines of a text; a line ends at CR LF, LF or CR. Finds line ends with
// memchr and remembers the next CR and LF so that the text is scanned once.
class LineScanner {
  public:
    explicit LineScanner(std::string_view text) : m_text(text) {}

    // The next line (without its end) and its 0-based position; false after the last.
    bool next(std::string_view& line, std::size_t& position) {
        if (m_position > m_text.size()) {
            return false;
        }
        const std::size_t cr = nextOf('\r', m_nextCr);
        const std::size_t lf = nextOf('\n', m_nextLf);
        const std::size_t end = std::min(cr, lf);
        position = m_position;
        line = m_text.substr(m_position, end - m_position);
        if (end == m_text.size()) {
            m_position = end + 1;
        } else if (end == cr && lf == cr + 1) {
            m_position = end + 2;
        } else {
            m_position = end + 1;
        }
        return true;
    }

    // The line that next() would return, without moving on.
    bool peek(std::string_view& line) {
        LineScanner copy = *this;
        std::size_t position = 0;
        return copy.next(line, position);
    }

  private:
    std::size_t nextOf(char c, std::size_t& cached) const {
        if (cached != kUnknown && (cached >= m_position || cached == m_text.size())) {
            return cached;
        }
        // An empty view may carry no storage at all, which memchr must not be given.
        if (m_position >= m_text.size()) {
            cached = m_text.size();
            return cached;
        }
        const void* found = std::memchr(m_text.data() + m_position, c, m_text.size() - m_position);
        cached = found == nullptr
                     ? m_text.size()
                     : static_cast<std::size_t>(static_cast<const char*>(found) - m_text.data());
        return cached;
    }

    static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);
    std::string_view m_text;
    std::size_t m_position = 0;
    std::size_t m_nextCr = kUnknown;
    std::size_t m_nextLf = kUnknown;
};

bool startsWithIgnoringCase(std::string_view line, std::string_view prefix) {
    return line.size() >= prefix.size() &&
           detail::equalsIgnoringCase(line.substr(0, prefix.size()), prefix);
}

constexpr std::size_t kAddressCharactersAsName = 50;

// The name written before the address at `at` in `value`, as it stands; empty when
// there is none.
std::string_view nameBefore(std::string_view value, std::size_t at) {
    std::size_t last = at;  // one past the name's last character
    while (last > 0 &&
           (value[last - 1] == '<' || value[last - 1] == ' ' || value[last - 1] == '"')) {
        --last;
    }
    if (last == 0) {
        return {};
    }
    std::size_t first = last - 1;  // the name's last character is part of it in any case
    while (first > 0) {
        const char c = value[first - 1];
        if (c == '>' || c == ',' || c == '"') {
            break;
        }
        --first;
    }
    return value.substr(first, last - first);
}

// A display name goes into tab-separated list files: unfold it and make tabs blanks.
std::string flattened(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        if (c == '\r' || c == '\n') {
            continue;
        }
        out += c == '\t' ? ' ' : c;
    }
    return out;
}

}  // namespace

HeaderField GetHeaderField(std::string_view header, std::string_view fieldName) {
    HeaderField field;
    LineScanner lines(header);
    std::string_view line;
    std::size_t position = 0;
    while (lines.next(line, position)) {
        if (!startsWithIgnoringCase(line, fieldName)) {
            continue;
        }
        const std::size_t valueStart = position + fieldName.size();
        std::size_t valueEnd = position + line.size();  // one past the last character
        field.value.assign(line.substr(fieldName.size()));
        std::string_view continuation;
        while (lines.peek(continuation) && !continuation.empty() &&
               (continuation.front() == ' ' || continuation.front() == '\t')) {
            lines.next(continuation, position);
            field.value.append("\r\n");
            field.value.append(continuation);
            valueEnd = position + continuation.size();
        }
        if (!field.value.empty()) {
            field.start = valueStart + 1;
            field.end = valueEnd;
        }
        break;
    }
    return field;
}

// Headers are mostly 20 to 60 lines; room for them at once spares regrowing.
constexpr std::size_t kUsualHeaderLines = 64;

HeaderFields::HeaderFields(std::string_view header) : m_text(header) {
    m_lines.reserve(kUsualHeaderLines);
    LineScanner lines(header);
    std::string_view line;
    std::size_t position = 0;
    while (lines.next(line, position)) {
        const std::size_t colon = line.find(':');
        m_lines.push_back(
            {position, line.size(), colon == std::string_view::npos ? kNoColon : colon});
    }
}

HeaderField HeaderFields::get(std::string_view fieldName) const {
    // A name whose only colon ends it matches exactly the lines whose first colon comes
    // right after the same letters; any other name is looked for the long way.
    if (fieldName.empty() || fieldName.find(':') != fieldName.size() - 1) {
        return GetHeaderField(m_text, fieldName);
    }
    const std::string_view name = fieldName.substr(0, fieldName.size() - 1);
    HeaderField field;
    for (std::size_t index = 0; index < m_lines.size(); ++index) {
        const Line& line = m_lines[index];
        if (line.nameLength != name.size() ||
            !detail::equalsIgnoringCase(m_text.substr(line.start, name.size()), name)) {
            continue;
        }
        const std::size_t valueStart = line.start + fieldName.size();
        std::size_t valueEnd = line.start + line.length;  // one past the last character
        field.value.assign(m_text.substr(valueStart, valueEnd - valueStart));
        for (std::size_t next = index + 1; next < m_lines.size(); ++next) {
            const Line& continuation = m_lines[next];
            const char first = continuation.length == 0 ? '\0' : m_text[continuation.start];
            if (first != ' ' && first != '\t') {
                break;
            }
            field.value.append("\r\n");
            field.value.append(m_text.substr(continuation.start, continuation.length));
            valueEnd = continuation.start + continuation.length;
        }
        if (!field.value.empty()) {
            field.start = valueStart + 1;
            field.end = valueEnd;
        }
        break;
    }
    return field;
}

std::string SenderAddress(const HeaderFields& header) {
    return ExtractEmailAddress(header.get("FROM:").value);
}

std::string RecipientDisplayName(std::string_view header, std::string_view address) {
    static constexpr std::array<std::string_view, 3> kFields = {"TO:", "CC:", "BCC:"};
    for (const std::string_view fieldName : kFields) {
        const HeaderField field = GetHeaderField(header, fieldName);
        const std::size_t at = field.value.find(address);
        if (at == std::string::npos) {
            continue;
        }
        const std::string_view name = nameBefore(field.value, at);
        std::string result;
        if (name.empty()) {
            result = detail::firstCharacters(address, kAddressCharactersAsName);
        } else if (const EncodedWordMatch match = FindEncodedWord(name); match.found()) {
            const DecodedWord word = DecodeEncodedWord(match.word);
            result = CharsetToUtf8(word.bytes, word.charset);
        } else {
            result = name;
        }
        result = flattened(result);
        if (!result.empty()) {
            return result;
        }
    }
    return std::string(texts::stored::kHeaderNewAddressee);
}

}  // namespace kestrova
