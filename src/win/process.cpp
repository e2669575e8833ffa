#include "win/process.hpp"

#include <optional>
#include <vector>

#include "error.hpp"
#include "win/text.hpp"
#include "win/windows.hpp"

namespace kestrova::win::process {
namespace {

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(Handle&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  HANDLE get() const { return h_; }
  HANDLE* out() { return &h_; }
  void reset() {
    if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

// The handles a child inherits, and only those: the attribute list keeps
// every other inheritable handle of this process (sockets among them) out of
// the child.
class InheritList {
 public:
  explicit InheritList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list_, 1, 0, &size)) throw last_error("InitializeProcThreadAttributeList");
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      DeleteProcThreadAttributeList(list_);
      throw last_error("UpdateProcThreadAttribute");
    }
  }
  InheritList(const InheritList&) = delete;
  InheritList& operator=(const InheritList&) = delete;
  ~InheritList() { DeleteProcThreadAttributeList(list_); }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

std::string read_all(HANDLE pipe) {
  std::string out;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) {
    if (out.size() < kMaxErrorOutput) out.append(buffer, std::min<std::size_t>(n, kMaxErrorOutput - out.size()));
  }
  return out;
}

// An inheritable copy of one of this process's standard handles, or none when
// it is not open (a GUI program started without redirection has none). The
// copy leaves the original's own inheritance untouched.
Handle inheritable_copy(DWORD which) {
  const HANDLE own = GetStdHandle(which);
  Handle copy;
  if (own == nullptr || own == INVALID_HANDLE_VALUE) return copy;
  if (!DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), copy.out(), 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    *copy.out() = nullptr;
  }
  return copy;
}

Outcome wait_for(HANDLE process, HANDLE error_pipe) {
  Outcome outcome;
  if (error_pipe != nullptr) outcome.error_output = read_all(error_pipe);
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code)) throw last_error("GetExitCodeProcess");
  outcome.exit_code = code;
  return outcome;
}

// The child writes where this process writes.
Outcome run_with_our_std_handles(std::wstring& line, const wchar_t* cwd) {
  Handle in = inheritable_copy(STD_INPUT_HANDLE), out = inheritable_copy(STD_OUTPUT_HANDLE),
         err = inheritable_copy(STD_ERROR_HANDLE);
  std::vector<HANDLE> handles;
  for (const Handle* h : {&in, &out, &err}) {
    if (h->get() != nullptr) handles.push_back(h->get());
  }
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  std::optional<InheritList> inherit;
  if (!handles.empty()) {
    inherit.emplace(handles);
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = in.get();
    si.StartupInfo.hStdOutput = out.get();
    si.StartupInfo.hStdError = err.get();
    si.lpAttributeList = inherit->get();
  }
  const DWORD flags = inherit ? EXTENDED_STARTUPINFO_PRESENT : 0;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, inherit.has_value(), flags, nullptr, cwd,
                      &si.StartupInfo, &pi)) {
    throw Error(error_text(GetLastError()));
  }
  Handle process(pi.hProcess), thread(pi.hThread);
  return wait_for(process.get(), nullptr);
}

// Standard input and output on NUL, standard error into a pipe we read.
Outcome run_capturing_errors(std::wstring& line, const wchar_t* cwd) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle read_end, write_end;
  if (!CreatePipe(read_end.out(), write_end.out(), &inheritable, 0)) throw last_error("CreatePipe");
  SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);
  Handle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                         OPEN_EXISTING, 0, nullptr));
  if (nul.get() == INVALID_HANDLE_VALUE) throw last_error("CreateFileW(NUL)");

  InheritList inherit({nul.get(), write_end.get()});
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = nul.get();
  si.StartupInfo.hStdOutput = nul.get();
  si.StartupInfo.hStdError = write_end.get();
  si.lpAttributeList = inherit.get();
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW,
                      nullptr, cwd, &si.StartupInfo, &pi)) {
    throw Error(error_text(GetLastError()));
  }
  Handle process(pi.hProcess), thread(pi.hThread);
  // Only the child may hold the write end now, so the read ends when it exits.
  write_end.reset();
  return wait_for(process.get(), read_end.get());
}

}  // namespace

Outcome run_and_wait(const std::string& command_line, const Options& options) {
  std::wstring line = to_wide(command_line);  // CreateProcessW may write into it
  const std::wstring dir = options.working_dir ? options.working_dir->wstring() : std::wstring();
  const wchar_t* cwd = options.working_dir ? dir.c_str() : nullptr;
  return options.capture_error_output ? run_capturing_errors(line, cwd) : run_with_our_std_handles(line, cwd);
}

}  // namespace kestrova::win::process
