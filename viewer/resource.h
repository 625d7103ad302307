// Identifiers of rastel-view's menus, accelerators, dialogs and icons.
#pragma once

#include "rastel_version.h"

#define IDR_MAINMENU 100
#define IDR_ACCELERATORS 101
#define IDD_ABOUT 102
#define IDI_APP 103

#define IDC_ABOUT_TEXT 1001

// Command numbers must differ from one another and stay clear of the recent-file block, which with
// kRecentFiles at 4 takes 40100 to 40103.
#define IDM_OPEN 40001
#define IDM_CLOSE 40002
#define IDM_EXIT 40003
#define IDM_FIRST_PAGE 40010
#define IDM_PREVIOUS_PAGE 40011
#define IDM_NEXT_PAGE 40012
#define IDM_LAST_PAGE 40013
#define IDM_FIT_PAGE 40020
#define IDM_FIT_WIDTH 40021
#define IDM_ACTUAL_SIZE 40022
#define IDM_ZOOM_IN 40023
#define IDM_ZOOM_OUT 40024
#define IDM_TURN_LEFT 40030
#define IDM_TURN_RIGHT 40031
#define IDM_GREY 40032
#define IDM_REFRESH 40033
#define IDM_ABOUT 40040
// Recent files: IDM_RECENT_FIRST + 0 ... + kRecentFiles - 1.
#define IDM_RECENT_FIRST 40100

// Both names follow rastel_version.h, so the version is changed there and not here.
#define RASTEL_VIEW_VERSION RASTEL_VERSION
#define RASTEL_VIEW_VERSION_NUMBERS RASTEL_VERSION_NUMBERS
