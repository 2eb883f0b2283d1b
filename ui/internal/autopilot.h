// Inside the dialog layer: the UI script's player and log.
#pragma once

#include "ui/dialog.h"
#include "ui/internal/message_box.h"

namespace ui::detail {

// The UI script and its log (ui/autopilot.cpp), switched on by the environment.
// Called by StartHost before the toolkit starts: reads the script (a malformed one ends the
// process), then once it runs: starts playing it.
void autopilot_load();
void autopilot_start();
void autopilot_no_display(); // a script without a display ends the process
// Events for the log: a box and its answer (0: none), a dialog or page "shown", a dialog
// "ended" with its result.
void autopilot_box(const BoxInfo& box, int answer);
void autopilot_dialog(const Dialog& dialog, bool child, const char* event, int result = 0);

} // namespace ui::detail
