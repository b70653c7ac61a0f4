#pragma once

#include <string_view>

// Texts of the review window that no other area names: the column titles of its two
// grids. Its captions, buttons, questions and messages live with the incoming texts.
namespace kestrova::texts {

namespace caption {
inline constexpr std::string_view kReviewColumnNumber = "No.";
inline constexpr std::string_view kReviewColumnSize = "Size, KB";
inline constexpr std::string_view kReviewColumnKeyOrRule = "Key or rule";
}  // namespace caption

}  // namespace kestrova::texts
