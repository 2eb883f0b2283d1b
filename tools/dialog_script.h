// Dialog templates written in resource-script syntax, as the resource compiler reads them:
//
//   #include "resource.h"            (only its #define lines are read)
//   #define IDD_DEMO 200
//   IDD_DEMO DIALOGEX 0, 0, 186, 95
//   STYLE DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
//   EXSTYLE WS_EX_APPWINDOW
//   CAPTION "Demo"
//   FONT 8, "MS Shell Dlg", 0, 0, 0x1
//   BEGIN
//       DEFPUSHBUTTON "OK", IDOK, 129, 7, 50, 14
//       CONTROL "", 1005, "Static", SS_WHITERECT, -3, 0, 67, 112
//   END
//
// Statements: DIALOGEX with STYLE, EXSTYLE, CAPTION, FONT, CLASS, MENU; controls CONTROL,
// PUSHBUTTON, DEFPUSHBUTTON, LTEXT, RTEXT, CTEXT, GROUPBOX, CHECKBOX, AUTOCHECKBOX,
// RADIOBUTTON, AUTORADIOBUTTON, EDITTEXT, COMBOBOX, LISTBOX, ICON, each with the usual
// default styles (a given style is added to them; NOT takes a bit away). Numbers are decimal
// or 0x hexadecimal and may be combined with |, + and -. Comments // and /* */.
#pragma once

#include "ui/template.h"

#include <map>
#include <string>
#include <vector>

namespace dlgscript {

struct Dialog {
    ui::NameOrOrdinal name;
    ui::DialogTemplate templ;
    int line = 0;
};

struct Result {
    std::vector<Dialog> dialogs;
    std::vector<std::string> files; // every file read, the script first
};

// Parses a script file; throws std::runtime_error "FILE:LINE: reason" on the first error.
Result parse_file(const std::string& path);
// Parses text (includes are resolved relative to `folder`).
Result parse_text(const std::string& text, const std::string& name, const std::string& folder);

// The value of a style or constant name the scripts may use (WS_*, DS_*, BS_*, SS_*, ES_*,
// CBS_*, PBS_*, IDOK ...), false for an unknown name.
bool known_constant(const std::string& name, long& value);

} // namespace dlgscript
