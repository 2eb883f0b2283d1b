// Every resource id of the installer and of the dialog layer's demonstration, for the program
// (C++) and for the dialog scripts (#include "resource.h"); only #define lines, which both read.
#pragma once

// Dialogs.
#define IDD_ABOUTBOX 100
#define IDD_INSTALL 102
#define IDD_START 132
#define IDD_PATH 133
#define IDD_SHORTCUT 134
#define IDD_PROGRESS 135
#define IDD_MODE 136
#define IDD_END 137
#define IDD_DEMO 200
#define IDD_DEMO_PAGE 201

// Icons and the picture (an icon and a bitmap may share a number: they are of other types).
#define IDI_MAIN 128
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
#define IDB_PICTURE 137

// Controls of the installer's dialogs.
#define IDC_BACK 3
#define IDC_SEPARATOR 1002
#define IDC_STATUS 1003
#define IDC_PANEL 1005
#define IDC_BROWSE 1006
#define IDC_FOLDER 1007
#define IDC_FOLDER_GROUP 1008
#define IDC_FOLDER_PROMPT 1009
#define IDC_DESKTOP 1010
#define IDC_MENU 1011
#define IDC_MENU_GROUP 1012
#define IDC_PROGRESS 1014
#define IDC_LOG 1015
#define IDC_INFO 1016
#define IDC_QUICK 1018
#define IDC_ADVANCED 1019
#define IDC_ABOUT_NAME 1019
#define IDC_COPYRIGHT 1020
#define IDC_METHOD_GROUP 1021
#define IDC_LANGUAGE_LABEL 1022
#define IDC_LANGUAGE 1023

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
