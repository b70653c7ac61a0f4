/*
 * Lays out a bold heading over a word-wrapped note; the stretch added last takes the spare height,
 * so both labels stay at the top of the page.
 */
#include "ui/note_page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ui/table_model.h"

namespace kestrova {

NotePage::NotePage(std::string_view heading, std::string_view note, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(toQString(heading), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    auto* text = new QLabel(toQString(note), this);
    text->setWordWrap(true);
    layout->addWidget(text);
    layout->addStretch(1);
}

}  // namespace kestrova
