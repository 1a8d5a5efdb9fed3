// Ids, commands and own window messages of the main window and its
// children; shared by the shell's windows, the resource script and the
// portable decision code that the native tests drive.
#pragma once

// Resources of the program.
#define IDI_PROGRAM 108
#define IDM_MAINMENU 15386
#define IDD_ABOUT 15387
#define IDD_IDLEWARN 15388
#define IDB_LOCALBUTTONS 15390
#define IDB_TOOLBUTTONS 15391
#define IDA_MAIN 15392
#define IDC_CUR_REQUEST 15395
#define IDC_CUR_REGION 15398
#define IDC_CUR_BLOCKED 15399

// Controls of the idle warning.
#define IDC_IDLE_COUNT 12296
#define IDC_IDLE_TEXT 12297

// Children of the main window.
#define ID_CHATPANE 1
#define ID_CHATSCROLL 2
#define ID_CHATINPUT 3
#define ID_TOLABEL 4
#define ID_RECIPIENTS 5
#define ID_VIEW 6
#define ID_CONTENTS 7
#define ID_PANEL_BOTTOM 9
#define ID_PANEL_LEFT 10
#define ID_PANEL_RIGHT 11
#define ID_PANEL_FRAME 12
#define ID_STATUSBAR 101
#define ID_TOOLSTATUS 5888

// Commands.
#define CMD_SUBMIT 4097
#define CMD_EXIT 4353
#define CMD_SYSTEMSETTINGS 4354
#define CMD_AVATARBOOK 4355
#define CMD_PLACEBOOK 4356
#define CMD_CHATLOG 4357
#define CMD_WHISPERSETTINGS 4358
#define CMD_UNDO 4609
#define CMD_CUT 4610
#define CMD_COPY 4611
#define CMD_PASTE 4612
#define CMD_CLOCK 4613
#define CMD_SPEAK 4865
#define CMD_THINK 4866
#define CMD_ESP 4867
#define CMD_INSERTURL 4868
#define CMD_SQUELCHADD 4869
#define CMD_SQUELCHREMOVE 4870
#define CMD_EXPRESSION0 4880 // 4880..4889: function-key slots 0..9
#define CMD_EMOTICON0 4896   // 4896..4905: emoticon insertion
#define CMD_MANUAL 5377
#define CMD_ONLINEHELP 5378
#define CMD_ABOUT 5380
#define CMD_PAGEHELPER 5381
#define CMD_PAGEORACLE 5383
#define CMD_PAGEALLACOLYTES 5384
#define CMD_PAGEALLORACLES 5385
#define CMD_PAGEALLUSERS 5386
#define CMD_TOOL_FIRST 5889 // 5889..5910: the toolbar buttons
#define CMD_TOOL_LAST 5910
#define CMD_TOOLBAR0 5920 // 5920..5922: toolbar modes 0..2
#define CMD_STATUSWINDOW 5924
#define CMD_OBJMENU_TITLE 8192
#define CMD_OBJMENU_LAST 8292

#define TOOL_COUNT 22

// Own window messages.
#define UM_START 0x1000
#define UM_LAYOUT 0x1001
#define UM_BUTTONSTATE 0x1004
#define UM_ACTIVITY 0x1005
#define UM_REFRESHMENU 0x1007
#define UM_TRACKMENU 0x1008
#define UM_WHISPERTO 0x1009
#define UM_SOCKET 0x100A
#define UM_TELEPORT 0x070F
#define V2T_FINISH_VENNEL 0x0F00
#define V2T_LOGIN_RESULT 0x0F01
#define V2T_REQUEST 0x0F02
