#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/review_exchange.h"
#include "pop3/pop3_connection_state.h"

namespace kestrova {

// Longest texts of a review row, in characters.
inline constexpr std::size_t kReviewIdLength = 30;
inline constexpr std::size_t kReviewAddressLength = 200;  // FromField, ToField
inline constexpr std::size_t kReviewSubjectLength = 400;
inline constexpr std::size_t kReviewSpoiledKeyLength = 20;

// A header field as a review row shows it: `fieldName` ("FROM:") decoded, trimmed,
// every CR LF pair and every TAB removed, cut to `maxChars` characters (never inside a
// UTF-8 sequence). Empty when the field is missing.
std::string reviewFieldText(std::string_view header, std::string_view fieldName,
                            std::size_t maxChars);

// A size in bytes as whole kilobytes, halves rounded to the even neighbour.
double reviewSizeKb(std::int64_t size);

// The row of a possible-spam entry (proposed as spam) and of a second-page entry
// (proposed as not spam, with its key or rule text and type).
ReviewRow reviewRowOf(const AMessageHeader& entry);
ReviewRow reviewRowOf(const ASpoiledMessageHeader& entry);

}  // namespace kestrova
