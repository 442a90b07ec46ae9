#include "ui/dialogs/folder_browser.h"

#include <objbase.h>
#include <shlobj.h>

#include "platform/test_seams.h"
#include "platform/win32/wide.h"
#include "ui/dialog_logic.h"
#include "ui/ui_text.h"

namespace brevlin::ui {

namespace {

using platform::win32::fromWide;
using platform::win32::wide;

constexpr UINT_PTR kReselectTimer = 1;
constexpr UINT kReselectDelayMs = 500;

// What the open browser selects; the browser is modal, so one per thread.
thread_local const std::u16string* gSelect = nullptr;

// The browser finds "C:\Downloads" more surely than "C:\Downloads\"; a
// drive's root keeps its backslash.
std::u16string selectable(std::u16string folder) {
  while (folder.size() > 3 && folder.back() == u'\\') folder.pop_back();
  return folder;
}

void select(HWND browser) {
  if (gSelect && !gSelect->empty())
    SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(wide(*gSelect)));
}

// The tree fills itself after the browser opens and may scroll the first
// selection away; so the folder is selected once more a moment later.
void CALLBACK reselect(HWND browser, UINT, UINT_PTR id, DWORD) {
  KillTimer(browser, id);
  select(browser);
  SetForegroundWindow(browser);
  SetFocus(browser);
}

int CALLBACK browserEvent(HWND browser, UINT msg, LPARAM, LPARAM) {
  if (msg == BFFM_INITIALIZED) {
    select(browser);
    SetTimer(browser, kReselectTimer, kReselectDelayMs, &reselect);
  }
  // A name typed into the edit box that is no folder keeps the browser open.
  if (msg == BFFM_VALIDATEFAILEDW) return 1;
  return 0;
}

// The system's browser; false when cancelled or the choice has no path.
bool runBrowser(HWND owner, const std::u16string& current, std::u16string& path) {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const std::wstring title = text(105);
  const std::u16string start = selectable(current);
  const std::u16string* outer = gSelect;
  gSelect = &start;

  BROWSEINFOW info{};
  info.hwndOwner = owner;
  info.lpszTitle = title.c_str();
  info.ulFlags = BIF_NEWDIALOGSTYLE | BIF_EDITBOX | BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN;
  info.lpfn = &browserEvent;
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
  gSelect = outer;

  bool picked = false;
  if (chosen) {
    wchar_t buffer[MAX_PATH] = L"";
    picked = SHGetPathFromIDListW(chosen, buffer) && buffer[0];
    if (picked) path = fromWide(buffer);
    CoTaskMemFree(chosen);
  }
  // Only a successful start is undone (a thread already in another model
  // keeps it).
  if (SUCCEEDED(com)) CoUninitialize();
  return picked;
}

}  // namespace

bool browseForFolder(HWND owner, const std::u16string& current, std::u16string& chosen) {
  std::u16string path;
  if (!platform::seamAnswer(u"folder-browser", path) && !runBrowser(owner, current, path)) return false;
  if (path.empty()) return false;  // a test's cancel
  std::u16string folder;
  if (!acceptFolderShown(owner, path, folder)) return false;
  chosen = folder;
  return true;
}

bool acceptFolderShown(HWND owner, const std::u16string& typed, std::u16string& folder) {
  switch (acceptFolder(typed, folder)) {
    case FolderVerdict::kAccepted: return true;
    case FolderVerdict::kZip: messageBox(owner, 106, MB_OK | MB_ICONERROR); return false;
    case FolderVerdict::kNotAbsolute: messageBox(owner, 213, MB_OK | MB_ICONERROR); return false;
  }
  return false;
}

}  // namespace brevlin::ui
