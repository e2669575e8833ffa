/* A harmless stand-in for a system program the server starts (shutdown.exe,
   rundll32.exe): it appends its own command line, as UTF-8, to the file named
   by KESTROVA_STAND_IN_LOG and exits with the number written in the file
   named by KESTROVA_STAND_IN_STATUS, or 0 when that file does not exist.
   It also says so on its standard output, which should be its starter's. */

#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

int main(void) {
  wchar_t log_path[MAX_PATH];
  if (!GetEnvironmentVariableW(L"KESTROVA_STAND_IN_LOG", log_path, MAX_PATH)) return 100;
  const wchar_t* line = GetCommandLineW();
  char utf8[4096];
  const int n = WideCharToMultiByte(CP_UTF8, 0, line, -1, utf8, sizeof utf8, NULL, NULL);
  if (n <= 0) return 101;
  FILE* f = _wfopen(log_path, L"ab");
  if (!f) return 102;
  fprintf(f, "%s\n", utf8);
  fclose(f);
  printf("stand-in ran: %s\n", utf8);
  fflush(stdout);
  wchar_t status_path[MAX_PATH];
  if (!GetEnvironmentVariableW(L"KESTROVA_STAND_IN_STATUS", status_path, MAX_PATH)) return 0;
  FILE* s = _wfopen(status_path, L"rb");
  if (!s) return 0;
  int status = 0;
  if (fscanf(s, "%d", &status) != 1) status = 103;
  fclose(s);
  return status;
}
