/* Stands in for a program the updater starts (the client, rundll32.exe):
   appends its label and its command-line arguments to the file named by
   BREVLIN_STARTED_LOG, else to started.txt in its own folder, so the test
   sees which program was started and how. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

#ifndef LABEL
#define LABEL "program"
#endif

static int logPath(char* path) {
  DWORD n = GetEnvironmentVariableA("BREVLIN_STARTED_LOG", path, MAX_PATH);
  char* slash;
  if (n > 0 && n < MAX_PATH) return 1;
  n = GetModuleFileNameA(NULL, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 0;
  slash = strrchr(path, '\\');
  if (!slash || (size_t)(slash - path) + 12 >= MAX_PATH) return 0;
  strcpy(slash + 1, "started.txt");
  return 1;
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
