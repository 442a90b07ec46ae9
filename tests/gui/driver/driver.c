/* The GUI test driver: a small Windows console program that runs in the same
   Wine session (or Windows desktop) as the program under test and works its
   windows from outside, the way a person would, answering in JSON lines.

     driver.exe VERB ARGS...     one command, one answer line, exit code 0 when ok
     driver.exe serve            commands from standard input, one per line
                                 (UTF-8, arguments split at blanks, "double
                                 quotes" group, \" \\ \n \r \t inside them); one
                                 answer line each; "quit" or the end of input ends

   Verbs (CLASS is a top-level window class such as BrevlinWndClass, or a
   window's handle as answered ("0x1a2b"), or CLASS:TITLE for the top-level
   window of that class with exactly that title ("#32770:Settings"); times in ms):

     find CLASS                       the window: handle, process, title, visible, topmost
     wait CLASS [TIMEOUT]             waits until such a window is visible
     gone CLASS [TIMEOUT]             waits until no such window exists
     windows                          every top-level window
     list CLASS [N|id=ID]             texts of the Nth list view (child order) or the one with
                                      that control id: columns, rows, selected rows
     select CLASS N|id=ID ROW...      selects these rows (none: clears the selection)
     tabs CLASS [N|id=ID]             the items of the Nth tab control (or the one with that
                                      id): text and image index each, and the selected one
     wait-tabs CLASS N|id=ID text=T|no-text=T [TIMEOUT]
                                      waits until a tab reads T, or none does
     wait-list CLASS N|id=ID COND [TIMEOUT]
                                      waits until COND holds: rows=K (at least K rows),
                                      text=T (a cell reads T), no-text=T (no cell reads T),
                                      progress=COL (a cell of that column reads a number
                                      above 0 and below 100: a transfer under way)
     command CLASS ID                 posts WM_COMMAND ID
     settle CLASS [TIMEOUT]           waits until the window's thread has handled everything
                                      posted to it before (a marker behind it reaches the thread)
                                      and has painted what it had to paint
     wait-text CLASS TEXT [TIMEOUT]   waits until the window or one of its controls shows a text
                                      that contains TEXT; answers with the texts shown
     send-command CLASS ID [TIMEOUT]  sends WM_COMMAND ID and waits for it to be handled
     copydata CLASS TEXT [TIMEOUT]    sends WM_COPYDATA, data identifier 0xCCAA, TEXT as
                                      UTF-16 with its terminating zero (nothing when empty)
     clip TEXT                        puts TEXT on the clipboard (as Unicode text)
     cursor X Y                       moves the mouse pointer to (X, Y) on the screen
     click CLASS                      clicks the middle of the top-level window (posted left
                                      button down and up)
     drop CLASS PATH...               drops these files on the window (WM_DROPFILES with a drop
                                      record made inside the window's process, as the shell does)
     keys CLASS TARGET KEY...         posts key presses to TARGET: main, focus, list:N, list:id=ID
     input KEY...                     presses keys for real (SendInput) in the foreground
                                      window; KEY may carry ctrl+, shift+, alt+
     activate CLASS [TIMEOUT]         brings the window to the foreground (waits until it is)
     tray CLASS EVENT [MSG] [ID]      posts the tray callback (default message 1025, icon 1);
                                      EVENT rdown, rup, ldown, lup, ldblclk or a number
     tray-menu CLASS N [TIMEOUT]      opens the tray menu (right button down) and chooses its
                                      Nth item by keyboard (from 0; separators do not count)
     menu [TIMEOUT]                   waits for a popup menu; lists its items where the system
                                      lets another process read them ("readable")
     box [TIMEOUT] [ANSWER] [CLASS]   waits for a message box (of CLASS's process), reads its
                                      caption, text and buttons; ANSWER presses ok, cancel,
                                      yes, no, abort, retry, ignore or a button id
     dialog CLASS [TITLE] [TIMEOUT]   waits for an enabled, visible dialog of CLASS's process
                                      that is no message box (with exactly that title unless
                                      empty); answers its handle, title, rect, the page a
                                      property sheet shows, and every control (the pages'
                                      too): handle, id, class, text, enabled, visible, style,
                                      checked (check boxes), selected and selectedText
                                      (combo boxes, list boxes)
     dialog-gone DLG [TIMEOUT]        waits until the dialog is hidden or destroyed
     control-set DLG ID TEXT          types TEXT over the whole text of an edit or of a combo
                                      box's edit (the edit tells its parent as when typed)
     control-check DLG ID on|off      clicks a check box until it shows that state
     control-choose DLG ID TEXT|#N    selects the entry of a combo box or list box with that
                                      text or at position N, and tells the parent
                                      (CBN_SELCHANGE, LBN_SELCHANGE)
     control-press DLG ID             presses a button (BM_CLICK), or clicks the middle of
                                      another control (a link); waits until the click is
                                      handled, not for what it opens; answers closed
     control-focus DLG ID             the dialog moves the focus to the control
     control-read DLG ID              the control's fields (as dialog answers them), the
                                      entries of a combo box or list box, and focused
     sheet-page DLG N                 shows the Nth page of a property sheet (from 0) as a
                                      tab click would; answers the page and its controls
                                      (fails when the page shown refused to be left)
     processes                        the running processes: file name and id
     wait-process NAME [TIMEOUT]      waits until no process of that file name runs
     quit

   DLG names a dialog as CLASS names a window (its handle as answered, or
   "#32770:TITLE"); ID is a control id. The control verbs refuse a control
   that is hidden or disabled, as it would refuse a person, and answer once
   the dialog's thread has handled what they did. The list and tab verbs
   reach the list views and tab controls of dialogs through the dialog's
   handle.

   Key names: letters, digits, F1-F24, RETURN (ENTER), ESCAPE, TAB, SPACE, BACK,
   DELETE, INSERT, HOME, END, PRIOR (PAGEUP), NEXT (PAGEDOWN), UP, DOWN, LEFT,
   RIGHT, APPS, or a number (a virtual-key code).

   Waiting is driven by events, with the timeout as the only timer: process
   handles, the system's window events (SetWinEventHook), and step_hook.dll
   (beside the driver), which the system loads into the watched window's
   process and which signals each message its thread takes, so a condition on
   another process's window is looked at again exactly when that process has
   done something. While the window is still to come, the hook runs in every
   thread that takes messages until the window appears. Reading another
   process's list view goes through memory allocated in that process
   (VirtualAllocEx); the driver must have the target's bitness. */
#include <windows.h>
#include <commctrl.h>
#include <prsht.h>
#include <shellapi.h>
#include <tlhelp32.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "step_hook.h"

#define MAX_ARGS 64
#define TEXT_MAX 4096

/* ---- JSON answer -------------------------------------------------------- */

static char* out;
static size_t outLen, outCap;
static int fieldCount;

static void put(const char* s, size_t n) {
  if (outLen + n + 1 > outCap) {
    outCap = (outLen + n + 1) * 2 + 256;
    out = (char*)realloc(out, outCap);
  }
  memcpy(out + outLen, s, n);
  outLen += n;
  out[outLen] = 0;
}
static void puts0(const char* s) { put(s, strlen(s)); }

static void putf(const char* fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  puts0(buf);
}

/* A UTF-16 text as a JSON string (UTF-8, escapes for quotes, backslashes and
   control characters). */
static void putText(const wchar_t* w, int n) {
  int i;
  if (n < 0) n = (int)wcslen(w);
  puts0("\"");
  for (i = 0; i < n; ++i) {
    unsigned c = w[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (w[i + 1] - 0xDC00);
      ++i;
    }
    if (c == '"' || c == '\\') {
      char e[3] = {'\\', (char)c, 0};
      puts0(e);
    } else if (c < 0x20) {
      putf("\\u%04x", c);
    } else if (c < 0x80) {
      char b = (char)c;
      put(&b, 1);
    } else if (c < 0x800) {
      char b[2] = {(char)(0xC0 | c >> 6), (char)(0x80 | (c & 0x3F))};
      put(b, 2);
    } else if (c < 0x10000) {
      char b[3] = {(char)(0xE0 | c >> 12), (char)(0x80 | (c >> 6 & 0x3F)), (char)(0x80 | (c & 0x3F))};
      put(b, 3);
    } else {
      char b[4] = {(char)(0xF0 | c >> 18), (char)(0x80 | (c >> 12 & 0x3F)), (char)(0x80 | (c >> 6 & 0x3F)),
                   (char)(0x80 | (c & 0x3F))};
      put(b, 4);
    }
  }
  puts0("\"");
}

static void key(const char* name) {
  if (fieldCount++) puts0(",");
  putf("\"%s\":", name);
}
static void fieldText(const char* name, const wchar_t* w) {
  key(name);
  putText(w, -1);
}
static void fieldInt(const char* name, long long v) {
  key(name);
  putf("%lld", v);
}
static void fieldBool(const char* name, int v) {
  key(name);
  puts0(v ? "true" : "false");
}
static void fieldHandle(const char* name, HWND h) {
  key(name);
  putf("\"0x%llx\"", (unsigned long long)(ULONG_PTR)h);
}

static void begin(const wchar_t* verb) {
  outLen = 0;
  fieldCount = 0;
  puts0("{");
  fieldText("verb", verb);
}

/* Ends the answer line; returns ok. */
static int finish(int ok, const char* error) {
  fieldBool("ok", ok);
  if (!ok && error) {
    wchar_t w[512];
    MultiByteToWideChar(CP_UTF8, 0, error, -1, w, 512);
    fieldText("error", w);
  }
  puts0("}\n");
  fwrite(out, 1, outLen, stdout);
  fflush(stdout);
  return ok;
}

/* ---- waiting on window events ------------------------------------------------ */

/* Window events of other processes: their delivery alone wakes a wait. */
static HWINEVENTHOOK hook;

static void CALLBACK onEvent(HWINEVENTHOOK h, DWORD ev, HWND w, LONG obj, LONG child, DWORD thread, DWORD t) {
  (void)h, (void)ev, (void)w, (void)obj, (void)child, (void)thread, (void)t;
}

/* The step hook: while a wait watches a window, the hook library signals an
   event each time the window's thread takes its next message. */
static HMODULE hookLibrary;
static HOOKPROC hookProc;
static HANDLE anyStep; /* "BrevlinDriverStep-any": some thread anywhere took a step */

static int loadHook(void) {
  if (!hookLibrary) {
    wchar_t path[MAX_PATH];
    void (*quiet)(void);
    DWORD n = GetModuleFileNameW(NULL, path, MAX_PATH);
    while (n && path[n - 1] != L'\\') --n;
    lstrcpynW(path + n, L"step_hook.dll", MAX_PATH - (int)n);
    hookLibrary = LoadLibraryW(path);
    if (!hookLibrary) return 0;
    hookProc = (HOOKPROC)(void*)GetProcAddress(hookLibrary, "brevlinStepHook");
    quiet = (void (*)(void))(void*)GetProcAddress(hookLibrary, "brevlinStepHookQuiet");
    if (quiet) quiet();
    anyStep = CreateEventW(NULL, FALSE, FALSE, L"BrevlinDriverStep-any");
  }
  return hookProc != NULL;
}

struct StepWatch {
  HHOOK hook;
  HANDLE event; /* a step of the thread */
  HANDLE mark;  /* the thread reached the driver's marker */
};

static void watchSteps(HWND h, struct StepWatch* w) {
  DWORD thread = h ? GetWindowThreadProcessId(h, NULL) : 0;
  wchar_t name[64];
  w->hook = NULL;
  w->event = NULL;
  w->mark = NULL;
  if (!thread || !loadHook()) return;
  swprintf(name, 64, L"BrevlinDriverStep-%lu", thread);
  w->event = CreateEventW(NULL, FALSE, FALSE, name);
  swprintf(name, 64, L"BrevlinDriverMark-%lu", thread);
  w->mark = CreateEventW(NULL, FALSE, FALSE, name);
  w->hook = SetWindowsHookExW(WH_GETMESSAGE, hookProc, hookLibrary, thread);
  /* The hook is called in that thread from its next message on. */
  PostMessageW(h, WM_NULL, 0, 0);
}

static void unwatchSteps(struct StepWatch* w) {
  if (w->hook) UnhookWindowsHookEx(w->hook);
  if (w->event) CloseHandle(w->event);
  if (w->mark) CloseHandle(w->mark);
  memset(w, 0, sizeof *w);
}

typedef int (*Predicate)(void* ctx);
static int waitLoop(Predicate ready, void* ctx, HANDLE object, DWORD timeout, DWORD start, HHOOK* everywhere);

static struct StepWatch watched; /* the window a wait is about, when there is one */

/* Waits until `ready(ctx)` holds, re-checking whenever a window event arrives
   or the watched thread takes a step (any thread's step while nothing is
   watched). `object` (a process handle, may be null) ends the wait when it
   is signalled: the answer is then ready's. */
static int waitFor(Predicate ready, void* ctx, HANDLE object, DWORD timeout) {
  DWORD start = GetTickCount();
  /* Nothing to watch yet (the window is still to come): every thread's steps
     wake the wait until the predicate finds something to watch. */
  HHOOK everywhere = NULL;
  int result;
  if (!watched.hook && !object && loadHook()) everywhere = SetWindowsHookExW(WH_GETMESSAGE, hookProc, hookLibrary, 0);
  result = waitLoop(ready, ctx, object, timeout, start, &everywhere);
  if (everywhere) UnhookWindowsHookEx(everywhere);
  return result;
}

static int waitLoop(Predicate ready, void* ctx, HANDLE object, DWORD timeout, DWORD start, HHOOK* everywhere) {
  if (!hook) {
    hook = SetWinEventHook(EVENT_MIN, EVENT_MAX, NULL, onEvent, 0, 0,
                           WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
  }
  for (;;) {
    MSG m;
    DWORD elapsed, r, count = 0;
    HANDLE objects[3];
    if (ready(ctx)) return 1;
    /* The predicate may have started watching a window that appeared: its
       steps are enough from then on. */
    if (watched.event && *everywhere) {
      UnhookWindowsHookEx(*everywhere);
      *everywhere = NULL;
    }
    if (object) objects[count++] = object;
    if (watched.event) objects[count++] = watched.event;
    if (*everywhere && anyStep) objects[count++] = anyStep;
    elapsed = GetTickCount() - start;
    if (elapsed >= timeout) return 0;
    r = MsgWaitForMultipleObjects(count, count ? objects : NULL, FALSE, timeout - elapsed, QS_ALLINPUT);
    if (r == WAIT_FAILED || (object && r == WAIT_OBJECT_0)) return ready(ctx);
    while (PeekMessageW(&m, NULL, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }
}

/* ---- windows ---------------------------------------------------------------- */

static int isClass(HWND h, const wchar_t* cls) {
  wchar_t name[256];
  return GetClassNameW(h, name, 256) && lstrcmpiW(name, cls) == 0;
}

static void windowText(HWND h, wchar_t* buf, int cap);

/* What a top-level window must be to be found; a window that passes
   `accept` (when given) is the one. */
struct FindTop {
  const wchar_t* cls;
  const wchar_t* title; /* exactly this title, or NULL */
  int titleLen;         /* of `title`, which may end before a terminating zero */
  DWORD pid;            /* 0: any process */
  int visibleOnly;
  int (*accept)(HWND h);
  HWND found;
};

static BOOL CALLBACK findTopProc(HWND h, LPARAM lp) {
  struct FindTop* f = (struct FindTop*)lp;
  DWORD pid = 0;
  if (!isClass(h, f->cls)) return TRUE;
  if (f->visibleOnly && !IsWindowVisible(h)) return TRUE;
  GetWindowThreadProcessId(h, &pid);
  if (f->pid && pid != f->pid) return TRUE;
  if (f->title) {
    wchar_t text[512];
    windowText(h, text, 512);
    if ((int)wcslen(text) != f->titleLen || wcsncmp(text, f->title, (size_t)f->titleLen)) return TRUE;
  }
  if (f->accept && !f->accept(h)) return TRUE;
  f->found = h;
  return FALSE;
}

static HWND findTop(const wchar_t* cls, DWORD pid, int visibleOnly) {
  struct FindTop f = {cls, NULL, 0, pid, visibleOnly, NULL, NULL};
  EnumWindows(findTopProc, (LPARAM)&f);
  return f.found;
}

/* A window named the ways a command may name one: "0x1A2B" (a handle as
   the driver answered it), "CLASS:TITLE" (the top-level window of that
   class with exactly that title, "#32770:Settings" for a dialog), or a
   top-level window class. */
static HWND windowOf(const wchar_t* spec, DWORD pid, int visibleOnly) {
  const wchar_t* colon = wcschr(spec, L':');
  if (spec[0] == L'0' && (spec[1] == L'x' || spec[1] == L'X')) {
    HWND h = (HWND)(ULONG_PTR)wcstoull(spec, NULL, 16);
    if (!IsWindow(h) || (visibleOnly && !IsWindowVisible(h))) return NULL;
    return h;
  }
  if (colon && colon != spec) {
    wchar_t cls[256];
    struct FindTop f = {cls, colon + 1, (int)wcslen(colon + 1), pid, visibleOnly, NULL, NULL};
    lstrcpynW(cls, spec, (int)(colon - spec) + 1 < 256 ? (int)(colon - spec) + 1 : 256);
    EnumWindows(findTopProc, (LPARAM)&f);
    return f.found;
  }
  return findTop(spec, pid, visibleOnly);
}

/* The text of any window, also of another process's controls (WM_GETTEXT is
   carried across processes by the system). */
static void windowText(HWND h, wchar_t* buf, int cap) {
  DWORD_PTR n = 0;
  buf[0] = 0;
  if (!SendMessageTimeoutW(h, WM_GETTEXT, (WPARAM)cap, (LPARAM)buf, SMTO_ABORTIFHUNG, 5000, &n)) buf[0] = 0;
  buf[cap - 1] = 0;
}

static void describe(HWND h) {
  wchar_t title[512], cls[256];
  DWORD pid = 0;
  RECT r;
  GetWindowThreadProcessId(h, &pid);
  GetClassNameW(h, cls, 256);
  windowText(h, title, 512);
  GetWindowRect(h, &r);
  fieldHandle("hwnd", h);
  fieldText("class", cls);
  fieldText("title", title);
  fieldInt("pid", pid);
  fieldBool("visible", IsWindowVisible(h));
  fieldBool("enabled", IsWindowEnabled(h));
  fieldBool("foreground", GetForegroundWindow() == h);
  fieldBool("topmost", (GetWindowLongPtrW(h, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0);
  key("rect");
  putf("[%ld,%ld,%ld,%ld]", r.left, r.top, r.right, r.bottom);
}

static int needWindow(const wchar_t* spec, HWND* h) {
  *h = windowOf(spec, 0, 0);
  if (!*h) return finish(0, "no window of that class");
  return 1;
}

static DWORD number(const wchar_t* s, DWORD fallback) {
  wchar_t* end;
  unsigned long v;
  if (!s || !*s) return fallback;
  v = wcstoul(s, &end, 0);
  return *end ? fallback : (DWORD)v;
}

struct ClassWait {
  const wchar_t* cls;
  int present;
};
static int classReady(void* ctx) {
  struct ClassWait* w = (struct ClassWait*)ctx;
  HWND h = windowOf(w->cls, 0, w->present);
  return w->present ? h != NULL : h == NULL;
}

static int arrayCount; /* items written into the array being built */

static BOOL CALLBACK listTopProc(HWND h, LPARAM lp) {
  int saved = fieldCount;
  (void)lp;
  if (arrayCount++) puts0(",");
  fieldCount = 0;
  puts0("{");
  describe(h);
  puts0("}");
  fieldCount = saved;
  return TRUE;
}

/* ---- list views in another process ------------------------------------------------ */

struct Remote {
  HANDLE process;
  char* base;
  SIZE_T size;
};

static int remoteOpen(HWND h, struct Remote* r, SIZE_T size) {
  DWORD pid = 0;
  BOOL mine = FALSE, theirs = FALSE;
  GetWindowThreadProcessId(h, &pid);
  r->process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_QUERY_INFORMATION,
                           FALSE, pid);
  if (!r->process) return 0;
  IsWow64Process(GetCurrentProcess(), &mine);
  IsWow64Process(r->process, &theirs);
  if (mine != theirs) {  /* the list view's records hold pointers of the target's size */
    CloseHandle(r->process);
    return 0;
  }
  r->size = size;
  r->base = (char*)VirtualAllocEx(r->process, NULL, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (!r->base) {
    CloseHandle(r->process);
    return 0;
  }
  return 1;
}

static void remoteClose(struct Remote* r) {
  VirtualFreeEx(r->process, r->base, 0, MEM_RELEASE);
  CloseHandle(r->process);
}

static int remoteWrite(struct Remote* r, SIZE_T at, const void* data, SIZE_T n) {
  SIZE_T done = 0;
  return WriteProcessMemory(r->process, r->base + at, data, n, &done) && done == n;
}
static int remoteRead(struct Remote* r, SIZE_T at, void* data, SIZE_T n) {
  SIZE_T done = 0;
  return ReadProcessMemory(r->process, r->base + at, data, n, &done) && done == n;
}

#define TEXT_AT 1024 /* the text buffer follows the record in the remote block */

static LRESULT sendTo(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(h, msg, wp, lp, SMTO_ABORTIFHUNG, 5000, &result)) return -1;
  return (LRESULT)result;
}

static int cellText(struct Remote* r, HWND lv, int row, int col, wchar_t* buf) {
  LVITEMW item;
  LRESULT len;
  memset(&item, 0, sizeof item);
  item.mask = LVIF_TEXT;
  item.iItem = row;
  item.iSubItem = col;
  item.pszText = (LPWSTR)(r->base + TEXT_AT);
  item.cchTextMax = TEXT_MAX;
  buf[0] = 0;
  if (!remoteWrite(r, 0, &item, sizeof item)) return 0;
  len = sendTo(lv, LVM_GETITEMTEXTW, (WPARAM)row, (LPARAM)r->base);
  if (len < 0 || len >= TEXT_MAX) return 0;
  if (len > 0 && !remoteRead(r, TEXT_AT, buf, (SIZE_T)len * sizeof(wchar_t))) return 0;
  buf[len] = 0;
  return 1;
}

static int columnTitle(struct Remote* r, HWND lv, int col, wchar_t* buf) {
  LVCOLUMNW c;
  memset(&c, 0, sizeof c);
  c.mask = LVCF_TEXT;
  c.pszText = (LPWSTR)(r->base + TEXT_AT);
  c.cchTextMax = TEXT_MAX;
  buf[0] = 0;
  if (!remoteWrite(r, 0, &c, sizeof c)) return 0;
  if (sendTo(lv, LVM_GETCOLUMNW, (WPARAM)col, (LPARAM)r->base) <= 0) return 0;
  if (!remoteRead(r, TEXT_AT, buf, TEXT_MAX * sizeof(wchar_t))) return 0;
  buf[TEXT_MAX - 1] = 0;
  return 1;
}

struct ChildFind {
  const wchar_t* cls;
  int index; /* wanted position among the matches, or -1 */
  int id;    /* wanted control id, or -1 */
  int seen;
  HWND found;
};

static BOOL CALLBACK childProc(HWND h, LPARAM lp) {
  struct ChildFind* f = (struct ChildFind*)lp;
  if (!isClass(h, f->cls)) return TRUE;
  if ((f->id >= 0 && GetDlgCtrlID(h) == f->id) || (f->id < 0 && f->seen == f->index)) {
    f->found = h;
    return FALSE;
  }
  ++f->seen;
  return TRUE;
}

/* "N" or "id=ID": the child of `top` of class `cls`. */
static HWND findChild(HWND top, const wchar_t* cls, const wchar_t* which) {
  struct ChildFind f = {cls, 0, -1, 0, NULL};
  if (which && wcsncmp(which, L"id=", 3) == 0) {
    f.id = (int)number(which + 3, 0);
  } else {
    f.index = (int)number(which, 0);
  }
  EnumChildWindows(top, childProc, (LPARAM)&f);
  return f.found;
}

static HWND findList(HWND top, const wchar_t* which) { return findChild(top, WC_LISTVIEWW, which); }

static int verbList(wchar_t** a, int n) {
  HWND top, lv, header;
  struct Remote r;
  int rows, cols, row, col;
  static wchar_t text[TEXT_MAX];
  if (n < 1) return finish(0, "list CLASS [N|id=ID]");
  if (!needWindow(a[0], &top)) return 0;
  lv = findList(top, n > 1 ? a[1] : NULL);
  if (!lv) return finish(0, "no such list view");
  if (!remoteOpen(lv, &r, TEXT_AT + TEXT_MAX * sizeof(wchar_t))) {
    return finish(0, "cannot reach the list view's process (rights or bitness)");
  }
  rows = (int)sendTo(lv, LVM_GETITEMCOUNT, 0, 0);
  header = (HWND)sendTo(lv, LVM_GETHEADER, 0, 0);
  cols = header ? (int)sendTo(header, HDM_GETITEMCOUNT, 0, 0) : 1;
  if (cols < 1) cols = 1;
  fieldHandle("hwnd", lv);
  fieldInt("id", GetDlgCtrlID(lv));
  fieldBool("visible", IsWindowVisible(lv));
  key("columns");
  puts0("[");
  for (col = 0; col < cols; ++col) {
    columnTitle(&r, lv, col, text);
    if (col) puts0(",");
    putText(text, -1);
  }
  puts0("]");
  key("rows");
  puts0("[");
  for (row = 0; row < rows; ++row) {
    if (row) puts0(",");
    puts0("[");
    for (col = 0; col < cols; ++col) {
      cellText(&r, lv, row, col, text);
      if (col) puts0(",");
      putText(text, -1);
    }
    puts0("]");
  }
  puts0("]");
  key("selected");
  puts0("[");
  for (row = 0, col = 0; row < rows; ++row) {
    if (sendTo(lv, LVM_GETITEMSTATE, (WPARAM)row, LVIS_SELECTED) & LVIS_SELECTED) {
      putf(col++ ? ",%d" : "%d", row);
    }
  }
  puts0("]");
  fieldInt("focused", sendTo(lv, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_FOCUSED));
  remoteClose(&r);
  return finish(1, NULL);
}

/* Item `i` of a tab control in another process: its text and image. */
static int tabItem(struct Remote* r, HWND tabs, int i, wchar_t* text, int* image) {
  TCITEMW item;
  memset(&item, 0, sizeof item);
  item.mask = TCIF_TEXT | TCIF_IMAGE;
  item.pszText = (LPWSTR)(r->base + TEXT_AT);
  item.cchTextMax = TEXT_MAX;
  text[0] = 0;
  *image = -1;
  if (!remoteWrite(r, 0, &item, sizeof item) || sendTo(tabs, TCM_GETITEMW, (WPARAM)i, (LPARAM)r->base) <= 0 ||
      !remoteRead(r, 0, &item, sizeof item) || !remoteRead(r, TEXT_AT, text, TEXT_MAX * sizeof(wchar_t))) {
    text[0] = 0;
    return 0;
  }
  text[TEXT_MAX - 1] = 0;
  *image = item.iImage;
  return 1;
}

static int verbTabs(wchar_t** a, int n) {
  HWND top, tabs;
  struct Remote r;
  int count, i, image;
  static wchar_t text[TEXT_MAX];
  if (n < 1) return finish(0, "tabs CLASS [N|id=ID]");
  if (!needWindow(a[0], &top)) return 0;
  tabs = findChild(top, WC_TABCONTROLW, n > 1 ? a[1] : NULL);
  if (!tabs) return finish(0, "no such tab control");
  if (!remoteOpen(tabs, &r, TEXT_AT + TEXT_MAX * sizeof(wchar_t))) {
    return finish(0, "cannot reach the tab control's process (rights or bitness)");
  }
  count = (int)sendTo(tabs, TCM_GETITEMCOUNT, 0, 0);
  fieldHandle("hwnd", tabs);
  fieldInt("id", GetDlgCtrlID(tabs));
  fieldBool("visible", IsWindowVisible(tabs));
  fieldInt("selected", sendTo(tabs, TCM_GETCURSEL, 0, 0));
  key("items");
  puts0("[");
  for (i = 0; i < count; ++i) {
    int saved = fieldCount;
    tabItem(&r, tabs, i, text, &image);
    if (i) puts0(",");
    fieldCount = 0;
    puts0("{");
    fieldText("text", text);
    fieldInt("image", image);
    puts0("}");
    fieldCount = saved;
  }
  puts0("]");
  remoteClose(&r);
  return finish(1, NULL);
}

struct TabsWait {
  HWND top;
  const wchar_t* which;
  const wchar_t* text;
  int present; /* 1: wait for a tab with that text, 0: for none */
};

static int tabsReady(void* ctx) {
  struct TabsWait* w = (struct TabsWait*)ctx;
  HWND tabs = findChild(w->top, WC_TABCONTROLW, w->which);
  struct Remote r;
  static wchar_t text[TEXT_MAX];
  int count, i, image, found = 0;
  if (!tabs || !remoteOpen(tabs, &r, TEXT_AT + TEXT_MAX * sizeof(wchar_t))) return 0;
  count = (int)sendTo(tabs, TCM_GETITEMCOUNT, 0, 0);
  for (i = 0; i < count && !found; ++i) found = tabItem(&r, tabs, i, text, &image) && !wcscmp(text, w->text);
  remoteClose(&r);
  return w->present ? found : !found;
}

static int verbWaitTabs(wchar_t** a, int n) {
  struct TabsWait w;
  int ok;
  if (n < 3) return finish(0, "wait-tabs CLASS N|id=ID text=T|no-text=T [TIMEOUT]");
  if (!needWindow(a[0], &w.top)) return 0;
  w.which = a[1];
  if (!wcsncmp(a[2], L"text=", 5)) w.text = a[2] + 5, w.present = 1;
  else if (!wcsncmp(a[2], L"no-text=", 8)) w.text = a[2] + 8, w.present = 0;
  else return finish(0, "text=T or no-text=T");
  watchSteps(w.top, &watched);
  ok = waitFor(tabsReady, &w, NULL, n > 3 ? number(a[3], 10000) : 10000);
  unwatchSteps(&watched);
  return finish(ok, "timed out");
}

struct ListWait {
  HWND top;
  const wchar_t* which;
  int rows;             /* at least this many rows, or -1 */
  const wchar_t* text;  /* some cell holds exactly this text, or NULL */
  int present;          /* 1: wait for it to appear, 0: to be gone */
  int progressColumn;   /* a cell of this column between 0 and 100, or -1 */
};

/* A number above 0 and below 100 ("37.25"). */
static int partPercent(const wchar_t* text) {
  wchar_t* end = NULL;
  double v = wcstod(text, &end);
  return end != text && v > 0.0 && v < 100.0;
}

static int listReady(void* ctx) {
  struct ListWait* w = (struct ListWait*)ctx;
  HWND lv = findList(w->top, w->which);
  struct Remote r;
  static wchar_t text[TEXT_MAX];
  int rows, cols, row, col, found = 0;
  HWND header;
  if (!lv) return 0;
  rows = (int)sendTo(lv, LVM_GETITEMCOUNT, 0, 0);
  if (w->rows >= 0) return w->present ? rows >= w->rows : rows < w->rows;
  if (!remoteOpen(lv, &r, TEXT_AT + TEXT_MAX * sizeof(wchar_t))) return 0;
  header = (HWND)sendTo(lv, LVM_GETHEADER, 0, 0);
  cols = header ? (int)sendTo(header, HDM_GETITEMCOUNT, 0, 0) : 1;
  for (row = 0; row < rows && !found; ++row) {
    if (w->progressColumn >= 0) {
      found = cellText(&r, lv, row, w->progressColumn, text) && partPercent(text);
      continue;
    }
    for (col = 0; col < cols && !found; ++col) found = cellText(&r, lv, row, col, text) && !wcscmp(text, w->text);
  }
  remoteClose(&r);
  return w->present ? found : !found;
}

struct TextWait {
  const wchar_t* cls;
  const wchar_t* text;
  int found;
};

static BOOL CALLBACK textChild(HWND h, LPARAM lp) {
  struct TextWait* w = (struct TextWait*)lp;
  wchar_t text[TEXT_MAX];
  if (!IsWindowVisible(h)) return TRUE;
  windowText(h, text, TEXT_MAX);
  if (wcsstr(text, w->text)) w->found = 1;
  return !w->found;
}

static int textReady(void* ctx) {
  struct TextWait* w = (struct TextWait*)ctx;
  HWND top = windowOf(w->cls, 0, 1);
  w->found = 0;
  if (!top) return 0;
  if (!watched.hook) watchSteps(top, &watched); /* it has just appeared: follow its steps */
  textChild(top, (LPARAM)w);
  if (!w->found) EnumChildWindows(top, textChild, (LPARAM)w);
  return w->found;
}

static BOOL CALLBACK listTexts(HWND h, LPARAM lp) {
  wchar_t text[TEXT_MAX];
  (void)lp;
  if (!IsWindowVisible(h)) return TRUE;
  windowText(h, text, TEXT_MAX);
  if (!text[0]) return TRUE;
  if (arrayCount++) puts0(",");
  putText(text, -1);
  return TRUE;
}

static int verbWaitText(wchar_t** a, int n) {
  struct TextWait w;
  HWND top;
  int ok;
  if (n < 2) return finish(0, "wait-text CLASS TEXT [TIMEOUT]");
  w.cls = a[0];
  w.text = a[1];
  top = windowOf(a[0], 0, 1);
  watchSteps(top, &watched);
  ok = waitFor(textReady, &w, NULL, n > 2 ? number(a[2], 10000) : 10000);
  unwatchSteps(&watched);
  top = windowOf(a[0], 0, 1);
  if (top) {
    key("texts");
    puts0("[");
    arrayCount = 0;
    listTexts(top, 0);
    EnumChildWindows(top, listTexts, 0);
    puts0("]");
  }
  return finish(ok, "timed out");
}

static int verbWaitList(wchar_t** a, int n) {
  struct ListWait w;
  int ok;
  if (n < 3) return finish(0, "wait-list CLASS N|id=ID rows=N|text=T|no-text=T|progress=COL [TIMEOUT]");
  if (!needWindow(a[0], &w.top)) return 0;
  w.which = a[1];
  w.rows = -1;
  w.text = NULL;
  w.present = 1;
  w.progressColumn = -1;
  if (!wcsncmp(a[2], L"rows=", 5)) w.rows = (int)number(a[2] + 5, 0);
  else if (!wcsncmp(a[2], L"text=", 5)) w.text = a[2] + 5;
  else if (!wcsncmp(a[2], L"no-text=", 8)) w.text = a[2] + 8, w.present = 0;
  else if (!wcsncmp(a[2], L"progress=", 9)) w.progressColumn = (int)number(a[2] + 9, 0);
  else return finish(0, "rows=N, text=T, no-text=T or progress=COL");
  watchSteps(w.top, &watched);
  ok = waitFor(listReady, &w, NULL, n > 3 ? number(a[3], 10000) : 10000);
  unwatchSteps(&watched);
  return finish(ok, "timed out");
}

static int setState(struct Remote* r, HWND lv, int row, UINT state, UINT mask) {
  LVITEMW item;
  memset(&item, 0, sizeof item);
  item.state = state;
  item.stateMask = mask;
  return remoteWrite(r, 0, &item, sizeof item) && sendTo(lv, LVM_SETITEMSTATE, (WPARAM)row, (LPARAM)r->base) > 0;
}

static int verbSelect(wchar_t** a, int n) {
  HWND top, lv;
  struct Remote r;
  int i, ok = 1;
  if (n < 2) return finish(0, "select CLASS N|id=ID ROW...");
  if (!needWindow(a[0], &top)) return 0;
  lv = findList(top, a[1]);
  if (!lv) return finish(0, "no such list view");
  if (!remoteOpen(lv, &r, TEXT_AT)) return finish(0, "cannot reach the list view's process");
  ok = setState(&r, lv, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  for (i = 2; i < n && ok; ++i) {
    if (lstrcmpiW(a[i], L"none") == 0) continue;
    ok = setState(&r, lv, (int)number(a[i], 0), LVIS_SELECTED | (i == 2 ? LVIS_FOCUSED : 0),
                  LVIS_SELECTED | (i == 2 ? LVIS_FOCUSED : 0));
  }
  remoteClose(&r);
  return finish(ok, "selection refused");
}

/* ---- keys ----------------------------------------------------------------------- */

struct KeyName {
  const wchar_t* name;
  WORD vk;
};
static const struct KeyName keyNames[] = {
    {L"RETURN", VK_RETURN}, {L"ENTER", VK_RETURN}, {L"ESCAPE", VK_ESCAPE}, {L"ESC", VK_ESCAPE},
    {L"TAB", VK_TAB},       {L"SPACE", VK_SPACE},  {L"BACK", VK_BACK},     {L"DELETE", VK_DELETE},
    {L"INSERT", VK_INSERT}, {L"HOME", VK_HOME},    {L"END", VK_END},       {L"PRIOR", VK_PRIOR},
    {L"PAGEUP", VK_PRIOR},  {L"NEXT", VK_NEXT},    {L"PAGEDOWN", VK_NEXT}, {L"UP", VK_UP},
    {L"DOWN", VK_DOWN},     {L"LEFT", VK_LEFT},    {L"RIGHT", VK_RIGHT},   {L"APPS", VK_APPS},
    {L"SHIFT", VK_SHIFT},
};

/* Parses "ctrl+shift+N"; modifiers go to `mods` as VK codes. */
static int parseKey(const wchar_t* s, WORD* vk, WORD* mods, int* modCount) {
  size_t i;
  *modCount = 0;
  for (;;) {
    const wchar_t* plus = wcschr(s, L'+');
    if (!plus || plus == s || !plus[1]) break;
    if (_wcsnicmp(s, L"ctrl+", 5) == 0) mods[(*modCount)++] = VK_CONTROL;
    else if (_wcsnicmp(s, L"shift+", 6) == 0) mods[(*modCount)++] = VK_SHIFT;
    else if (_wcsnicmp(s, L"alt+", 4) == 0) mods[(*modCount)++] = VK_MENU;
    else return 0;
    s = plus + 1;
    if (*modCount >= 3) break;
  }
  if (s[0] && !s[1]) {
    wchar_t c = towupper(s[0]);
    if ((c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9')) {
      *vk = (WORD)c;
      return 1;
    }
  }
  if ((s[0] == L'F' || s[0] == L'f') && s[1] >= L'1' && s[1] <= L'9') {
    DWORD f = number(s + 1, 0);
    if (f >= 1 && f <= 24) {
      *vk = (WORD)(VK_F1 + f - 1);
      return 1;
    }
  }
  for (i = 0; i < sizeof keyNames / sizeof keyNames[0]; ++i) {
    if (lstrcmpiW(s, keyNames[i].name) == 0) {
      *vk = keyNames[i].vk;
      return 1;
    }
  }
  if (s[0] >= L'0' && s[0] <= L'9') {
    *vk = (WORD)number(s, 0);
    return *vk != 0;
  }
  return 0;
}

static int postKey(HWND target, WORD vk) {
  UINT scan = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
  LPARAM down = 1 | (LPARAM)scan << 16;
  LPARAM up = down | (LPARAM)1 << 30 | (LPARAM)1 << 31;
  return PostMessageW(target, WM_KEYDOWN, vk, down) && PostMessageW(target, WM_KEYUP, vk, up);
}

static HWND keyTarget(HWND top, const wchar_t* target) {
  if (lstrcmpiW(target, L"main") == 0) return top;
  if (wcsncmp(target, L"list:", 5) == 0) return findList(top, target + 5);
  if (lstrcmpiW(target, L"focus") == 0) {
    GUITHREADINFO info;
    memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(top, NULL), &info) && info.hwndFocus) return info.hwndFocus;
    return top;
  }
  return NULL;
}

static int verbKeys(wchar_t** a, int n) {
  HWND top, target;
  int i;
  if (n < 3) return finish(0, "keys CLASS TARGET KEY...");
  if (!needWindow(a[0], &top)) return 0;
  target = keyTarget(top, a[1]);
  if (!target) return finish(0, "no such target");
  for (i = 2; i < n; ++i) {
    WORD vk = 0, mods[3];
    int modCount;
    if (!parseKey(a[i], &vk, mods, &modCount)) return finish(0, "unknown key");
    if (modCount) return finish(0, "posted keys carry no modifiers; use input");
    if (!postKey(target, vk)) return finish(0, "post failed");
  }
  fieldHandle("target", target);
  return finish(1, NULL);
}

static void addInput(INPUT* in, int* count, WORD vk, int up) {
  memset(&in[*count], 0, sizeof in[*count]);
  in[*count].type = INPUT_KEYBOARD;
  in[*count].ki.wVk = vk;
  in[*count].ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  ++*count;
}

static int verbInput(wchar_t** a, int n) {
  int i;
  for (i = 0; i < n; ++i) {
    INPUT in[8];
    WORD vk = 0, mods[3];
    int modCount, count = 0, m;
    if (!parseKey(a[i], &vk, mods, &modCount)) return finish(0, "unknown key");
    for (m = 0; m < modCount; ++m) addInput(in, &count, mods[m], 0);
    addInput(in, &count, vk, 0);
    addInput(in, &count, vk, 1);
    for (m = modCount - 1; m >= 0; --m) addInput(in, &count, mods[m], 1);
    if (SendInput((UINT)count, in, sizeof in[0]) != (UINT)count) return finish(0, "input refused");
  }
  return finish(1, NULL);
}

/* ---- menus and message boxes ---------------------------------------------------------- */

static int menuReady(void* ctx) {
  HWND* h = (HWND*)ctx;
  *h = findTop(L"#32768", 0, 1);
  return *h != NULL;
}

/* Reads a popup menu's items when the system lets another process read them;
   returns the number of items, -1 when they cannot be read. */
static int describeMenu(HWND menuWindow) {
  HMENU menu = (HMENU)sendTo(menuWindow, 0x01E1 /* MN_GETHMENU */, 0, 0);
  int count = menu ? GetMenuItemCount(menu) : -1, i;
  if (count < 0) return -1;
  key("items");
  puts0("[");
  for (i = 0; i < count; ++i) {
    wchar_t text[256];
    MENUITEMINFOW info;
    int saved = fieldCount;
    memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = 256;
    text[0] = 0;
    GetMenuItemInfoW(menu, (UINT)i, TRUE, &info);
    if (i) puts0(",");
    puts0("{");
    fieldCount = 0;
    fieldInt("id", (long long)info.wID);
    fieldText("text", (info.fType & MFT_SEPARATOR) ? L"" : text);
    fieldBool("separator", (info.fType & MFT_SEPARATOR) != 0);
    fieldBool("enabled", !(info.fState & MFS_DISABLED));
    fieldBool("default", (info.fState & MFS_DEFAULT) != 0);
    puts0("}");
    fieldCount = saved;
  }
  puts0("]");
  return count;
}

static int verbMenu(wchar_t** a, int n) {
  HWND m = NULL;
  if (!waitFor(menuReady, &m, NULL, n > 0 ? number(a[0], 10000) : 10000)) return finish(0, "no popup menu");
  fieldHandle("hwnd", m);
  fieldBool("readable", describeMenu(m) >= 0);
  return finish(1, NULL);
}

static int verbTrayMenu(wchar_t** a, int n) {
  HWND top, m = NULL;
  int pos, downs, i;
  if (n < 2) return finish(0, "tray-menu CLASS POS [TIMEOUT]");
  if (!needWindow(a[0], &top)) return 0;
  pos = (int)number(a[1], 0);
  watchSteps(top, &watched);
  if (!PostMessageW(top, WM_USER + 1, 1, WM_RBUTTONDOWN)) {
    unwatchSteps(&watched);
    return finish(0, "post failed");
  }
  i = waitFor(menuReady, &m, NULL, n > 2 ? number(a[2], 10000) : 10000);
  unwatchSteps(&watched);
  if (!i) return finish(0, "no tray menu");
  fieldHandle("menu", m);
  fieldBool("readable", describeMenu(m) >= 0);
  /* The first Down selects the first item; the keyboard passes over separators. */
  downs = pos + 1;
  for (i = 0; i < downs; ++i) postKey(m, VK_DOWN);
  postKey(m, VK_RETURN);
  fieldInt("downs", downs);
  return finish(1, NULL);
}

/* A message box is a dialog of its icon (a static of id 20, 1088 under
   Wine), its text (a static of id 0xFFFF) and answer buttons (ids 1 to 11)
   only; any other control makes a dialog of the program's own. */
struct BoxLook {
  int text;  /* has the text static */
  int other; /* has a control a message box does not have */
};
static BOOL CALLBACK boxLookChild(HWND h, LPARAM lp) {
  struct BoxLook* b = (struct BoxLook*)lp;
  int id = GetDlgCtrlID(h) & 0xFFFF;
  if (GetParent(h) != GetAncestor(h, GA_ROOT)) b->other = 1;
  else if (isClass(h, L"Static") && (id == 0xFFFF || id == 20 || id == 1088)) b->text |= id == 0xFFFF;
  else if (!isClass(h, L"Button") || id < IDOK || id > 11) b->other = 1;
  return !b->other;
}
static int isMessageBox(HWND h) {
  struct BoxLook b = {0, 0};
  if (!isClass(h, L"#32770")) return 0;
  EnumChildWindows(h, boxLookChild, (LPARAM)&b);
  return b.text && !b.other;
}

struct BoxWait {
  DWORD pid;
  HWND found;
};
static int boxReady(void* ctx) {
  struct BoxWait* b = (struct BoxWait*)ctx;
  struct FindTop f = {L"#32770", NULL, 0, b->pid, 1, isMessageBox, NULL};
  EnumWindows(findTopProc, (LPARAM)&f);
  b->found = f.found;
  return b->found != NULL;
}

struct BoxRead {
  int buttons;
};
static BOOL CALLBACK boxChild(HWND h, LPARAM lp) {
  wchar_t text[TEXT_MAX];
  struct BoxRead* r = (struct BoxRead*)lp;
  (void)r;
  if (isClass(h, L"Static")) {
    windowText(h, text, TEXT_MAX);
    if (text[0]) {
      if (arrayCount++) puts0(",");
      putText(text, -1);
    }
  }
  return TRUE;
}
static BOOL CALLBACK boxButton(HWND h, LPARAM lp) {
  wchar_t text[256];
  int saved;
  struct BoxRead* r = (struct BoxRead*)lp;
  if (!isClass(h, L"Button") || !IsWindowVisible(h)) return TRUE;
  windowText(h, text, 256);
  if (r->buttons++) puts0(",");
  saved = fieldCount;
  fieldCount = 0;
  puts0("{");
  fieldInt("id", GetDlgCtrlID(h));
  fieldText("text", text);
  puts0("}");
  fieldCount = saved;
  return TRUE;
}

static int answerId(const wchar_t* s) {
  static const struct {
    const wchar_t* name;
    int id;
  } names[] = {{L"ok", IDOK},       {L"cancel", IDCANCEL}, {L"yes", IDYES},      {L"no", IDNO},
               {L"abort", IDABORT}, {L"retry", IDRETRY},   {L"ignore", IDIGNORE}};
  size_t i;
  for (i = 0; i < sizeof names / sizeof names[0]; ++i)
    if (lstrcmpiW(s, names[i].name) == 0) return names[i].id;
  return (int)number(s, 0);
}

static int verbBox(wchar_t** a, int n) {
  struct BoxWait w = {0, NULL};
  struct BoxRead r = {0};
  wchar_t caption[512];
  HWND top = NULL;
  int found;
  if (n > 2) {
    top = windowOf(a[2], 0, 0);
    if (!top) return finish(0, "no window of that class");
    GetWindowThreadProcessId(top, &w.pid);
  }
  watchSteps(top, &watched);
  found = waitFor(boxReady, &w, NULL, n > 0 ? number(a[0], 10000) : 10000);
  unwatchSteps(&watched);
  if (!found) return finish(0, "no message box");
  windowText(w.found, caption, 512);
  fieldHandle("hwnd", w.found);
  fieldText("caption", caption);
  key("texts");
  puts0("[");
  arrayCount = 0;
  EnumChildWindows(w.found, boxChild, (LPARAM)&r);
  puts0("]");
  key("buttons");
  puts0("[");
  EnumChildWindows(w.found, boxButton, (LPARAM)&r);
  puts0("]");
  if (n > 1 && a[1][0]) {
    int id = answerId(a[1]);
    HWND button = GetDlgItem(w.found, id);
    if (!id || !button) return finish(0, "no such button");
    PostMessageW(w.found, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)button);
    fieldInt("pressed", id);
  }
  return finish(1, NULL);
}

/* ---- dialogs and their controls --------------------------------------------------------- */

/* Waits until everything posted to the thread of `h` so far has been handled:
   a marker posted to the thread behind it reaches the thread, or the
   process ends (a press that ended the program). Thread messages also pass
   through modal loops, so a press that opened a message box still comes
   back. */
static int handledUpTo(HWND h, DWORD timeout) {
  int ok;
  DWORD pid = 0, thread = GetWindowThreadProcessId(h, &pid);
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  watchSteps(h, &watched);
  ok = watched.mark && PostThreadMessageW(thread, WM_NULL, BREVLIN_DRIVER_MARK, 0);
  if (ok) {
    HANDLE ends[2] = {watched.mark, process};
    DWORD r = WaitForMultipleObjects(process ? 2 : 1, ends, FALSE, timeout);
    ok = r == WAIT_OBJECT_0 || r == WAIT_OBJECT_0 + 1;
  }
  unwatchSteps(&watched);
  if (process) CloseHandle(process);
  return ok;
}

static int isOwnDialog(HWND h) { return IsWindowEnabled(h) && !isMessageBox(h); }

struct DialogWait {
  DWORD pid;
  const wchar_t* title; /* NULL: any */
  HWND found;
};
static int dialogReady(void* ctx) {
  struct DialogWait* d = (struct DialogWait*)ctx;
  struct FindTop f = {L"#32770", d->title, d->title ? (int)wcslen(d->title) : 0, d->pid, 1, isOwnDialog, NULL};
  EnumWindows(findTopProc, (LPARAM)&f);
  d->found = f.found;
  return d->found != NULL;
}

/* The page shown by a property sheet (a dialog with the sheet's tab
   control), NULL for other dialogs. */
static HWND sheetPage(HWND dlg) {
  HWND tab = FindWindowExW(dlg, NULL, WC_TABCONTROLW, NULL);
  return tab ? (HWND)sendTo(dlg, PSM_GETCURRENTPAGEHWND, 0, 0) : NULL;
}

static int isCheckBox(HWND h) {
  LONG type = GetWindowLongW(h, GWL_STYLE) & BS_TYPEMASK;
  return isClass(h, L"Button") && (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
                                   type == BS_3STATE || type == BS_AUTO3STATE || type == BS_AUTORADIOBUTTON);
}

/* Entry `i` of a combo box or list box (CB_GETLBTEXT and LB_GETTEXT are
   carried across processes by the system, like WM_GETTEXT). */
static int entryText(HWND h, int combo, int i, wchar_t* buf) {
  LRESULT len = sendTo(h, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, (WPARAM)i, 0);
  buf[0] = 0;
  if (len < 0 || len >= TEXT_MAX) return 0;
  if (sendTo(h, combo ? CB_GETLBTEXT : LB_GETTEXT, (WPARAM)i, (LPARAM)buf) < 0) return 0;
  buf[len] = 0;
  return 1;
}

static int entryCount(HWND h, int combo) { return (int)sendTo(h, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0); }

static int isCombo(HWND h) { return isClass(h, WC_COMBOBOXW); }
static int isListBox(HWND h) { return isClass(h, WC_LISTBOXW); }

/* The fields of one control; with `entries`, a combo box's or list box's
   entries too. */
static void describeControl(HWND c, int entries) {
  static wchar_t text[TEXT_MAX];
  wchar_t cls[256];
  int combo = isCombo(c);
  GetClassNameW(c, cls, 256);
  windowText(c, text, TEXT_MAX);
  fieldHandle("hwnd", c);
  fieldInt("id", GetDlgCtrlID(c));
  fieldText("class", cls);
  fieldText("text", text);
  fieldBool("enabled", IsWindowEnabled(c));
  fieldBool("visible", IsWindowVisible(c));
  fieldInt("style", (long long)(DWORD)GetWindowLongW(c, GWL_STYLE));
  if (isCheckBox(c)) fieldInt("checked", sendTo(c, BM_GETCHECK, 0, 0));
  if (combo || isListBox(c)) {
    int sel = (int)sendTo(c, combo ? CB_GETCURSEL : LB_GETCURSEL, 0, 0);
    int count = entryCount(c, combo), i;
    fieldInt("selected", sel);
    if (sel < 0 || !entryText(c, combo, sel, text)) text[0] = 0;
    fieldText("selectedText", text);
    if (entries) {
      key("entries");
      puts0("[");
      for (i = 0; i < count; ++i) {
        entryText(c, combo, i, text);
        if (i) puts0(",");
        putText(text, -1);
      }
      puts0("]");
    }
  }
}

static BOOL CALLBACK describeChild(HWND h, LPARAM lp) {
  int saved = fieldCount;
  (void)lp;
  if (arrayCount++) puts0(",");
  fieldCount = 0;
  puts0("{");
  describeControl(h, 0);
  puts0("}");
  fieldCount = saved;
  return TRUE;
}

/* The dialog's own fields, the page a property sheet shows, and every
   control (the pages' controls too). */
static void describeDialog(HWND dlg) {
  HWND page = sheetPage(dlg);
  describe(dlg);
  if (page) fieldHandle("page", page);
  key("controls");
  puts0("[");
  arrayCount = 0;
  EnumChildWindows(dlg, describeChild, 0);
  puts0("]");
}

static int verbDialog(wchar_t** a, int n) {
  struct DialogWait w = {0, NULL, NULL};
  HWND top;
  int found;
  if (n < 1) return finish(0, "dialog CLASS [TITLE] [TIMEOUT]");
  if (!needWindow(a[0], &top)) return 0;
  GetWindowThreadProcessId(top, &w.pid);
  if (n > 1 && a[1][0]) w.title = a[1];
  watchSteps(top, &watched);
  found = waitFor(dialogReady, &w, NULL, n > 2 ? number(a[2], 10000) : 10000);
  unwatchSteps(&watched);
  if (!found) return finish(0, "no dialog");
  describeDialog(w.found);
  return finish(1, NULL);
}

static int dialogGone(void* ctx) {
  HWND h = *(HWND*)ctx;
  return !IsWindow(h) || !IsWindowVisible(h);
}

static int verbDialogGone(wchar_t** a, int n) {
  HWND h;
  int ok;
  if (n < 1) return finish(0, "dialog-gone DLG [TIMEOUT]");
  h = windowOf(a[0], 0, 0);
  if (!h) return finish(1, NULL);
  watchSteps(h, &watched);
  ok = waitFor(dialogGone, &h, NULL, n > 1 ? number(a[1], 10000) : 10000);
  unwatchSteps(&watched);
  return finish(ok, "the dialog is still shown");
}

struct ControlFind {
  int id;
  HWND shown;  /* the first visible control of that id */
  HWND hidden; /* the first of that id on a page not shown */
};
static BOOL CALLBACK controlProc(HWND h, LPARAM lp) {
  struct ControlFind* f = (struct ControlFind*)lp;
  if (GetDlgCtrlID(h) != f->id) return TRUE;
  if (IsWindowVisible(h)) {
    f->shown = h;
    return FALSE;
  }
  if (!f->hidden) f->hidden = h;
  return TRUE;
}

/* DLG and ID of a control verb: the dialog and its control of that id
   among all its descendants (a property sheet's pages), a visible one
   first. Answers the failure itself when there is none. */
static int needControl(wchar_t** a, HWND* dlg, HWND* c) {
  struct ControlFind f = {0, NULL, NULL};
  *dlg = windowOf(a[0], 0, 0);
  if (!*dlg) return finish(0, "no such dialog");
  f.id = (int)wcstol(a[1], NULL, 0);
  EnumChildWindows(*dlg, controlProc, (LPARAM)&f);
  *c = f.shown ? f.shown : f.hidden;
  if (!*c) return finish(0, "no control of that id");
  return 1;
}

/* A person can work a control only while it is shown and enabled. */
static int usable(HWND c) {
  if (!IsWindowVisible(c)) return finish(0, "the control is not shown");
  if (!IsWindowEnabled(c)) return finish(0, "the control is disabled");
  return 1;
}

/* Tells the control's parent what the control would tell it when worked
   by hand (the notifications that setting a state by message leaves out). */
static void notifyParent(HWND c, WORD code) {
  PostMessageW(GetParent(c), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(c), code), (LPARAM)c);
}

static int verbControlSet(wchar_t** a, int n) {
  HWND dlg, c, edit;
  static wchar_t text[TEXT_MAX];
  if (n < 3) return finish(0, "control-set DLG ID TEXT");
  if (!needControl(a, &dlg, &c) || !usable(c)) return 0;
  edit = isClass(c, WC_EDITW) ? c : isCombo(c) ? FindWindowExW(c, NULL, WC_EDITW, NULL) : NULL;
  if (!edit) return finish(0, "neither an edit nor a combo box with an edit");
  if (GetWindowLongW(edit, GWL_STYLE) & ES_READONLY) return finish(0, "the edit is read-only");
  /* As typed over a full selection: the edit itself tells its parent
     (EN_UPDATE, EN_CHANGE; a combo box turns them into CBN_EDITUPDATE and
     CBN_EDITCHANGE) and keeps its length limit. */
  sendTo(edit, EM_SETSEL, 0, (LPARAM)-1);
  if (sendTo(edit, EM_REPLACESEL, TRUE, (LPARAM)a[2]) < 0) return finish(0, "the edit did not answer");
  if (!handledUpTo(dlg, 20000)) return finish(0, "the dialog's thread did not get to the marker");
  windowText(edit, text, TEXT_MAX);
  fieldText("text", text);
  return finish(1, NULL);
}

static int verbControlCheck(wchar_t** a, int n) {
  HWND dlg, c;
  int want, clicks;
  LRESULT state;
  if (n < 3 || (lstrcmpiW(a[2], L"on") && lstrcmpiW(a[2], L"off"))) return finish(0, "control-check DLG ID on|off");
  if (!needControl(a, &dlg, &c) || !usable(c)) return 0;
  if (!isCheckBox(c)) return finish(0, "not a check box");
  want = !lstrcmpiW(a[2], L"on") ? BST_CHECKED : BST_UNCHECKED;
  /* Clicked as a person would until it shows the state (a three-state box
     may need two clicks); the box and the dialog see a real click. */
  for (clicks = 0; (state = sendTo(c, BM_GETCHECK, 0, 0)) != want && clicks < 3; ++clicks) {
    PostMessageW(c, BM_CLICK, 0, 0);
    if (!handledUpTo(dlg, 20000)) return finish(0, "the dialog's thread did not get to the marker");
    if (!IsWindow(c)) return finish(0, "the click closed the dialog");
  }
  fieldInt("clicks", clicks);
  fieldInt("checked", state);
  return finish(state == want, "the box does not take that state");
}

static int verbControlChoose(wchar_t** a, int n) {
  HWND dlg, c;
  static wchar_t text[TEXT_MAX];
  int combo, count, i, index = -1;
  if (n < 3) return finish(0, "control-choose DLG ID TEXT|#N");
  if (!needControl(a, &dlg, &c) || !usable(c)) return 0;
  combo = isCombo(c);
  if (!combo && !isListBox(c)) return finish(0, "neither a combo box nor a list box");
  count = entryCount(c, combo);
  if (a[2][0] == L'#' && a[2][1]) {
    index = (int)number(a[2] + 1, (DWORD)-1);
    if (index >= count) index = -1;
  } else {
    for (i = 0; i < count && index < 0; ++i)
      if (entryText(c, combo, i, text) && !wcscmp(text, a[2])) index = i;
  }
  if (index < 0) return finish(0, "no such entry");
  if (combo) {
    sendTo(c, CB_SETCURSEL, (WPARAM)index, 0);
    notifyParent(c, CBN_SELCHANGE);
  } else {
    if (GetWindowLongW(c, GWL_STYLE) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) {
      sendTo(c, LB_SETSEL, FALSE, (LPARAM)-1);
      sendTo(c, LB_SETSEL, TRUE, (LPARAM)index);
    } else {
      sendTo(c, LB_SETCURSEL, (WPARAM)index, 0);
    }
    notifyParent(c, LBN_SELCHANGE);
  }
  if (!handledUpTo(dlg, 20000)) return finish(0, "the dialog's thread did not get to the marker");
  fieldInt("selected", index);
  entryText(c, combo, index, text);
  fieldText("selectedText", text);
  return finish(1, NULL);
}

static int verbControlPress(wchar_t** a, int n) {
  HWND dlg, c;
  if (n < 2) return finish(0, "control-press DLG ID");
  if (!needControl(a, &dlg, &c) || !usable(c)) return 0;
  if (isClass(c, L"Button")) {
    PostMessageW(c, BM_CLICK, 0, 0);
  } else {
    /* Any other control (a link, say): a click in its middle. */
    RECT rc;
    LPARAM at;
    GetClientRect(c, &rc);
    at = MAKELPARAM(rc.right / 2, rc.bottom / 2);
    PostMessageW(c, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(c, WM_LBUTTONUP, 0, at);
  }
  /* What the press opens (a message box, another dialog) is not waited for. */
  if (!handledUpTo(dlg, 20000)) return finish(0, "the dialog's thread did not get to the marker");
  fieldBool("closed", !IsWindow(dlg) || !IsWindowVisible(dlg));
  return finish(1, NULL);
}

static HWND focusOf(HWND h) {
  GUITHREADINFO info;
  memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(GetWindowThreadProcessId(h, NULL), &info) ? info.hwndFocus : NULL;
}

static int verbControlFocus(wchar_t** a, int n) {
  HWND dlg, c, focus;
  if (n < 2) return finish(0, "control-focus DLG ID");
  if (!needControl(a, &dlg, &c) || !usable(c)) return 0;
  /* The dialog moves the focus itself, as the Tab key would: the control
     that had it hears that it lost it (EN_KILLFOCUS and the like). */
  PostMessageW(GetAncestor(c, GA_ROOT), WM_NEXTDLGCTL, (WPARAM)c, TRUE);
  if (!handledUpTo(dlg, 20000)) return finish(0, "the dialog's thread did not get to the marker");
  focus = focusOf(dlg);
  fieldBool("focused", focus == c || (focus && GetParent(focus) == c));
  return finish(focus == c || (focus && GetParent(focus) == c), "the focus did not move");
}

static int verbControlRead(wchar_t** a, int n) {
  HWND dlg, c, focus;
  if (n < 2) return finish(0, "control-read DLG ID");
  if (!needControl(a, &dlg, &c)) return 0;
  describeControl(c, 1);
  focus = focusOf(dlg);
  fieldBool("focused", focus == c || (focus && GetParent(focus) == c));
  return finish(1, NULL);
}

static int verbSheetPage(wchar_t** a, int n) {
  HWND dlg, tab, page;
  int want, now;
  if (n < 2) return finish(0, "sheet-page DLG N");
  dlg = windowOf(a[0], 0, 0);
  if (!dlg) return finish(0, "no such dialog");
  tab = FindWindowExW(dlg, NULL, WC_TABCONTROLW, NULL);
  if (!tab) return finish(0, "not a property sheet");
  want = (int)number(a[1], 0);
  /* Posted: a page that refuses to be left may say why in a message box. */
  PostMessageW(dlg, PSM_SETCURSEL, (WPARAM)want, 0);
  if (!handledUpTo(dlg, 20000)) return finish(0, "the sheet's thread did not get to the marker");
  now = (int)sendTo(tab, TCM_GETCURSEL, 0, 0);
  page = sheetPage(dlg);
  fieldInt("index", now);
  if (page) fieldHandle("page", page);
  key("controls");
  puts0("[");
  arrayCount = 0;
  if (page) EnumChildWindows(page, describeChild, 0);
  puts0("]");
  return finish(now == want, "the sheet stayed on its page");
}

/* ---- processes ------------------------------------------------------------------------ */

static DWORD findProcess(const wchar_t* name) {
  PROCESSENTRY32W e;
  DWORD pid = 0;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return 0;
  e.dwSize = sizeof e;
  for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e)) {
    if (lstrcmpiW(e.szExeFile, name) == 0 && e.th32ProcessID != GetCurrentProcessId()) {
      pid = e.th32ProcessID;
      break;
    }
  }
  CloseHandle(snap);
  return pid;
}

static int never(void* ctx) {
  (void)ctx;
  return 0;
}

static int verbWaitProcess(wchar_t** a, int n) {
  DWORD timeout = n > 1 ? number(a[1], 60000) : 60000, start = GetTickCount(), pid;
  int waited = 0;
  if (n < 1) return finish(0, "wait-process NAME [TIMEOUT]");
  while ((pid = findProcess(a[0])) != 0) {
    HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, pid);
    DWORD elapsed = GetTickCount() - start;
    if (!p) break;
    if (elapsed >= timeout) {
      CloseHandle(p);
      return finish(0, "still running");
    }
    waitFor(never, NULL, p, timeout - elapsed);
    if (WaitForSingleObject(p, 0) != WAIT_OBJECT_0) {
      CloseHandle(p);
      return finish(0, "still running");
    }
    CloseHandle(p);
    ++waited;
  }
  fieldInt("waited", waited);
  return finish(1, NULL);
}

/* ---- the verbs ---------------------------------------------------------------------- */

/* ---- clipboard and dropped files ------------------------------------------ */

static int verbClip(wchar_t** a, int n) {
  size_t bytes;
  HGLOBAL data;
  wchar_t* text;
  int ok;
  if (n < 1) return finish(0, "clip TEXT");
  bytes = (wcslen(a[0]) + 1) * sizeof(wchar_t);
  data = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!data || !(text = (wchar_t*)GlobalLock(data))) return finish(0, "no memory");
  memcpy(text, a[0], bytes);
  GlobalUnlock(data);
  if (!OpenClipboard(NULL)) {
    GlobalFree(data);
    return finish(0, "the clipboard is in use");
  }
  EmptyClipboard();
  ok = SetClipboardData(CF_UNICODETEXT, data) != NULL;
  CloseClipboard();
  if (!ok) GlobalFree(data);
  return finish(ok, "SetClipboardData failed");
}

static int verbDrop(wchar_t** a, int n) {
  HWND h;
  HANDLE map, dropped;
  wchar_t* view;
  wchar_t name[64];
  size_t at = 0;
  int i, ok;
  DWORD thread;
  if (n < 2) return finish(0, "drop CLASS PATH...");
  if (!needWindow(a[0], &h)) return 0;
  map = CreateFileMappingW(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, BREVLIN_DRIVER_DROP_MAX,
                           BREVLIN_DRIVER_DROP_DATA);
  view = map ? (wchar_t*)MapViewOfFile(map, FILE_MAP_WRITE, 0, 0, 0) : NULL;
  if (!view) {
    if (map) CloseHandle(map);
    return finish(0, "no shared memory");
  }
  for (i = 1; i < n; ++i) {
    size_t len = wcslen(a[i]) + 1;
    if ((at + len + 1) * sizeof(wchar_t) > BREVLIN_DRIVER_DROP_MAX) break;
    memcpy(view + at, a[i], len * sizeof(wchar_t));
    at += len;
  }
  view[at] = 0;
  thread = GetWindowThreadProcessId(h, NULL);
  swprintf(name, 64, L"BrevlinDriverDropped-%lu", thread);
  dropped = CreateEventW(NULL, FALSE, FALSE, name);
  watchSteps(h, &watched);
  ok = watched.hook && PostMessageW(h, RegisterWindowMessageW(BREVLIN_DRIVER_DROP_MESSAGE), 0, 0) &&
       WaitForSingleObject(dropped, 10000) == WAIT_OBJECT_0;
  unwatchSteps(&watched);
  CloseHandle(dropped);
  UnmapViewOfFile(view);
  CloseHandle(map);
  fieldInt("files", n - 1);
  return finish(ok, "the drop did not reach the window's thread");
}

static int isForeground(void* ctx) { return GetForegroundWindow() == *(HWND*)ctx; }

static int run(wchar_t** a, int n) {
  const wchar_t* verb = a[0];
  HWND h;
  ++a;
  --n;
  begin(verb);
  if (!wcscmp(verb, L"find")) {
    if (n < 1) return finish(0, "find CLASS");
    if (!needWindow(a[0], &h)) return 0;
    describe(h);
    return finish(1, NULL);
  }
  if (!wcscmp(verb, L"wait") || !wcscmp(verb, L"gone")) {
    struct ClassWait w;
    int present = !wcscmp(verb, L"wait");
    if (n < 1) return finish(0, "wait|gone CLASS [TIMEOUT]");
    w.cls = a[0];
    w.present = present;
    if (!present) {
      /* Watch the window that is to go: its thread's steps and its process's end. */
      DWORD pid = 0;
      HANDLE p;
      h = windowOf(a[0], 0, 0);
      GetWindowThreadProcessId(h, &pid);
      p = h ? OpenProcess(SYNCHRONIZE, FALSE, pid) : NULL;
      watchSteps(h, &watched);
      present = waitFor(classReady, &w, p, n > 1 ? number(a[1], 10000) : 10000);
      unwatchSteps(&watched);
      if (p) CloseHandle(p);
      return finish(present, "timed out");
    }
    if (!waitFor(classReady, &w, NULL, n > 1 ? number(a[1], 10000) : 10000)) return finish(0, "timed out");
    if (present) describe(windowOf(a[0], 0, 1));
    return finish(1, NULL);
  }
  if (!wcscmp(verb, L"windows")) {
    key("windows");
    puts0("[");
    arrayCount = 0;
    EnumWindows(listTopProc, 0);
    puts0("]");
    return finish(1, NULL);
  }
  if (!wcscmp(verb, L"list")) return verbList(a, n);
  if (!wcscmp(verb, L"select")) return verbSelect(a, n);
  if (!wcscmp(verb, L"tabs")) return verbTabs(a, n);
  if (!wcscmp(verb, L"wait-tabs")) return verbWaitTabs(a, n);
  if (!wcscmp(verb, L"wait-list")) return verbWaitList(a, n);
  if (!wcscmp(verb, L"wait-text")) return verbWaitText(a, n);
  if (!wcscmp(verb, L"command") || !wcscmp(verb, L"send-command")) {
    WPARAM id;
    if (n < 2) return finish(0, "command CLASS ID");
    if (!needWindow(a[0], &h)) return 0;
    id = (WPARAM)number(a[1], 0);
    if (!wcscmp(verb, L"command")) return finish(PostMessageW(h, WM_COMMAND, id, 0), "post failed");
    {
      DWORD_PTR result = 0;
      return finish(SendMessageTimeoutW(h, WM_COMMAND, id, 0, SMTO_ABORTIFHUNG, n > 2 ? number(a[2], 10000) : 10000,
                                        &result) != 0,
                    "not handled in time");
    }
  }
  if (!wcscmp(verb, L"copydata")) {
    COPYDATASTRUCT cd;
    DWORD_PTR result = 0;
    if (n < 2) return finish(0, "copydata CLASS TEXT [TIMEOUT]");
    if (!needWindow(a[0], &h)) return 0;
    cd.dwData = 0xCCAA;
    cd.cbData = a[1][0] ? (DWORD)((wcslen(a[1]) + 1) * sizeof(wchar_t)) : 0;
    cd.lpData = a[1][0] ? a[1] : NULL;
    if (!SendMessageTimeoutW(h, WM_COPYDATA, 0, (LPARAM)&cd, SMTO_ABORTIFHUNG, n > 2 ? number(a[2], 10000) : 10000,
                             &result)) {
      return finish(0, "not handled in time");
    }
    fieldInt("bytes", cd.cbData);
    fieldInt("result", (long long)result);
    return finish(1, NULL);
  }
  if (!wcscmp(verb, L"settle")) {
    int ok;
    if (n < 1) return finish(0, "settle CLASS [TIMEOUT]");
    if (!needWindow(a[0], &h)) return 0;
    watchSteps(h, &watched);
    if (!watched.mark) {
      unwatchSteps(&watched);
      return finish(0, "cannot watch the window's thread (step_hook.dll beside the driver?)");
    }
    PostMessageW(h, WM_NULL, BREVLIN_DRIVER_MARK, 0);
    ok = WaitForSingleObject(watched.mark, n > 1 ? number(a[1], 10000) : 10000) == WAIT_OBJECT_0;
    unwatchSteps(&watched);
    /* Painting waits behind posted messages: have it done now (a sent WM_PAINT). */
    if (ok) RedrawWindow(h, NULL, NULL, RDW_UPDATENOW | RDW_ALLCHILDREN);
    return finish(ok, "the window did not get to the marker in time");
  }
  if (!wcscmp(verb, L"clip")) return verbClip(a, n);
  if (!wcscmp(verb, L"drop")) return verbDrop(a, n);
  if (!wcscmp(verb, L"cursor")) {
    if (n < 2) return finish(0, "cursor X Y");
    return finish(SetCursorPos((int)wcstol(a[0], NULL, 10), (int)wcstol(a[1], NULL, 10)), "SetCursorPos failed");
  }
  if (!wcscmp(verb, L"click")) {
    RECT rc;
    LPARAM at;
    if (n < 1) return finish(0, "click CLASS");
    if (!needWindow(a[0], &h)) return 0;
    GetClientRect(h, &rc);
    at = MAKELPARAM(rc.right / 2, rc.bottom / 2);
    return finish(PostMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, at) && PostMessageW(h, WM_LBUTTONUP, 0, at),
                  "post failed");
  }
  if (!wcscmp(verb, L"keys")) return verbKeys(a, n);
  if (!wcscmp(verb, L"input")) return verbInput(a, n);
  if (!wcscmp(verb, L"activate")) {
    int ok;
    if (n < 1) return finish(0, "activate CLASS [TIMEOUT]");
    if (!needWindow(a[0], &h)) return 0;
    if (IsIconic(h)) ShowWindow(h, SW_RESTORE);
    /* Another process's window comes to the front when its thread has
       taken the activation. */
    watchSteps(h, &watched);
    SetForegroundWindow(h);
    ok = waitFor(isForeground, &h, NULL, n > 1 ? number(a[1], 5000) : 5000);
    unwatchSteps(&watched);
    return finish(ok, "not in the foreground");
  }
  if (!wcscmp(verb, L"tray")) {
    LPARAM ev;
    static const struct {
      const wchar_t* name;
      UINT msg;
    } events[] = {{L"rdown", WM_RBUTTONDOWN}, {L"rup", WM_RBUTTONUP}, {L"ldown", WM_LBUTTONDOWN},
                  {L"lup", WM_LBUTTONUP}, {L"ldblclk", WM_LBUTTONDBLCLK}};
    size_t i;
    if (n < 2) return finish(0, "tray CLASS EVENT [MSG] [ID]");
    if (!needWindow(a[0], &h)) return 0;
    ev = (LPARAM)number(a[1], 0);
    for (i = 0; i < sizeof events / sizeof events[0]; ++i)
      if (!lstrcmpiW(a[1], events[i].name)) ev = events[i].msg;
    if (!ev) return finish(0, "unknown tray event");
    return finish(PostMessageW(h, n > 2 ? number(a[2], WM_USER + 1) : WM_USER + 1, n > 3 ? number(a[3], 1) : 1, ev),
                  "post failed");
  }
  if (!wcscmp(verb, L"tray-menu")) return verbTrayMenu(a, n);
  if (!wcscmp(verb, L"menu")) return verbMenu(a, n);
  if (!wcscmp(verb, L"box")) return verbBox(a, n);
  if (!wcscmp(verb, L"dialog")) return verbDialog(a, n);
  if (!wcscmp(verb, L"dialog-gone")) return verbDialogGone(a, n);
  if (!wcscmp(verb, L"control-set")) return verbControlSet(a, n);
  if (!wcscmp(verb, L"control-check")) return verbControlCheck(a, n);
  if (!wcscmp(verb, L"control-choose")) return verbControlChoose(a, n);
  if (!wcscmp(verb, L"control-press")) return verbControlPress(a, n);
  if (!wcscmp(verb, L"control-focus")) return verbControlFocus(a, n);
  if (!wcscmp(verb, L"control-read")) return verbControlRead(a, n);
  if (!wcscmp(verb, L"sheet-page")) return verbSheetPage(a, n);
  if (!wcscmp(verb, L"wait-process")) return verbWaitProcess(a, n);
  if (!wcscmp(verb, L"processes")) {
    PROCESSENTRY32W e;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return finish(0, "no process list");
    e.dwSize = sizeof e;
    key("processes");
    puts0("[");
    arrayCount = 0;
    for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e)) {
      int saved = fieldCount;
      if (arrayCount++) puts0(",");
      fieldCount = 0;
      puts0("{");
      fieldText("name", e.szExeFile);
      fieldInt("pid", e.th32ProcessID);
      puts0("}");
      fieldCount = saved;
    }
    puts0("]");
    CloseHandle(snap);
    return finish(1, NULL);
  }
  return finish(0, "unknown verb");
}

/* Splits one command line: blanks separate, double quotes group, \" and \\
   inside quotes stand for themselves, \n, \r and \t for a line feed, a
   carriage return and a tab. Works in place. */
static int split(wchar_t* s, wchar_t** args) {
  int n = 0;
  while (*s && n < MAX_ARGS) {
    wchar_t* w;
    while (*s == L' ' || *s == L'\t' || *s == L'\r' || *s == L'\n') ++s;
    if (!*s) break;
    args[n++] = w = s;
    if (*s == L'"') {
      ++s;
      while (*s && *s != L'"') {
        if (*s == L'\\' && (s[1] == L'n' || s[1] == L'r' || s[1] == L't')) {
          *w++ = s[1] == L'n' ? L'\n' : s[1] == L'r' ? L'\r' : L'\t';
          s += 2;
          continue;
        }
        if (*s == L'\\' && (s[1] == L'"' || s[1] == L'\\')) ++s;
        *w++ = *s++;
      }
      if (*s) ++s;
    } else {
      while (*s && *s != L' ' && *s != L'\t' && *s != L'\r' && *s != L'\n') *w++ = *s++;
      if (*s) ++s;
    }
    *w = 0;
  }
  return n;
}

static int serve(void) {
  static char line[65536];
  static wchar_t wide[65536];
  while (fgets(line, sizeof line, stdin)) {
    wchar_t* args[MAX_ARGS];
    int n;
    if (!MultiByteToWideChar(CP_UTF8, 0, line, -1, wide, 65536)) continue;
    n = split(wide, args);
    if (n == 0) continue;
    if (!wcscmp(args[0], L"quit")) break;
    run(args, n);
  }
  return 0;
}

int main(void) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 2) {
    fprintf(stderr, "usage: driver.exe VERB ARGS... | driver.exe serve\n");
    return 2;
  }
  if (!wcscmp(argv[1], L"serve")) return serve();
  return run(argv + 1, argc - 1) ? 0 : 1;
}
