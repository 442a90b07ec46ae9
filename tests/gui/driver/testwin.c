/* A stand-in main window for trying the test driver: class
   "BrevlinWndClass", a report list view, a tray icon with a menu, a message
   box. It keeps a list of what it received so the driver can read it back:

   - WM_COMMAND id: a row "command" | id; 32782 first asks "Remove the
     selected rows?" (Yes/No) and removes the selected rows on Yes;
     32779 ends the program.
   - WM_COPYDATA with data identifier 0xCCAA: a row "copydata" | the text
     (empty when no data) | the byte count.
   - Keys in the list: a row "key" | the virtual-key code; Delete also
     removes the selected rows.
   - Tray callback 1025 with WM_RBUTTONDOWN: the tray menu (Open, Ping,
     Exit); with WM_LBUTTONDBLCLK: a row "tray" | "double click".

   It is linked with the client's own resources (icon 128, version block,
   manifest), so they are tried out under the same conditions.

   Usage: testwin.exe [TITLE]   (starts with three rows of sample text) */
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <stdio.h>
#include <wchar.h>

#define TRAY_MESSAGE (WM_USER + 1)
#define CMD_OPEN 32780
#define CMD_PING 32797
#define CMD_EXIT 32779
#define CMD_REMOVE 32782

static HWND list;
static HWND mainWindow;
static NOTIFYICONDATAW tray;

static void addRow(const wchar_t* a, const wchar_t* b, const wchar_t* c) {
  LVITEMW item = {0};
  int row = ListView_GetItemCount(list);
  item.mask = LVIF_TEXT;
  item.iItem = row;
  item.pszText = (wchar_t*)a;
  ListView_InsertItem(list, &item);
  ListView_SetItemText(list, row, 1, (wchar_t*)b);
  ListView_SetItemText(list, row, 2, (wchar_t*)c);
  ListView_EnsureVisible(list, row, FALSE);
}

static void removeSelected(void) {
  int i;
  for (i = ListView_GetItemCount(list) - 1; i >= 0; --i) {
    if (ListView_GetItemState(list, i, LVIS_SELECTED)) ListView_DeleteItem(list, i);
  }
}

static void addColumn(int index, const wchar_t* title, int width) {
  LVCOLUMNW col = {0};
  col.mask = LVCF_TEXT | LVCF_WIDTH;
  col.pszText = (wchar_t*)title;
  col.cx = width;
  ListView_InsertColumn(list, index, &col);
}

static void showTrayMenu(HWND hwnd) {
  POINT pt;
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, CMD_OPEN, L"&Open");
  AppendMenuW(menu, MF_SEPARATOR, 0, NULL);
  AppendMenuW(menu, MF_STRING, CMD_PING, L"&Ping");
  AppendMenuW(menu, MF_STRING, CMD_EXIT, L"E&xit");
  SetMenuDefaultItem(menu, 0, TRUE);
  GetCursorPos(&pt);
  SetForegroundWindow(hwnd);
  TrackPopupMenu(menu, TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, pt.x, pt.y, 0, hwnd, NULL);
  PostMessageW(hwnd, WM_NULL, 0, 0);
  DestroyMenu(menu);
}

static LRESULT CALLBACK listProc(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR data) {
  (void)id;
  (void)data;
  if (msg == WM_KEYDOWN) {
    wchar_t code[16];
    swprintf(code, 16, L"%u", (unsigned)wp);
    addRow(L"key", code, L"");
    if (wp == VK_DELETE) removeSelected();
  }
  return DefSubclassProc(h, msg, wp, lp);
}

static LRESULT CALLBACK wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      list = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS,
                             0, 0, 100, 100, hwnd, (HMENU)1, NULL, NULL);
      ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
      SetWindowSubclass(list, listProc, 1, 0);
      addColumn(0, L"Name", 220);
      addColumn(1, L"Size", 200);
      addColumn(2, L"Status", 200);
      addRow(L"report.pdf", L"1.00 Mb", L"Finished");
      addRow(L"Gr\u00f6\u00dfe \u65e5\u672c.zip", L"0.10 Kb", L"Paused");
      addRow(L"movie.mkv", L"", L"Queued");
      tray.cbSize = sizeof tray;
      tray.hWnd = hwnd;
      tray.uID = 1;
      tray.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
      tray.uCallbackMessage = TRAY_MESSAGE;
      tray.hIcon = (HICON)LoadImageW(GetModuleHandleW(NULL), MAKEINTRESOURCEW(128), IMAGE_ICON,
                                     GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0);
      lstrcpynW(tray.szTip, L"Driver test window", 64);
      Shell_NotifyIconW(NIM_ADD, &tray);
      return 0;
    case WM_SIZE:
      MoveWindow(list, 0, 0, LOWORD(lp), HIWORD(lp), TRUE);
      return 0;
    case WM_SETFOCUS:
      SetFocus(list);
      return 0;
    case WM_COMMAND: {
      wchar_t id[16];
      swprintf(id, 16, L"%u", (unsigned)LOWORD(wp));
      addRow(L"command", id, L"");
      if (LOWORD(wp) == CMD_EXIT) DestroyWindow(hwnd);
      if (LOWORD(wp) == CMD_REMOVE &&
          MessageBoxW(hwnd, L"Remove the selected rows?", L"Brevlin", MB_YESNO | MB_ICONQUESTION) == IDYES) {
        removeSelected();
      }
      return 0;
    }
    case WM_COPYDATA: {
      const COPYDATASTRUCT* cd = (const COPYDATASTRUCT*)lp;
      wchar_t count[16];
      if (cd->dwData != 0xCCAA) return FALSE;
      swprintf(count, 16, L"%lu", (unsigned long)cd->cbData);
      addRow(L"copydata", cd->cbData && cd->lpData ? (const wchar_t*)cd->lpData : L"", count);
      return TRUE;
    }
    case TRAY_MESSAGE:
      if (lp == WM_RBUTTONDOWN) showTrayMenu(hwnd);
      if (lp == WM_LBUTTONDBLCLK) addRow(L"tray", L"double click", L"");
      return 0;
    case WM_DESTROY:
      Shell_NotifyIconW(NIM_DELETE, &tray);
      PostQuitMessage(1);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

int WINAPI wWinMain(HINSTANCE inst, HINSTANCE prev, LPWSTR cmd, int show) {
  WNDCLASSW wc = {0};
  MSG m;
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES};
  (void)prev;
  (void)show;
  InitCommonControlsEx(&icc);
  wc.lpfnWndProc = wndProc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
  wc.hIcon = LoadIconW(inst, MAKEINTRESOURCEW(128)); /* the client's own icon, linked in */
  wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
  wc.lpszClassName = L"BrevlinWndClass";
  RegisterClassW(&wc);
  mainWindow = CreateWindowExW(WS_EX_APPWINDOW, L"BrevlinWndClass", cmd && *cmd ? cmd : L"Driver test window",
                               WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 60, 60, 700, 400, NULL,
                               NULL, inst, NULL);
  if (!mainWindow) return 0;
  ShowWindow(mainWindow, SW_SHOWNORMAL);
  UpdateWindow(mainWindow);
  while (GetMessageW(&m, NULL, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return (int)m.wParam;
}
