#include "ui/key_choice_dialog.h"
#include "ui/new_addressee_dialog.h"
#include "ui/qt_user_interface.h"

namespace kestrova {

// Both dialogs are top-level windows without a parent: a session may ask while any window
// (or none) is active, and the dialog must outlive whatever window was active then.

KeyChoiceAnswer QtUserInterface::showKeyChoiceDialog(const KeyChoiceRequest& request) {
    KeyChoiceDialog dialog(request);
    dialog.exec();
    return dialog.answer();
}

int QtUserInterface::showNewAddresseeDialog(const std::string& address) {
    NewAddresseeDialog dialog(address);
    dialog.exec();
    return dialog.answer();
}

}  // namespace kestrova
