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

   - WM_COMMAND 32800: the modal "Driver test dialog" (below); 32801: the
     property sheet "Driver test sheet" (below).

   The dialog: edit 1101, password edit 1108, check box 1102, drop-down
   list 1103 (Red, Green, Blue), combo box with edit 1104 (alpha, beta),
   button 1105 "Ask" (a message box "Asked"), list box 1106 (small, medium,
   large), list view 1107 (a.txt, b.txt), OK (enabled while 1101 holds text
   and 1102 is ticked) and Cancel. What its controls tell it becomes a row
   "notify" | id | EN_CHANGE, BN_CLICKED, CBN_SELCHANGE, CBN_EDITCHANGE,
   LBN_SELCHANGE or LVN_ITEMCHANGED (a row selected); it
   ends with a row "dialog" | "ok" | 1101,1103,1104,1106,1102 or "dialog" |
   "cancel".

   The sheet: page "Numbers" with the number edit 1201 (two digits; leaving
   it clamps it into 1 to 5 and gives a row "notify" | 1201 | EN_KILLFOCUS;
   the page cannot be left while it is empty) and
   edit 1204; page "Options" with check box 1202 and drop-down list 1203
   (one, two). OK gives a row "sheet" | "ok" | 1201,1202,1203.

   It is linked with the client's own resources (icon 128, version block,
   manifest), so they are tried out under the same conditions.

   Usage: testwin.exe [TITLE]   (starts with three rows of sample text) */
#include <windows.h>
#include <commctrl.h>
#include <prsht.h>
#include <shellapi.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#define TRAY_MESSAGE (WM_USER + 1)
#define CMD_OPEN 32780
#define CMD_PING 32797
#define CMD_EXIT 32779
#define CMD_REMOVE 32782
#define CMD_DIALOG 32800
#define CMD_SHEET 32801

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


/* ---- the test dialog and the test sheet ----------------------------------------------- */

/* A dialog template without controls (they are made at WM_INITDIALOG). */
static const DLGTEMPLATE* makeTemplate(DWORD* buf, const wchar_t* title, DWORD style, short cx, short cy) {
  DLGTEMPLATE* t = (DLGTEMPLATE*)buf;
  WORD* p;
  size_t n = wcslen(title) + 1;
  t->style = style | DS_SETFONT;
  t->dwExtendedStyle = 0;
  t->cdit = 0;
  t->x = t->y = 0;
  t->cx = cx;
  t->cy = cy;
  p = (WORD*)(t + 1);
  *p++ = 0; /* no menu */
  *p++ = 0; /* the dialog class */
  memcpy(p, title, n * sizeof(wchar_t));
  p += n;
  *p++ = 8;
  memcpy(p, L"MS Shell Dlg", 13 * sizeof(wchar_t));
  return t;
}

/* A control at a place given in dialog units. */
static HWND addControl(HWND dlg, const wchar_t* cls, const wchar_t* text, DWORD style, int id, int x, int y, int w,
                       int h) {
  RECT r = {x, y, x + w, y + h};
  HWND c;
  MapDialogRect(dlg, &r);
  c = CreateWindowExW(!wcscmp(cls, WC_EDITW) || !wcscmp(cls, WC_LISTBOXW) || !wcscmp(cls, WC_LISTVIEWW)
                          ? WS_EX_CLIENTEDGE
                          : 0,
                      cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                      dlg, (HMENU)(INT_PTR)id, GetModuleHandleW(NULL), NULL);
  SendMessageW(c, WM_SETFONT, SendMessageW(dlg, WM_GETFONT, 0, 0), FALSE);
  return c;
}

static void addEntries(HWND c, UINT add, const wchar_t* const* texts, int n) {
  int i;
  for (i = 0; i < n; ++i) SendMessageW(c, add, 0, (LPARAM)texts[i]);
}

static int filling; /* the dialog fills its controls: nothing to note */

static void noteNotify(int id, const wchar_t* code) {
  wchar_t text[16];
  if (filling) return;
  swprintf(text, 16, L"%d", id);
  addRow(L"notify", text, code);
}

static void updateOk(HWND dlg) {
  EnableWindow(GetDlgItem(dlg, IDOK),
               GetWindowTextLengthW(GetDlgItem(dlg, 1101)) > 0 && IsDlgButtonChecked(dlg, 1102) == BST_CHECKED);
}

static void dialogInit(HWND dlg) {
  static const wchar_t* const colours[] = {L"Red", L"Green", L"Blue"};
  static const wchar_t* const codes[] = {L"alpha", L"beta"};
  static const wchar_t* const sizes[] = {L"small", L"medium", L"large"};
  HWND c;
  LVCOLUMNW col = {0};
  LVITEMW item = {0};
  filling = 1;
  addControl(dlg, WC_STATICW, L"Name:", SS_LEFT, -1, 7, 9, 40, 8);
  addControl(dlg, WC_EDITW, L"", WS_TABSTOP | ES_AUTOHSCROLL, 1101, 50, 7, 120, 12);
  addControl(dlg, WC_STATICW, L"Secret:", SS_LEFT, -1, 7, 25, 40, 8);
  addControl(dlg, WC_EDITW, L"", WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD, 1108, 50, 23, 120, 12);
  addControl(dlg, WC_BUTTONW, L"I agree", WS_TABSTOP | BS_AUTOCHECKBOX, 1102, 50, 39, 120, 10);
  c = addControl(dlg, WC_COMBOBOXW, L"", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 1103, 50, 53, 120, 60);
  addEntries(c, CB_ADDSTRING, colours, 3);
  SendMessageW(c, CB_SETCURSEL, 0, 0);
  c = addControl(dlg, WC_COMBOBOXW, L"", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL, 1104, 50, 69, 120,
                 60);
  addEntries(c, CB_ADDSTRING, codes, 2);
  addControl(dlg, WC_BUTTONW, L"Ask", WS_TABSTOP | BS_PUSHBUTTON, 1105, 180, 7, 50, 14);
  c = addControl(dlg, WC_LISTBOXW, L"", WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY, 1106, 180, 25, 60, 40);
  addEntries(c, LB_ADDSTRING, sizes, 3);
  c = addControl(dlg, WC_LISTVIEWW, L"", WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS, 1107, 7, 87, 233, 40);
  col.mask = LVCF_TEXT | LVCF_WIDTH;
  col.pszText = (wchar_t*)L"File";
  col.cx = 200;
  ListView_InsertColumn(c, 0, &col);
  item.mask = LVIF_TEXT;
  item.pszText = (wchar_t*)L"a.txt";
  ListView_InsertItem(c, &item);
  item.iItem = 1;
  item.pszText = (wchar_t*)L"b.txt";
  ListView_InsertItem(c, &item);
  addControl(dlg, WC_BUTTONW, L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK, 136, 134, 50, 14);
  addControl(dlg, WC_BUTTONW, L"Cancel", WS_TABSTOP | BS_PUSHBUTTON, IDCANCEL, 190, 134, 50, 14);
  updateOk(dlg);
  filling = 0;
}

static void dialogEnd(HWND dlg) {
  wchar_t name[128], colour[32], code[64], size[32], text[300];
  int sel = (int)SendDlgItemMessageW(dlg, 1106, LB_GETCURSEL, 0, 0);
  GetDlgItemTextW(dlg, 1101, name, 128);
  GetDlgItemTextW(dlg, 1103, colour, 32);
  GetDlgItemTextW(dlg, 1104, code, 64);
  size[0] = 0;
  if (sel >= 0) SendDlgItemMessageW(dlg, 1106, LB_GETTEXT, (WPARAM)sel, (LPARAM)size);
  swprintf(text, 300, L"%ls,%ls,%ls,%ls,%u", name, colour, code, size, IsDlgButtonChecked(dlg, 1102));
  addRow(L"dialog", L"ok", text);
}

/* The notifications the dialog notes (their codes overlap between kinds
   of control: CBN_SELCHANGE and LBN_SELCHANGE are both 1). */
static const wchar_t* notedName(int id, WORD code) {
  switch (id) {
    case 1101:
    case 1108: return code == EN_CHANGE ? L"EN_CHANGE" : NULL;
    case 1102: return code == BN_CLICKED ? L"BN_CLICKED" : NULL;
    case 1103:
    case 1104:
      return code == CBN_SELCHANGE ? L"CBN_SELCHANGE" : code == CBN_EDITCHANGE ? L"CBN_EDITCHANGE" : NULL;
    case 1106: return code == LBN_SELCHANGE ? L"LBN_SELCHANGE" : NULL;
    default: return NULL;
  }
}

static INT_PTR CALLBACK dialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  const wchar_t* noted;
  switch (msg) {
    case WM_INITDIALOG:
      dialogInit(dlg);
      return TRUE;
    case WM_NOTIFY: {
      const NMLISTVIEW* lv = (const NMLISTVIEW*)lp;
      if (lv->hdr.idFrom == 1107 && lv->hdr.code == LVN_ITEMCHANGED && (lv->uNewState & LVIS_SELECTED) &&
          !(lv->uOldState & LVIS_SELECTED)) {
        noteNotify(1107, L"LVN_ITEMCHANGED");
      }
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK) {
        dialogEnd(dlg);
        EndDialog(dlg, IDOK);
      } else if (LOWORD(wp) == IDCANCEL) {
        addRow(L"dialog", L"cancel", L"");
        EndDialog(dlg, IDCANCEL);
      } else if (LOWORD(wp) == 1105) {
        MessageBoxW(dlg, L"Asked", L"Brevlin", MB_OK | MB_ICONINFORMATION);
      }
      if ((noted = notedName(LOWORD(wp), HIWORD(wp))) != NULL) noteNotify(LOWORD(wp), noted);
      if (HIWORD(wp) == EN_CHANGE || HIWORD(wp) == BN_CLICKED) updateOk(dlg);
      return TRUE;
  }
  return FALSE;
}

static void runDialog(HWND owner) {
  static DWORD buf[128];
  DialogBoxIndirectParamW(GetModuleHandleW(NULL),
                          makeTemplate(buf, L"Driver test dialog",
                                       WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER, 247, 155),
                          owner, dialogProc, 0);
}

static int sheetNumber = 3, sheetWatch, sheetChoice;

static INT_PTR CALLBACK numbersPage(HWND page, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      addControl(page, WC_STATICW, L"Attempts (1 to 5):", SS_LEFT, -1, 7, 9, 80, 8);
      SendMessageW(addControl(page, WC_EDITW, L"", WS_TABSTOP | ES_NUMBER, 1201, 90, 7, 30, 12), EM_LIMITTEXT, 2, 0);
      addControl(page, WC_EDITW, L"", WS_TABSTOP, 1204, 90, 23, 60, 12);
      SetDlgItemInt(page, 1201, (UINT)sheetNumber, FALSE);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wp) == 1201 && HIWORD(wp) == EN_KILLFOCUS) {
        BOOL ok;
        UINT v = GetDlgItemInt(page, 1201, &ok, FALSE);
        if (ok) SetDlgItemInt(page, 1201, v < 1 ? 1 : v > 5 ? 5 : v, FALSE);
        noteNotify(1201, L"EN_KILLFOCUS");
      }
      return TRUE;
    case WM_NOTIFY:
      if (((NMHDR*)lp)->code == PSN_KILLACTIVE) {
        BOOL ok;
        UINT v = GetDlgItemInt(page, 1201, &ok, FALSE);
        if (ok) sheetNumber = (int)v;
        else MessageBeep(MB_ICONWARNING);
        SetWindowLongPtrW(page, DWLP_MSGRESULT, !ok);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

static INT_PTR CALLBACK optionsPage(HWND page, UINT msg, WPARAM wp, LPARAM lp) {
  static const wchar_t* const choices[] = {L"one", L"two"};
  (void)wp;
  switch (msg) {
    case WM_INITDIALOG: {
      HWND c;
      addControl(page, WC_BUTTONW, L"Watch", WS_TABSTOP | BS_AUTOCHECKBOX, 1202, 7, 7, 80, 10);
      c = addControl(page, WC_COMBOBOXW, L"", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 1203, 7, 23, 80, 50);
      addEntries(c, CB_ADDSTRING, choices, 2);
      SendMessageW(c, CB_SETCURSEL, (WPARAM)sheetChoice, 0);
      CheckDlgButton(page, 1202, (UINT)sheetWatch);
      return TRUE;
    }
    case WM_NOTIFY:
      if (((NMHDR*)lp)->code == PSN_KILLACTIVE) {
        sheetWatch = IsDlgButtonChecked(page, 1202) == BST_CHECKED;
        sheetChoice = (int)SendDlgItemMessageW(page, 1203, CB_GETCURSEL, 0, 0);
        SetWindowLongPtrW(page, DWLP_MSGRESULT, FALSE);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

static void runSheet(HWND owner) {
  static DWORD numbers[64], options[64];
  PROPSHEETPAGEW pages[2];
  PROPSHEETHEADERW sheet;
  wchar_t text[64];
  memset(pages, 0, sizeof pages);
  memset(&sheet, 0, sizeof sheet);
  pages[0].dwSize = pages[1].dwSize = sizeof pages[0];
  pages[0].dwFlags = pages[1].dwFlags = PSP_DLGINDIRECT | PSP_USETITLE;
  pages[0].pResource = makeTemplate(numbers, L"", WS_CHILD | WS_DISABLED | WS_CAPTION, 200, 80);
  pages[0].pfnDlgProc = numbersPage;
  pages[0].pszTitle = L"Numbers";
  pages[1].pResource = makeTemplate(options, L"", WS_CHILD | WS_DISABLED | WS_CAPTION, 200, 80);
  pages[1].pfnDlgProc = optionsPage;
  pages[1].pszTitle = L"Options";
  sheet.dwSize = sizeof sheet;
  sheet.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW | PSH_NOCONTEXTHELP;
  sheet.hwndParent = owner;
  sheet.pszCaption = L"Driver test sheet";
  sheet.nPages = 2;
  sheet.ppsp = pages;
  if (PropertySheetW(&sheet) > 0) {
    swprintf(text, 64, L"%d,%d,%ls", sheetNumber, sheetWatch, sheetChoice == 1 ? L"two" : L"one");
    addRow(L"sheet", L"ok", text);
  } else {
    addRow(L"sheet", L"cancel", L"");
  }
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
      if (LOWORD(wp) == CMD_DIALOG) runDialog(hwnd);
      if (LOWORD(wp) == CMD_SHEET) runSheet(hwnd);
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
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES | ICC_STANDARD_CLASSES};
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
