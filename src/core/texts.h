#pragma once

// The catalogue of interface texts: every text the program shows, logs or stores,
// exactly as the user sees it (spelling, doubled blanks and "\n\r" included).
// Constants are grouped by kind in namespaces:
//   texts::msg       messages, errors and questions
//   texts::caption   captions and titles set by the code
//   texts::progress  progress texts
//   texts::log       log phrases
//   texts::names     names of states, key types, pages, menus and choices
//   texts::stored    texts written into the lists (comments of created entries)
// and spread over one header per area so that each area keeps its own texts.

#include "core/texts/blocklist_logs_trash.h"
#include "core/texts/keys_known_welcome.h"
#include "core/texts/list_dialogs.h"
#include "core/texts/main_window_pages.h"
#include "core/texts/maintenance.h"
#include "core/texts/management.h"
#include "core/texts/options_dialog.h"
#include "core/texts/pop3.h"
#include "core/texts/progress_window.h"
#include "core/texts/review_window.h"
#include "core/texts/sites.h"
#include "core/texts/smtp.h"
#include "core/texts/startup_options.h"
#include "core/texts/window_shell.h"
