// "start" is a command of the command interpreter, which asks the shell for
// the user's default browser. cmd.exe is taken from the system folder so a
// same-named program next to ours cannot stand in for it.

#include "pairing_page/address.hpp"
#include "pairing_page/browser.hpp"

#include "error.hpp"
#include "win/text.hpp"
#include "win/windows.hpp"

namespace kestrova::pairing_page {
namespace {

std::wstring system_cmd() {
  wchar_t folder[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) throw win::last_error("GetSystemDirectoryW");
  return std::wstring(folder, length) + L"\\cmd.exe";
}

}  // namespace

void open_in_browser(std::uint16_t server_port) {
  DWORD status = 0;
  with_context("opening the browser", [&] {
    const std::wstring program = system_cmd();
    std::wstring command_line = win::to_wide(start_command_line(url(server_port)));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CREATE_NO_WINDOW: we are a windowed program; cmd must not flash a console.
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process))
      throw win::last_error("CreateProcessW");
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    const bool read = GetExitCodeProcess(process.hProcess, &status);
    const Error failure = read ? Error("") : win::last_error("GetExitCodeProcess");
    CloseHandle(process.hProcess);
    if (!read) throw failure;
  });
  if (status != 0) throw Error(fmt::format("opening the browser failed with exit code: {}", status));
}

}  // namespace kestrova::pairing_page
