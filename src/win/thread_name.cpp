#include "thread_name.hpp"

#include "win/text.hpp"
#include "win/windows.hpp"

namespace kestrova {
void set_thread_name(const char* name) {
  const std::wstring wide = win::to_wide(name);
  SetThreadDescription(GetCurrentThread(), wide.c_str());
}
}  // namespace kestrova
