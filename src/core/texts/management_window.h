#pragma once

#include <string_view>

// Texts of the management window's own operations (Save, Undo, Delete, logs, help).
namespace kestrova::texts {
namespace caption {

// The caption of the window's Yes/No questions.
inline constexpr std::string_view kConfirmation = "Confirmation";

}  // namespace caption
}  // namespace kestrova::texts
