#pragma once

#include <string>
#include <string_view>

namespace kestrova {

// What the four copy entries of the keys view's context menu put on the clipboard for
// key K with expiry phrase E (empty for a permanent key), nick N and address A.
struct KeyCopyTexts {
    std::string withAddressAndNick;  // "N KE"<A>
    std::string quoted;              // "KE"
    std::string plain;               // KE
    std::string hyperlink;           // <a href='mailto:...'>...</a>
};

KeyCopyTexts makeKeyCopyTexts(std::string_view key, std::string_view expiryPhrase,
                              std::string_view nickName, std::string_view email);

// The captions of the entries: the base caption followed by the text each copies (the
// hyperlink entry shows "mailto:" and the first entry's text); only the base captions
// when there is no current key (`copied` null).
struct KeyCopyCaptions {
    std::string withAddressAndNick;
    std::string quoted;
    std::string plain;
    std::string hyperlink;
};

KeyCopyCaptions makeKeyCopyCaptions(const KeyCopyTexts* copied);

}  // namespace kestrova
