#include "thread_name.hpp"

#include "win/text.hpp"
#include "win/windows.hpp"

namespace kestrova {
// SetThreadDescription exists only from Windows 10 1607 on and is missing
// from the mingw headers, so it is looked up at run time.
void set_thread_name(const char* name) {
  using Describe = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (!kernel) return;
  auto describe = reinterpret_cast<Describe>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
  if (!describe) return;
  const std::wstring wide = win::to_wide(name);
  describe(GetCurrentThread(), wide.c_str());
}
}  // namespace kestrova
