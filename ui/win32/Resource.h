#pragma once

// Identifiers shared by MainUnit.rc and the code. No control uses IDOK (1) or
// IDCANCEL (2): the dialog manager sends those for Enter on a control that is no
// button and for Esc, and the main window answers neither.

#define IDD_MAINFORM 100
#define IDD_MESSAGEDLG 101

#define IDC_LABEL1 1001
#define IDC_LISTBOX 1002
#define IDC_ADDBUTTON 1003
#define IDC_DELBUTTON 1004
#define IDC_EDIT 1005
#define IDC_GOBUTTON 1006
#define IDC_PROGRESSBAR 1007
#define IDC_SELECTBUTTON 1008
#define IDC_STATICTEXT 1009
#define IDC_RADIOGROUP 1010
#define IDC_VIDITEM 1011
#define IDC_SNDITEM 1012
#define IDC_EXITBUTTON 1013
#define IDC_ABOUTBUTTON 1014
#define IDC_LABEL2 1015
#define IDC_PROGRESSLABEL 1016

#define IDC_MESSAGETEXT 1101
