/* Loaded by the system into the processes the test driver watches (a
   WH_GETMESSAGE hook). Each time a thread takes its next message from its
   queue, that is after it has finished with the previous one, the hook
   signals the driver's events:

     BrevlinDriverStep-TID  this thread took a step (the driver watches one thread)
     BrevlinDriverStep-any  some thread took a step (the driver waits for a
                            window that does not exist yet)
     BrevlinDriverMark-TID  the message is the driver's marker (WM_NULL with
                            wParam BREVLIN_DRIVER_MARK): everything posted to
                            the thread before it has been handled

   Events the driver has not made are not there to signal. In the driver's
   own process the hook stays quiet, or the driver would wake itself. */
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <stdio.h>
#include <string.h>

#include "step_hook.h"

static BOOL quiet;

__declspec(dllexport) void brevlinStepHookQuiet(void) { quiet = TRUE; }

static void signal(const wchar_t* kind, DWORD thread) {
  wchar_t name[64];
  HANDLE h;
  if (thread) {
    swprintf(name, 64, L"BrevlinDriver%ls-%lu", kind, thread);
  } else {
    swprintf(name, 64, L"BrevlinDriver%ls-any", kind);
  }
  h = OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
  if (h) {
    SetEvent(h);
    CloseHandle(h);
  }
}

/* Makes the drop record of the paths the driver left and posts WM_DROPFILES
   to the window, as the shell does when files are dropped on it. */
static void dropFiles(HWND target) {
  HANDLE map = OpenFileMappingW(FILE_MAP_READ, FALSE, BREVLIN_DRIVER_DROP_DATA);
  const wchar_t* paths = map ? (const wchar_t*)MapViewOfFile(map, FILE_MAP_READ, 0, 0, 0) : NULL;
  if (paths) {
    size_t units = 0;
    while (units + 1 < BREVLIN_DRIVER_DROP_MAX / sizeof(wchar_t) && (paths[units] || paths[units + 1])) ++units;
    units += 2;
    HGLOBAL drop = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + units * sizeof(wchar_t));
    DROPFILES* record = drop ? (DROPFILES*)GlobalLock(drop) : NULL;
    if (record) {
      record->pFiles = sizeof(DROPFILES);
      record->fWide = TRUE;
      memcpy(record + 1, paths, units * sizeof(wchar_t));
      GlobalUnlock(drop);
      if (!PostMessageW(target, WM_DROPFILES, (WPARAM)drop, 0)) GlobalFree(drop);
    }
    UnmapViewOfFile(paths);
  }
  if (map) CloseHandle(map);
  signal(L"Dropped", GetCurrentThreadId());
}

__declspec(dllexport) LRESULT CALLBACK brevlinStepHook(int code, WPARAM wp, LPARAM lp) {
  MSG* msg = (MSG*)lp;
  static UINT dropMessage;
  if (!dropMessage) dropMessage = RegisterWindowMessageW(BREVLIN_DRIVER_DROP_MESSAGE);
  if (code == HC_ACTION && !quiet && wp == PM_REMOVE && dropMessage && msg->message == dropMessage) {
    dropFiles(msg->hwnd);
    msg->message = WM_NULL;
  }
  if (code == HC_ACTION && !quiet) {
    DWORD thread = GetCurrentThreadId();
    if (wp == PM_REMOVE && msg->message == WM_NULL && msg->wParam == BREVLIN_DRIVER_MARK) signal(L"Mark", thread);
    signal(L"Step", thread);
    signal(L"Step", 0);
  }
  return CallNextHookEx(NULL, code, wp, lp);
}

BOOL WINAPI DllMain(HINSTANCE inst, DWORD reason, LPVOID reserved) {
  (void)inst, (void)reason, (void)reserved;
  return TRUE;
}
