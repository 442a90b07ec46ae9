/* Watches for the updater's failure message box: a window captioned
   "Brevlin client autoupdate" with a static text that begins with "Update
   failed". Writes that text to the file named by the first argument, waits
   a moment (for a screenshot), then presses OK. Gives up after a minute. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

static char text[512];

static BOOL CALLBACK child(HWND h, LPARAM lp) {
  char cls[64];
  char t[512];
  (void)lp;
  GetClassNameA(h, cls, sizeof cls);
  if (lstrcmpiA(cls, "Static") != 0) return TRUE;
  GetWindowTextA(h, t, sizeof t);
  if (strncmp(t, "Update failed", 13) != 0) return TRUE;
  lstrcpynA(text, t, sizeof text);
  return FALSE;
}

static BOOL CALLBACK top(HWND h, LPARAM lp) {
  char title[256];
  GetWindowTextA(h, title, sizeof title);
  if (strcmp(title, "Brevlin client autoupdate") != 0 || !IsWindowVisible(h)) return TRUE;
  text[0] = 0;
  EnumChildWindows(h, child, 0);
  if (!text[0]) return TRUE;
  *(HWND*)lp = h;
  return FALSE;
}

int main(int argc, char** argv) {
  int i;
  char tmp[MAX_PATH];
  if (argc < 2) return 2;
  for (i = 0; i < 600; ++i) {
    HWND box = NULL;
    EnumWindows(top, (LPARAM)&box);
    if (box) {
      FILE* f;
      snprintf(tmp, sizeof tmp, "%s.tmp", argv[1]);
      f = fopen(tmp, "w");
      if (f) {
        fprintf(f, "%s\n", text);
        fclose(f);
        MoveFileExA(tmp, argv[1], MOVEFILE_REPLACE_EXISTING);
      }
      Sleep(argc > 2 ? atoi(argv[2]) : 0);
      PostMessageA(box, WM_COMMAND, IDOK, 0);
      return 0;
    }
    Sleep(100);
  }
  return 1;
}
