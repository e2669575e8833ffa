#include "thread_name.hpp"

#include "win/text.hpp"
#include "win/windows.hpp"

namespace kestrova {
// SetThreadDescription is looked up at run time: the mingw headers here do
// not declare it, and systems before Windows 10 1607 do not have it.
void set_thread_name(const char* name) {
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set_description = reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (!set_description) return;
  const std::wstring wide = win::to_wide(name);
  set_description(GetCurrentThread(), wide.c_str());
}
}  // namespace kestrova
