/*
 * Whole-file reading, durable writing and replacing on Windows, on raw file handles. Each failing
 * call throws an Error holding the system's text for GetLastError. A Handle closes on destruction,
 * while a written file is closed explicitly so that a close error surfaces.
 */
#include "file_io.hpp"

#include <limits>

#include "error.hpp"
#include "win/text.hpp"
#include "win/windows.hpp"

namespace kestrova::file_io {
namespace {

Error system_error_now() { return Error(win::error_text(GetLastError())); }

// Owns a file handle; the explicit close() of a written file reports its error.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  HANDLE get() const { return h_; }
  // The member is cleared before CloseHandle, so the destructor never closes the handle again,
  // even when this throws.
  void close() {
    const HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(h)) throw system_error_now();
  }

 private:
  HANDLE h_;
};

Handle open_or_throw(const std::filesystem::path& path, DWORD access, DWORD share, DWORD disposition) {
  const HANDLE h =
      CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw system_error_now();
  return Handle(h);
}

// WriteFile takes a DWORD length, so larger buffers are written in chunks below that limit.
constexpr std::size_t kMaxChunk = std::numeric_limits<DWORD>::max() / 2;

}  // namespace

std::string read_all(const std::filesystem::path& path) {
  // Other programs may keep reading, writing or deleting the file meanwhile. Reading stops at the
  // first zero-byte read.
  Handle file = open_or_throw(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              OPEN_EXISTING);
  std::string out;
  char buffer[16 * 1024];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr)) throw system_error_now();
    if (n == 0) return out;
    out.append(buffer, n);
  }
}

void write_synced(const std::filesystem::path& path, std::string_view bytes) {
  // Opened unshared; the file is created, or truncated if it exists.
  Handle file = open_or_throw(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(bytes.size() < kMaxChunk ? bytes.size() : kMaxChunk);
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data(), chunk, &written, nullptr)) throw system_error_now();
    // Advances by what was actually written, which may be less than the chunk.
    bytes.remove_prefix(written);
  }
  // Flushed to disk before the close, so the data is durable when this returns.
  if (!FlushFileBuffers(file.get())) throw system_error_now();
  file.close();
}

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // An existing target is overwritten, and write-through returns only once the move is flushed to
  // disk.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    throw system_error_now();
}

}  // namespace kestrova::file_io
