// Numbers of the installer's resources and of the controls of its dialogs. The dialog scripts
// (res/dialogs/*.rc) and the resource script (res/installer.rsc) write the same numbers;
// string resources are reached by base number through dv/language.h, not listed here.
#pragma once

namespace res {

// ---- resources ------------------------------------------------------------------------------

// Dialog templates.
inline constexpr int IDD_ABOUTBOX = 100; // CAboutDlg
inline constexpr int IDD_INSTALL = 102;  // CInstallDlg, the wizard frame
inline constexpr int IDD_START = 132;    // CDlgStart
inline constexpr int IDD_PATH = 133;     // CDlgPath
inline constexpr int IDD_SHORTCUT = 134; // CDlgShortcut
inline constexpr int IDD_PROGRESS = 135; // CDlgInstall
inline constexpr int IDD_MODE = 136;     // CDlgMode
inline constexpr int IDD_END = 137;      // CDlgEnd

// Icons: the program's (16 and 32 pixels) and one 18 x 12 flag per language of the table in
// dv/language.h (Vietnamese, index 17, has none).
inline constexpr int IDI_INSTALLER = 128;
inline constexpr int IDI_FLAG_GERMAN = 141;
inline constexpr int IDI_FLAG_DANISH = 142;
inline constexpr int IDI_FLAG_SPANISH = 143;
inline constexpr int IDI_FLAG_FRENCH = 144;
inline constexpr int IDI_FLAG_ENGLISH = 145;
inline constexpr int IDI_FLAG_ITALIAN = 146;
inline constexpr int IDI_FLAG_DUTCH = 147;
inline constexpr int IDI_FLAG_PORTUGUESE = 148;
inline constexpr int IDI_FLAG_TURKISH = 149;
inline constexpr int IDI_FLAG_BULGARIAN = 150;
inline constexpr int IDI_FLAG_ROMANIAN = 151;
inline constexpr int IDI_FLAG_CHINESE = 152;
inline constexpr int IDI_FLAG_CZECH = 153;
inline constexpr int IDI_FLAG_NORWEGIAN = 154;
inline constexpr int IDI_FLAG_GREEK = 155;
inline constexpr int IDI_FLAG_POLISH = 156;
inline constexpr int IDI_FLAG_HEBREW = 157;

// The picture of the frame's left panel (87 x 171 pixels, 256 colours).
inline constexpr int IDB_PANEL = 137;

// The package: type 260, name 134. The version resource is RT_VERSION 1.
inline constexpr int RT_PACKAGE = 260;
inline constexpr int IDR_PACKAGE = 134;

// The About entry of the frame's system menu.
inline constexpr int IDM_ABOUTBOX = 16;

// ---- controls -------------------------------------------------------------------------------

// A static the program never addresses.
inline constexpr int IDC_STATIC = -1;

// Frame (102). Next is IDOK (1) and Cancel/Exit IDCANCEL (2).
inline constexpr int IDC_BACK = 3;
inline constexpr int IDC_SEPARATOR = 1002;
inline constexpr int IDC_PANEL = 1005;

// About box (100). OK is IDOK.
inline constexpr int IDC_ABOUT_VERSION = 1019;
inline constexpr int IDC_ABOUT_COPYRIGHT = 1020;

// Pages: numbers shared by several pages carry the same role on each.
inline constexpr int IDC_STATUS = 1003;           // every page's status line
inline constexpr int IDC_BROWSE = 1006;           // folder and shortcut pages
inline constexpr int IDC_FOLDER = 1007;           // folder and shortcut pages
inline constexpr int IDC_FOLDER_GROUP = 1008;     // folder page
inline constexpr int IDC_FOLDER_PROMPT = 1009;    // folder page
inline constexpr int IDC_DESKTOP_SHORTCUT = 1010; // shortcut page
inline constexpr int IDC_MENU_SHORTCUT = 1011;    // shortcut page
inline constexpr int IDC_MENU_GROUP = 1012;       // shortcut page
inline constexpr int IDC_PROGRESS = 1014;         // progress page
inline constexpr int IDC_LOG = 1015;              // progress page
inline constexpr int IDC_INFO = 1016;             // start and last pages
inline constexpr int IDC_QUICK = 1018;            // method page, first of the radio group
inline constexpr int IDC_ADVANCED = 1019;         // method page
inline constexpr int IDC_COPYRIGHT = 1020;        // start page
inline constexpr int IDC_METHOD_GROUP = 1021;     // method page
inline constexpr int IDC_LANGUAGE_PROMPT = 1022;  // start page
inline constexpr int IDC_LANGUAGE = 1023;         // start page, the language box

} // namespace res
