#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "headers/shared_text.h"

namespace kestrova {

// A field value as found in a header text. `start` is the 1-based position of the
// value's first character (the one right after the field name) and `end` the position
// of its last character, continuation lines included; both are 0 when the field is
// absent or its value is empty. With CR LF line ends `end` = start + value.size() - 1;
// with lone LF or CR line ends the value still joins its lines with CR LF while
// [start, end] spans the raw text, so replacing that span replaces the whole field.
struct HeaderField {
    std::string value;
    std::size_t start = 0;
    std::size_t end = 0;
};

// The value of the first line that begins with `fieldName` (given with its colon,
// e.g. "TO:"), compared without regard to ASCII case, followed by CR LF plus each
// continuation line (one beginning with a blank or a tab). Lines end at CR LF, LF or
// CR. A "REPLY-TO:" line never matches "TO:". Scans the text once without copying it.
HeaderField GetHeaderField(std::string_view header, std::string_view fieldName);

// The lines of one header text, found in one walk, with where each line's field name
// ends: a look-up then compares names instead of walking the text from the top, which
// pays off for a header read by several look-ups. A view: the text must outlive the
// table and stay unchanged while it is used. Made implicitly from a text, so that a
// function taking one also serves a caller that has only the text.
class HeaderFields {
  public:
    HeaderFields(std::string_view header);   // NOLINT(google-explicit-constructor)
    HeaderFields(const std::string& header)  // NOLINT(google-explicit-constructor)
        : HeaderFields(std::string_view(header)) {}
    HeaderFields(const char* header)  // NOLINT(google-explicit-constructor)
        : HeaderFields(std::string_view(header)) {}
    HeaderFields(const SharedText& header)  // NOLINT(google-explicit-constructor)
        : HeaderFields(header.str()) {}

    // GetHeaderField(text(), fieldName).
    HeaderField get(std::string_view fieldName) const;
    std::string_view text() const { return m_text; }

  private:
    struct Line {
        std::size_t start = 0;       // 0-based
        std::size_t length = 0;      // without the line end
        std::size_t nameLength = 0;  // up to the first colon; kNoColon when it has none
    };
    static constexpr std::size_t kNoColon = static_cast<std::size_t>(-1);

    std::string_view m_text;
    std::vector<Line> m_lines;
};

// The address in the "FROM:" field (ExtractEmailAddress of its value), or "".
std::string SenderAddress(const HeaderFields& header);

// The display name that goes with `address` in the "TO:", "CC:" or "BCC:" field
// (tried in that order; the address is found by exact substring search): the text
// before the address back to a '>', ',' or '"', with '<', blanks and '"' right before
// the address skipped. A name holding an encoded word becomes that word decoded to
// UTF-8. A name that is empty gives the first 50 characters of the address; an address
// in none of the fields gives "New Addressee". Folding line ends are removed from the
// name and tabs become blanks (the name is stored in tab-separated lists).
std::string RecipientDisplayName(std::string_view header, std::string_view address);

}  // namespace kestrova
