/* Loaded by the system into the process under test while the test driver
   watches one of its threads (a WH_GETMESSAGE hook). Each time the thread
   takes its next message from its queue, that is after it has finished with
   the previous one, the hook signals the event "BrevlinDriverStep-TID", so a
   waiting driver looks again at once. When the message is the driver's own
   marker (WM_NULL with wParam BREVLIN_DRIVER_MARK), everything posted before
   the marker has been handled, and the hook signals "BrevlinDriverMark-TID". */
#include <windows.h>
#include <stdio.h>

#include "step_hook.h"

static HANDLE openEvent(const wchar_t* kind) {
  wchar_t name[64];
  swprintf(name, 64, L"BrevlinDriver%ls-%lu", kind, GetCurrentThreadId());
  return OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
}

__declspec(dllexport) LRESULT CALLBACK brevlinStepHook(int code, WPARAM wp, LPARAM lp) {
  /* One thread is watched at a time; its events stay open while the library is loaded. */
  static HANDLE step, mark;
  const MSG* msg = (const MSG*)lp;
  if (code == HC_ACTION) {
    if (!step) step = openEvent(L"Step");
    if (!mark) mark = openEvent(L"Mark");
    if (wp == PM_REMOVE && msg->message == WM_NULL && msg->wParam == BREVLIN_DRIVER_MARK && mark) SetEvent(mark);
    if (step) SetEvent(step);
  }
  return CallNextHookEx(NULL, code, wp, lp);
}

BOOL WINAPI DllMain(HINSTANCE inst, DWORD reason, LPVOID reserved) {
  (void)inst, (void)reason, (void)reserved;
  return TRUE;
}
