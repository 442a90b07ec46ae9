/* Stands in for a program the updater starts (the client, rundll32.exe):
   writes its label and its command-line arguments to started-LABEL.txt in
   the folder named by BREVLIN_STARTED_DIR (else in its own folder), so the
   test sees which program was started and how. One file per program, so
   programs started together do not write over each other. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

#ifndef LABEL
#define LABEL "program"
#endif

static int logPath(char* path) {
  char folder[MAX_PATH];
  DWORD n = GetEnvironmentVariableA("BREVLIN_STARTED_DIR", folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) {
    char* slash;
    n = GetModuleFileNameA(NULL, folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 0;
    slash = strrchr(folder, '\\');
    if (!slash) return 0;
    *slash = 0;
  }
  return snprintf(path, MAX_PATH, "%s\\started-%s.txt", folder, LABEL) < MAX_PATH;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR args, int show) {
  char path[MAX_PATH];
  FILE* f;
  (void)instance;
  (void)previous;
  (void)show;
  if (!logPath(path)) return 2;
  f = fopen(path, "a");
  if (!f) return 3;
  fprintf(f, "%s%s%s\n", LABEL, args && *args ? " " : "", args ? args : "");
  fclose(f);
  return 0;
}
