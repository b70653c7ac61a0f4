#include "headers/email_address.h"

#include <cstring>

namespace kestrova {
namespace {

bool isAsciiAlphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// RFC 5322 atext plus ".", as an unquoted (dot-atom) local part may hold.
bool isLocalPartCharacter(char c) {
    return isAsciiAlphanumeric(c) || (c != '\0' && std::strchr(".!#$%&'*+-/=?^_`{|}~", c));
}

bool isDomainCharacter(char c) {
    return isAsciiAlphanumeric(c) || c == '_' || c == '-';
}

}  // namespace

// The leftmost address begins at the run of local-part characters before the first "@"
// that has such a character right before it and a domain character right after it:
// "@" is no local-part character, so no earlier start can reach a later "@".
std::string ExtractEmailAddress(std::string_view text) {
    for (std::size_t at = text.find('@'); at != std::string_view::npos;
         at = text.find('@', at + 1)) {
        if (at == 0 || !isLocalPartCharacter(text[at - 1]) || at + 1 >= text.size() ||
            !isDomainCharacter(text[at + 1])) {
            continue;
        }
        std::size_t first = at - 1;
        while (first > 0 && isLocalPartCharacter(text[first - 1])) {
            --first;
        }
        std::size_t end = at + 1;
        while (end < text.size() && isDomainCharacter(text[end])) {
            ++end;
        }
        while (end + 1 < text.size() && text[end] == '.' && isDomainCharacter(text[end + 1])) {
            end += 2;
            while (end < text.size() && isDomainCharacter(text[end])) {
                ++end;
            }
        }
        return std::string(text.substr(first, end - first));
    }
    return {};
}

}  // namespace kestrova
