#pragma once

#include <optional>
#include <string>

#include "management/list_dialog_model.h"
#include "management/rule_dialog_model.h"

class QWidget;

namespace kestrova {

class ManagementWindow;

// The list editing dialogs. Each edits the current row of its table (Edit) or adds a row
// (Create), checks what the user typed, writes the row under the list's lock and marks
// the table edited; true after OK. Edit without a current row does nothing (false).
bool runKeyDialog(QWidget* parent, ManagementWindow& window, DialogMode mode,
                  const std::string& purpose = {});
bool runKnownDialog(QWidget* parent, ManagementWindow& window, DialogMode mode);
bool runRuleDialog(QWidget* parent, ManagementWindow& window, DialogMode mode,
                   const std::optional<RuleDialogValues>& values = std::nullopt);
bool runBlockDialog(QWidget* parent, ManagementWindow& window, DialogMode mode);

}  // namespace kestrova
