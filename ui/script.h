// The UI script: what a real process does when `DV_UI_SCRIPT` names a file (tests of
// whole programs, the run command without a display, the benchmark). The dialog layer reads
// it when the toolkit starts and plays it against the program's own boxes and dialogs; this
// header is only the language and its reader (pure, no display). The language and the log
// are described in docs/architecture.md, "The dialog layer".
//
// Errors: read_ui_script returns nothing and says which line is wrong and why; a
// process whose script cannot be played ends with one of the ScriptExit codes below.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ui {

// Exit codes of a process whose script went wrong. They lie apart from the installer's own
// (0, 1, 2, 3 and the run-time's -11 and -10, seen as 245 and 246).
enum ScriptExit : int {
    ScriptMalformed = 70,        // unreadable file, or a line it does not understand
    ScriptTimedOut = 71,         // a step waited too long, or the program outlived the script
    ScriptUnexpectedBox = 72,    // a box where the script expected something else
    ScriptAnswerNotOffered = 73, // the script's answer is not one of the box's buttons
    ScriptStepFailed = 74,       // a step could not be done (a screenshot not written)
};

struct ScriptStep {
    enum Kind {
        Box,         // box ANSWER [TEXT]
        Dialog,      // dialog ID
        WaitEnabled, // wait-enabled ID
        Click,       // click ID
        Select,      // select ID INDEX
        Type,        // type ID TEXT
        Key,         // key RETURN|ESCAPE
        SysMenu,     // sysmenu ID
        Shot,        // shot FILE
        Sleep,       // sleep MS
        Timeout,     // timeout S
    };
    Kind kind = Box;
    int line = 0;       // 1-based, for messages
    std::string source; // the line as written, for messages and the log
    int answer = 0;     // Box: IDOK, IDCANCEL ...
    unsigned id = 0;    // Dialog (template), control, system-menu command
    int number = 0;     // Select: index; Key: virtual key; Sleep: ms; Timeout: s
    std::string text;   // UTF-8. Box: what the box's text must contain (empty: any); Type
    std::string file;   // Shot, as written
};

// Reads a whole script (UTF-8, one step a line, `#` comments, blank lines ignored). On a
// line it does not understand: nothing, and `problem` is "line N: why".
std::optional<std::vector<ScriptStep>> read_ui_script(const std::string& text,
                                                      std::string& problem);

// The name of a box answer as scripts and the log write it ("OK", "CANCEL" ...), "?" for
// another number.
const char* answer_name(int answer);

} // namespace ui
