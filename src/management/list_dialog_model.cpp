/*
 * Gathers what a list editing dialog works on from one window; the context refers to the window
 * and its program and must not outlive them, while the search setting and today's date are fixed
 * at the call.
 */
#include "management/list_dialog_model.h"

#include "management/management_window.h"
#include "smtp/program.h"

namespace kestrova {

DialogContext dialogContextOf(ManagementWindow& window) {
    Program& program = window.program();
    return DialogContext{
        window.tables().keys,
        window.tables().known,
        window.tables().rules,
        window.tables().blockList,
        program.keys(),
        program.known(),
        program.welcomeRules(),
        program.blockList(),
        window.ui(),
        program.state().random,
        [&window](EditedMark mark) { window.markEdited(mark); },
        [&window](std::string_view fileName) { return window.helpFile(fileName); },
        window.searchCaseSensitive(),
        todayDayNumber(),
    };
}

}  // namespace kestrova
