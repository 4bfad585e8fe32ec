#pragma once

// Identifiers shared by ViewUnit.rc and the viewer's code. Commands are the menus' and
// the accelerators' IDs alike, so that one table dispatches them whatever sent them.

#define IDR_VIEWMENU 200
#define IDR_VIEWCONTEXT 201
#define IDR_VIEWACCEL 202
// The keys that work while the cursor is in the filter: no Insert, Delete, F2, Ctrl+A
// or Alt+arrows, which the field's own editing needs.
#define IDR_VIEWACCEL_FIELD 203
#define IDD_VIEWQUESTION 210

#define IDM_OPEN 40001
#define IDM_SAVE 40002
#define IDM_SAVEAS 40003
#define IDM_CLOSE 40004
#define IDM_ADD 40010
#define IDM_REPLACE 40011
#define IDM_REPLACEFOLDER 40012
#define IDM_RENAME 40013
#define IDM_REMOVE 40014
#define IDM_MOVEUP 40015
#define IDM_MOVEDOWN 40016
#define IDM_SELECTALL 40017
#define IDM_EXTRACTSELECTED 40020
#define IDM_EXTRACTALL 40021
#define IDM_LAYOUT_VID 40030
#define IDM_LAYOUT_SND 40031
#define IDM_FILTER 40040
// The code pages of the Вид menu, from the document's list: the first, and room for
// the rest after it.
#define IDM_CODEPAGE_FIRST 40100
#define IDM_CODEPAGE_LAST 40199

#define IDC_FILTERLABEL 1201
#define IDC_FILTER 1202
#define IDC_ENTRIES 1203
#define IDC_WORKLABEL 1204
#define IDC_PROGRESS 1205
#define IDC_WORKCANCEL 1206
#define IDC_STATUS 1207

#define IDC_QUESTIONTEXT 1301
#define IDC_ANSWER1 1302
#define IDC_ANSWER2 1303
#define IDC_ANSWER3 1304
