#include "macros.hpp"

#include <fmt/format.h>

#include "command_line.hpp"
#include "error.hpp"
#include "paths.hpp"
#include "quoted.hpp"
#include "win/process.hpp"
#include "win/text.hpp"
#include "win/windows.hpp"
#include <objbase.h>
#include <shellapi.h>

namespace kestrova::macros {
namespace {

// ShellExecuteW reports failure as a small number; 0 and the SE_ERR_ ones
// have no system text of their own (0 would read as success).
std::string shell_failure(INT_PTR code) {
  switch (code) {
    case 0: return "the system is out of memory or resources";
    case SE_ERR_SHARE: return "a sharing violation occurred";
    case SE_ERR_ASSOCINCOMPLETE: return "the file name association is incomplete or invalid";
    case SE_ERR_DDETIMEOUT: return "the DDE transaction timed out";
    case SE_ERR_DDEFAIL: return "the DDE transaction failed";
    case SE_ERR_DDEBUSY: return "the DDE transaction could not be completed because other DDE transactions were being processed";
    case SE_ERR_NOASSOC: return "there is no application associated with the given file name extension";
    case SE_ERR_DLLNOTFOUND: return "the specified DLL was not found";
    default: return win::error_text(static_cast<unsigned long>(code));
  }
}

// Some shell handlers are COM objects; each call brings its own apartment.
class ComApartment {
 public:
  ComApartment() : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() {
    if (ok_) CoUninitialize();
  }

 private:
  bool ok_;
};

}  // namespace

void open_target(const std::string& target) {
  ComApartment com;
  const std::wstring item = win::to_wide(target);
  const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, nullptr, item.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) throw Error(fmt::format("start {} failed with {}", debug_quoted(target), shell_failure(result)));
}

void run_shell_command(const std::string& command) {
  win::process::Options options;
  options.working_dir = paths::home_folder().value_or(".");
  options.capture_error_output = true;
  const auto outcome = win::process::run_and_wait(command_line::for_interpreter(command), options);
  if (outcome.exit_code != 0) {
    throw Error(shell_failure_text(static_cast<std::int32_t>(outcome.exit_code), outcome.error_output));
  }
}

}  // namespace kestrova::macros
