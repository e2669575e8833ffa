/* A second program on the Windows clipboard for the tests: it puts content
   on the clipboard the way other applications do and reads back what the
   server put there. Texts travel as hex-encoded UTF-8 on the command line and
   on standard output, so no code page gets in the way.

   clipboard_tool get-text            -> hex of the Unicode text, or "none"
   clipboard_tool get-png             -> hex of the "PNG" format, or "none"; then "dib" or "no-dib"
   clipboard_tool set-text HEX [HEX]  -> sets each text in turn, as fast as it can
   clipboard_tool set-concealed HEX   -> text plus the "do not monitor" marker format
   clipboard_tool set-dib W H         -> a 24-bit bitmap, left half red, right half blue */

#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void open_clipboard(void) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (OpenClipboard(NULL)) return;
    Sleep(10);
  }
  fprintf(stderr, "OpenClipboard failed: %lu\n", GetLastError());
  exit(2);
}

static BOOL put(UINT format, const void* data, size_t size) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  memcpy(GlobalLock(memory), data, size);
  GlobalUnlock(memory);
  if (SetClipboardData(format, memory)) return TRUE;
  fprintf(stderr, "SetClipboardData failed: %lu\n", GetLastError());
  GlobalFree(memory);
  return FALSE;
}

/* Replaces the clipboard content with one or two formats. Wine's own
   clipboard manager may touch the clipboard at the same moment, so a failed
   attempt is retried a few times before the tool gives up. */
static void replace(UINT format, const void* data, size_t size, UINT extra, const void* extra_data, size_t extra_size) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    open_clipboard();
    BOOL ok = EmptyClipboard() && put(format, data, size) && (!extra || put(extra, extra_data, extra_size));
    CloseClipboard();
    if (ok) return;
    Sleep(50);
  }
  exit(2);
}

static int hex_value(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

static void print_hex(const unsigned char* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) printf("%02x", bytes[i]);
  printf("\n");
}

/* UTF-16 with its NUL, from hex-encoded UTF-8. */
static wchar_t* wide_from_hex(const char* hex, int* units) {
  size_t n = strlen(hex) / 2;
  char* utf8 = malloc(n + 1);
  for (size_t i = 0; i < n; ++i) utf8[i] = (char)(hex_value(hex[2 * i]) * 16 + hex_value(hex[2 * i + 1]));
  utf8[n] = 0;
  *units = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, NULL, 0);
  wchar_t* wide = malloc(sizeof(wchar_t) * (size_t)*units);
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, *units);
  free(utf8);
  return wide;
}

static void set_text(const char* hex, BOOL concealed) {
  int units = 0;
  wchar_t* text = wide_from_hex(hex, &units);
  DWORD zero = 0;
  UINT marker = concealed ? RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing") : 0;
  replace(CF_UNICODETEXT, text, sizeof(wchar_t) * (size_t)units, marker, &zero, sizeof zero);
  free(text);
}

static void set_dib(int width, int height) {
  int row = (width * 3 + 3) / 4 * 4;
  size_t size = sizeof(BITMAPINFOHEADER) + (size_t)row * (size_t)height;
  unsigned char* dib = calloc(1, size);
  BITMAPINFOHEADER* header = (BITMAPINFOHEADER*)dib;
  header->biSize = sizeof(BITMAPINFOHEADER);
  header->biWidth = width;
  header->biHeight = height;
  header->biPlanes = 1;
  header->biBitCount = 24;
  header->biCompression = BI_RGB;
  for (int y = 0; y < height; ++y) {
    unsigned char* p = dib + sizeof(BITMAPINFOHEADER) + (size_t)row * (size_t)y;
    for (int x = 0; x < width; ++x, p += 3) {
      p[0] = x < width / 2 ? 0 : 255; /* blue */
      p[2] = x < width / 2 ? 255 : 0; /* red */
    }
  }
  replace(CF_DIB, dib, size, 0, NULL, 0);
  free(dib);
}

static void get(UINT format, BOOL as_text) {
  open_clipboard();
  HANDLE handle = GetClipboardData(format);
  if (!handle) {
    printf("none\n");
  } else {
    const void* data = GlobalLock(handle);
    if (as_text) {
      char utf8[65536];
      int n = WideCharToMultiByte(CP_UTF8, 0, data, -1, utf8, sizeof utf8, NULL, NULL);
      print_hex((const unsigned char*)utf8, n > 0 ? (size_t)n - 1 : 0);
    } else {
      print_hex(data, GlobalSize(handle));
    }
    GlobalUnlock(handle);
  }
  if (!as_text) printf("%s\n", IsClipboardFormatAvailable(CF_DIB) ? "dib" : "no-dib");
  CloseClipboard();
}

int main(int argc, char** argv) {
  if (argc >= 2 && !strcmp(argv[1], "get-text")) get(CF_UNICODETEXT, TRUE);
  else if (argc >= 2 && !strcmp(argv[1], "get-png")) get(RegisterClipboardFormatW(L"PNG"), FALSE);
  else if (argc >= 3 && !strcmp(argv[1], "set-text")) for (int i = 2; i < argc; ++i) set_text(argv[i], FALSE);
  else if (argc == 3 && !strcmp(argv[1], "set-concealed")) set_text(argv[2], TRUE);
  else if (argc == 4 && !strcmp(argv[1], "set-dib")) set_dib(atoi(argv[2]), atoi(argv[3]));
  else {
    fprintf(stderr, "unknown command\n");
    return 2;
  }
  return 0;
}
