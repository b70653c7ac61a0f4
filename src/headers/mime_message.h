#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrova {

// A downloaded message as the internal quick viewer shows it. Every text is UTF-8 and
// its lines end in LF.
struct MimeMessage {
    // Decoded header values, trimmed, with CR, LF and TAB removed.
    std::string from;
    std::string to;
    std::string subject;
    // The file name of every attachment, each preceded by a blank.
    std::string attachments;
    // The "Text" page and the "HTML" page (the HTML source, never rendered).
    std::string text;
    std::string html;
    // The page shown first: the "HTML" page when true.
    bool htmlActive = false;
};

// Multiparts nested deeper than this are not looked into.
inline constexpr std::size_t kMimeMaxDepth = 8;
// Parts after this many leaf parts are ignored.
inline constexpr std::size_t kMimeMaxParts = 1000;

// Parses `downloaded`, a message as read from a POP3 server: lines ending in CR LF (a
// lone LF is taken as well), dot-stuffed, ending at a line "." (missing: the text ends
// where it ends).
//
// - A multipart message (nested ones included): the "Text" page shows the last text part
//   that is not HTML and is activated. The "HTML" page shows the last text/html part (as
//   source); while no other text part came before it, that part also fills the "Text"
//   page and the "HTML" page is activated. A part with a file name, with the disposition
//   "attachment" or with a type other than text is an attachment.
// - A message without parts shows its body on the "Text" page; when the body holds
//   "<html>", "<head>" or "<body" (any case), the "HTML" page shows the body from there
//   to its end and is activated. A single part that is an attachment is only listed.
// Transfer encodings base64 and quoted-printable are decoded and every charset converted
// to UTF-8 (undecodable bytes become U+FFFD). Never fails: malformed structure degrades
// to showing what can be found. Work is linear in the text times the depth limit.
MimeMessage ParseMimeMessage(std::string_view downloaded);

}  // namespace kestrova
