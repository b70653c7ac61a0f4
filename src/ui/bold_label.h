#pragma once

#include <string_view>

class QLabel;
class QWidget;

namespace kestrova {

// A label in the bold face of its parent's font: headings of pages and wizard steps.
QLabel* boldLabel(std::string_view text, QWidget* parent);

}  // namespace kestrova
