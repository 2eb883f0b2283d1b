// Every resource id of the installer and of the dialog layer's demonstration, for the program
// (C++) and for the dialog scripts (#include "resource.h"); only #define lines, because the
// script reader takes nothing else. The numbers are fixed: stored templates and the package's
// attachment use them. Texts are read by the IDS_ names at the end (dv/language.h adds the
// language).
#pragma once

// Dialog templates.
#define IDD_ABOUTBOX 100 // CAboutDlg
#define IDD_INSTALL 102  // CInstallDlg, the wizard frame
#define IDD_START 132    // CDlgStart
#define IDD_PATH 133     // CDlgPath
#define IDD_SHORTCUT 134 // CDlgShortcut
#define IDD_PROGRESS 135 // CDlgInstall
#define IDD_MODE 136     // CDlgMode
#define IDD_END 137      // CDlgEnd
#define IDD_DEMO 200
#define IDD_DEMO_PAGE 201
#define IDD_DEMO_NOTE 202

// Icons: the program's (16 and 32 pixels) and one 18 x 12 flag per language of the table in
// dv/language.h (Vietnamese, index 17, has none).
#define IDI_INSTALLER 128
#define IDI_FLAG_GERMAN 141
#define IDI_FLAG_DANISH 142
#define IDI_FLAG_SPANISH 143
#define IDI_FLAG_FRENCH 144
#define IDI_FLAG_ENGLISH 145
#define IDI_FLAG_ITALIAN 146
#define IDI_FLAG_DUTCH 147
#define IDI_FLAG_PORTUGUESE 148
#define IDI_FLAG_TURKISH 149
#define IDI_FLAG_BULGARIAN 150
#define IDI_FLAG_ROMANIAN 151
#define IDI_FLAG_CHINESE 152
#define IDI_FLAG_CZECH 153
#define IDI_FLAG_NORWEGIAN 154
#define IDI_FLAG_GREEK 155
#define IDI_FLAG_POLISH 156
#define IDI_FLAG_HEBREW 157

// The picture of the frame's left panel (87 x 171 pixels, 256 colours). It shares 137 with a
// dialog: they are resources of other types.
#define IDB_PANEL 137

// The package attached to the installer: type 260, name 134.
#define RT_PACKAGE 260
#define IDR_PACKAGE 134

// The About entry of the frame's system menu.
#define IDM_ABOUTBOX 16

// Frame (102). Next is IDOK (1) and Cancel/Exit IDCANCEL (2); IDC_STATIC comes from
// win32/window.h.
#define IDC_BACK 3
#define IDC_SEPARATOR 1002
#define IDC_PANEL 1005

// About box (100). OK is IDOK. The version shares 1019 with the method page's second radio.
#define IDC_ABOUT_VERSION 1019
#define IDC_ABOUT_COPYRIGHT 1020

// Pages: numbers shared by several pages carry the same role on each.
#define IDC_STATUS 1003           // every page's status line
#define IDC_BROWSE 1006           // folder and shortcut pages
#define IDC_FOLDER 1007           // folder and shortcut pages
#define IDC_FOLDER_GROUP 1008     // folder page
#define IDC_FOLDER_PROMPT 1009    // folder page
#define IDC_DESKTOP_SHORTCUT 1010 // shortcut page
#define IDC_MENU_SHORTCUT 1011    // shortcut page
#define IDC_MENU_GROUP 1012       // shortcut page
#define IDC_PROGRESS 1014         // progress page
#define IDC_LOG 1015              // progress page
#define IDC_INFO 1016             // start and last pages
#define IDC_QUICK 1018            // method page, first of the radio group
#define IDC_ADVANCED 1019         // method page
#define IDC_COPYRIGHT 1020        // start page
#define IDC_METHOD_GROUP 1021     // method page
#define IDC_LANGUAGE_PROMPT 1022  // start page
#define IDC_LANGUAGE 1023         // start page, the language box

// Controls of the demonstration dialog.
#define IDC_DEMO_NAME 2001
#define IDC_DEMO_LOG 2002
#define IDC_DEMO_LANGUAGE 2003
#define IDC_DEMO_PROGRESS 2004
#define IDC_DEMO_CHECK 2005
#define IDC_DEMO_RADIO1 2006
#define IDC_DEMO_RADIO2 2007
#define IDC_DEMO_GROUP 2008
#define IDC_DEMO_PICTURE 2009
#define IDC_DEMO_LINE 2010
#define IDC_DEMO_TEXT 2011
#define IDC_DEMO_RIGHT 2012
#define IDC_DEMO_SUNKEN 2013
#define IDC_DEMO_APPLY 2014
#define IDC_DEMO_ICON 2015
#define IDC_DEMO_PANEL 2016

// Installer texts: the base numbers of the string tables (res/strings/). The current language
// adds its offset (dv::TextId); the English wording is beside each name.
#define IDS_INSTALLER 1000              // Installer
#define IDS_OK 1001                     // OK (the About box's button)
#define IDS_CANCEL 1002                 // Cancel
#define IDS_ABOUT 1003                  // About '%1'
#define IDS_EXIT 1004                   // Exit
#define IDS_BACK 1005                   // Back
#define IDS_NEXT 1006                   // Next
#define IDS_INSTALL 1007                // Install
#define IDS_BROWSE 1008                 // Browse...
#define IDS_START_MENU 1009             // Start menu
#define IDS_FOLDER_SELECTION 1010       // Installation Folder Selection
#define IDS_STEP_OK 1011                // OK (a log line's outcome)
#define IDS_STEP_FAILED 1012            // Failed (a log line's outcome)
#define IDS_UNINSTALL_LINK 1013         // Uninstall %1
#define IDS_SELECT_LANGUAGE 1014        // Select Installation Langage
#define IDS_METHOD 1015                 // Installation Method
#define IDS_QUICK 1016                  // Quick Installation (Recommended)
#define IDS_ADVANCED 1017               // Advanced Installation
#define IDS_SAMPLE_FOLDER 1018          // %1 Examples
#define IDS_TITLE_LINE 1100             // '%1' Installation.
#define IDS_UPDATE 1101                 // Update from '%1' to '%2'.
#define IDS_ALREADY_INSTALLED 1102      // '%1' is already installed.
#define IDS_NEWER_INSTALLED 1103        // A more recent Version (%1) is already installed.
#define IDS_CONFIRM_REINSTALLATION 1104 // Do you confirm Reinstallation ?
#define IDS_CONTINUE_OR_EXIT 1105   // Click on '%1' to continue or on '%2' to exit Installation.
#define IDS_CLICK_TO_CONTINUE 1106  // Click on '%1' to continue.
#define IDS_CLICK_TO_EXIT 1107      // Click on '%1' to exit Installation.
#define IDS_CLICK_TO_INSTALL 1108   // Click on '%1' to start Installation.
#define IDS_CONFIRM_CANCEL 1110     // Installation is not complete ... confirm exit Installation ?
#define IDS_SELECT_FOLDER 1111      // Select '%1' Installation Folder.
#define IDS_MENU_SHORTCUT 1112      // Create a Shortcut in the following Menu:
#define IDS_DESKTOP_SHORTCUT 1113   // Create a Shortcut on the Desktop.
#define IDS_PREPARING 1114          // Preparing Installation...
#define IDS_COPYING 1115            // Copying File  %1...
#define IDS_SHORTCUTS 1117          // Shortcuts Creation...
#define IDS_REGISTRY 1118           // Registry Data Writing...
#define IDS_LOG_WRITING 1119        // Installation Data Writing...
#define IDS_COMPLETE 1120           // Installation is complete.
#define IDS_FAILURE 1121            // Installation failed (Error Code %1).
#define IDS_OPTIONS 1122            // Installation Options
#define IDS_FOLDER_OPTION 1123      // Installation Folder: %1.
#define IDS_MENU_OPTION 1124        // Creating a Shortcut in the Start Menu (Folder %1).
#define IDS_DESKTOP_OPTION 1125     // Creating a Shortcut on the Desktop.
#define IDS_NEED_ADMINISTRATOR 1126 // You should have Administrator Rights ...
#define IDS_CLOSE_PRODUCT 1127      // You should close '%1' before continuing Installation.
#define IDS_FULL_PATH_NEEDED 1128   // The Installation Folder must be a full path ...
#define IDS_INSTALLER_IN_ENGLISH 1129 // ... but the Installer ... shall run in English.
#define IDS_ANOTHER_INSTALLATION 1130 // Another installation is running ...
#define IDS_DIRECTX 1131              // DirectX runtime setup (untranslated in English)
