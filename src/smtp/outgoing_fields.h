#pragma once

#include <string>
#include <string_view>

namespace kestrova {

// Changes to the address fields and the other fields of an outgoing header. `header` is
// the whole header of one message, lines joined by CR LF, without the blank line that
// ends it. Every change keeps the field syntactically valid: a key goes into the display
// name of one mailbox of the field, never in front of the field's value, never between
// two addresses, and an encoded word never lands inside a quoted string.

// Puts `key` into the display name of one mailbox of the address field `fieldName`
// (with its colon, e.g. "FROM:"): the mailbox whose address equals `recipient` (letter
// case aside), or the first mailbox when `recipient` is empty. `suffix` (the expiry
// phrase, a comment that may hold an encoded word) follows the key outside any quotes.
//  - a bare address is first put in angle brackets and gets the key as a quoted
//    display name: `"KEY" <a@b>`;
//  - a quoted display name gets the key inside the quotes, before the closing quote;
//  - an unquoted display name (or none) before "<" gets the key after it, before the
//    blank that precedes the "<".
// Nothing changes when the field is missing or empty, no mailbox matches, the mailbox
// already holds the key (letter case aside, also inside a decoded encoded word), or its
// quoted name is not closed. True when the header changed.
bool PutKeyIntoAddressField(std::string& header, std::string_view fieldName, std::string_view key,
                            std::string_view suffix = {}, std::string_view recipient = {});

// Replaces the value of `fieldName` by AppendToPhrase(value, addition, "") (the addition
// follows the first encoded word, or ends the value when there is none). Nothing changes
// when the field is missing or its value is empty. For unstructured fields (Subject);
// address fields take keys through PutKeyIntoAddressField. True when the header changed.
bool AppendToHeaderField(std::string& header, std::string_view fieldName,
                         std::string_view addition);

// Names `mailer` ("Kestrova" and the version) in the "X-Mailer:" field: inserted right
// after the field name of an existing field, so the client's own mailer name follows
// it, or a new field appended at the end of the header. An empty header stays empty.
void AddXMailer(std::string& header, std::string_view mailer);

// True when a mailbox of the address field `fieldName` has the address `address`
// (letter case aside).
bool AddressFieldHolds(std::string_view header, std::string_view fieldName,
                       std::string_view address);

// The address of one mailbox text (`John <a@b>`, `a@b (John)`): what stands in its angle
// brackets, else the first e-mail address in it; "" when there is none.
std::string MailboxAddress(std::string_view mailbox);

}  // namespace kestrova
