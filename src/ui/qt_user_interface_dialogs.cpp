#include "ui/qt_user_interface.h"

namespace kestrova {

KeyChoiceAnswer QtUserInterface::showKeyChoiceDialog(const KeyChoiceRequest& request) {
    return UserInterface::askKeyChoice(request);
}

int QtUserInterface::showNewAddresseeDialog(const std::string& address) {
    return UserInterface::askNewAddressee(address);
}

}  // namespace kestrova
