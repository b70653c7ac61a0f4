/*
 * Builds a label that keeps its own font except for the weight and belongs to `parent`.
 */
#include "ui/bold_label.h"

#include <QLabel>

#include "ui/table_model.h"

namespace kestrova {

QLabel* boldLabel(std::string_view text, QWidget* parent) {
    auto* label = new QLabel(toQString(text), parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

}  // namespace kestrova
