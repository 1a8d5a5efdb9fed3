// The Win32 side of the network layer: the connection dialog (template
// 15002) that looks the world server up and connects asynchronously while
// the user may cancel, the network layer's message boxes, and dialog
// centring. netWin32Install() hands the dialog and the boxes to the
// portable socket layer; the program calls it at start-up, with
// tlSetWindow(main window, instance). The dialog template comes from net/netdlg.rc, which every
// program linking tess_net_win gets compiled in.
#pragma once

#define IDD_SERVER_SETTINGS 15001
#define IDD_CONNECT_STATUS 15002
#define IDC_SERVER_HOST 15003
#define IDC_SERVER_PORT 15004
#define IDC_CONNECT_STATE 15005
#define IDC_CONNECT_HOST 15006
#define IDC_CONNECT_CANCEL 15007

// The window message through which the main window forwards socket
// notifications of the resource-server connection to tcpSocketEvent.
#define UM_SOCKET 0x100A

#ifndef RC_INVOKED
#include <windows.h>

// Installs the connection dialog and the message boxes.
void netWin32Install(void);
// Runs the connection dialog modally over the main window: 0 connected, -2.
int tlRunConnectDialog(void);
// The dialog procedure of template 15002.
INT_PTR CALLBACK CommConnStatDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The server settings dialog (template 15001): edits the host (at most 63
// bytes) and the port (0 when not a number); OK stores both. Nothing in the
// client opens it. 1 stored, 0 cancelled.
int tlServerSettingsDialog(void);
INT_PTR CALLBACK ServerSettingsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Centres the dialog over its parent, kept on the screen.
void tlCenterDialog(HWND dialog);
// A message box with cp949 text and caption, owned by the main window.
void tlWin32Box(const char *text, const char *caption);
// UM_SOCKET as the main window gets it (wParam the socket, lParam the
// notification word), handed to the resource-server connection.
void tcpSocketEvent(WPARAM socket, LPARAM event);
#endif
