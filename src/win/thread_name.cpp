#include "thread_name.hpp"

#include "win/text.hpp"
#include "win/windows.hpp"

namespace kestrova {
void set_thread_name(const char* name) {
  // Looked up at run time: older systems (and this toolchain's headers) lack it.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set_description = reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (set_description == nullptr) return;
  const std::wstring wide = win::to_wide(name);
  set_description(GetCurrentThread(), wide.c_str());
}
}  // namespace kestrova
