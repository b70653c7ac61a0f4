/*
 * Builds the clipboard texts for one key and the menu captions that preview them. makeKeyCopyTexts
 * joins key and expiry phrase once and derives its four forms from that, and makeKeyCopyCaptions
 * appends the results to fixed captions.
 */
#include "management/key_copy_texts.h"

#include "core/texts/management.h"

namespace kestrova {

namespace {

// Used for the visible part of the hyperlink, where the angle brackets around the address would
// otherwise be read as a tag.
std::string escapedForHtml(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '"':
                escaped += "&quot;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

}  // namespace

KeyCopyTexts makeKeyCopyTexts(std::string_view key, std::string_view expiryPhrase,
                              std::string_view nickName, std::string_view email) {
    // No separator is added, so a blank between the two has to come with the phrase: "K1" and " 5"
    // give "K1 5".
    const std::string keyText = std::string(key) + std::string(expiryPhrase);
    KeyCopyTexts texts;
    texts.withAddressAndNick =
        "\"" + std::string(nickName) + " " + keyText + "\"<" + std::string(email) + ">";
    texts.quoted = "\"" + keyText + "\"";
    texts.plain = keyText;
    texts.hyperlink = "<a href='mailto:" + texts.withAddressAndNick + "'>" +
                      escapedForHtml(texts.withAddressAndNick) + "</a>";
    return texts;
}

KeyCopyCaptions makeKeyCopyCaptions(const KeyCopyTexts* copied) {
    namespace names = texts::names;
    KeyCopyCaptions captions{
        std::string(names::kCopyKeyWithAddressAndNick), std::string(names::kCopyKeyAsQuotedString),
        std::string(names::kCopyKeyAsPlainText), std::string(names::kCopyKeyAsHyperlink)};
    if (copied != nullptr) {
        captions.withAddressAndNick += copied->withAddressAndNick;
        captions.quoted += copied->quoted;
        captions.plain += copied->plain;
        // Previews the link target instead of the HTML that is copied.
        captions.hyperlink += "mailto:" + copied->withAddressAndNick;
    }
    return captions;
}

}  // namespace kestrova
