/*
 * Runs the list editing dialogs on a management window's data. Each function makes a dialog
 * context from the window; three of them then build a model for the requested mode and hand it to
 * execOver, while the key dialog goes through execKeyDialog and counts a returned row as success.
 */
#include "ui/list_dialogs.h"

#include "management/block_dialog_model.h"
#include "management/known_dialog_model.h"
#include "ui/block_dialog.h"
#include "ui/key_dialog.h"
#include "ui/known_dialog.h"
#include "ui/rule_dialog.h"

namespace kestrova {
namespace {

template <typename Dialog, typename Model>
bool execOver(QWidget* parent, DialogContext& context, Model& model) {
    // A model that did not open gets no dialog at all. The caller sees false, the same result as
    // after Cancel.
    if (!model.opened()) {
        return false;
    }
    Dialog dialog(parent, context, model);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace

bool runKeyDialog(QWidget* parent, ManagementWindow& window, DialogMode mode,
                  const std::string& purpose) {
    DialogContext context = dialogContextOf(window);
    return execKeyDialog(parent, context, mode, purpose).has_value();
}

bool runKnownDialog(QWidget* parent, ManagementWindow& window, DialogMode mode) {
    // The context is declared before the model, so it is destroyed after the model and the dialog
    // that were built with it.
    DialogContext context = dialogContextOf(window);
    KnownDialogModel model(context, mode);
    return execOver<KnownDialog>(parent, context, model);
}

bool runRuleDialog(QWidget* parent, ManagementWindow& window, DialogMode mode,
                   const std::optional<RuleDialogValues>& values) {
    DialogContext context = dialogContextOf(window);
    RuleDialogModel model(context, mode, values);
    return execOver<RuleDialog>(parent, context, model);
}

bool runBlockDialog(QWidget* parent, ManagementWindow& window, DialogMode mode) {
    DialogContext context = dialogContextOf(window);
    BlockDialogModel model(context, mode);
    return execOver<BlockDialog>(parent, context, model);
}

}  // namespace kestrova
