#pragma once

#include <optional>
#include <string>

class QWidget;

namespace kestrova {

class ManagementWindow;

enum class DialogMode { Create, Edit };

// The values another caller fills into a new "Welcome" rule (never a regular expression).
struct RuleDialogValues {
    std::string ruleName;
    int whereSearch = 0;
    std::string signalString;
    bool enabled = true;
    bool caseSensitive = true;
    bool spoiled = false;
};

// The list editing dialogs. Each edits the current row of its table (Edit) or adds a row
// (Create), checks what the user typed, writes the row under the list's lock and marks
// the table edited; true after OK.
bool runKeyDialog(QWidget* parent, ManagementWindow& window, DialogMode mode,
                  const std::string& purpose = {});
bool runKnownDialog(QWidget* parent, ManagementWindow& window, DialogMode mode);
bool runRuleDialog(QWidget* parent, ManagementWindow& window, DialogMode mode,
                   const std::optional<RuleDialogValues>& values = std::nullopt);
bool runBlockDialog(QWidget* parent, ManagementWindow& window, DialogMode mode);

}  // namespace kestrova
