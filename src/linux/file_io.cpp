#include "file_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "error.hpp"

namespace kestrova::file_io {
namespace {

Error system_error_now() { return Error::from_code(std::error_code(errno, std::generic_category())); }

// Owns a descriptor; the explicit close() of a written file reports its error.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  void close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw system_error_now();
  }

 private:
  int fd_;
};

Descriptor open_or_throw(const std::filesystem::path& path, int flags, mode_t mode = 0) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0) throw system_error_now();
  return Descriptor(fd);
}

}  // namespace

std::string read_all(const std::filesystem::path& path) {
  Descriptor file = open_or_throw(path, O_RDONLY);
  std::string out;
  char buffer[16 * 1024];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw system_error_now();
    if (n == 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

void write_synced(const std::filesystem::path& path, std::string_view bytes) {
  // Owner-only: the file decides which phones may control this computer.
  Descriptor file = open_or_throw(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  while (!bytes.empty()) {
    const ssize_t n = ::write(file.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw system_error_now();
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(file.get()) != 0) throw system_error_now();
  file.close();
}

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) throw system_error_now();
  // The rename itself lives in the folder's entries; syncing the folder makes
  // it survive a power cut. The new file is already in place, so a folder that
  // cannot be synced is not worth failing over.
  const std::filesystem::path folder = to.has_parent_path() ? to.parent_path() : std::filesystem::path(".");
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace kestrova::file_io
