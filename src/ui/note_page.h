#pragma once

#include <QWidget>

#include <string_view>

namespace kestrova {

// A page whose tools are not part of this window yet: its heading and a note saying what
// will come there.
class NotePage : public QWidget {
    Q_OBJECT

  public:
    NotePage(std::string_view heading, std::string_view note, QWidget* parent = nullptr);
};

}  // namespace kestrova
