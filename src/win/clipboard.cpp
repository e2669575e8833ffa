// The Windows clipboard. Every operation opens the clipboard for a moment
// and closes it again; while it is open elsewhere, reads come back empty
// and writes fail, which is how the clipboard serialises its users.

#include "win/clipboard_api.hpp"

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "error.hpp"
#include "thread_name.hpp"
#include "win/text.hpp"
#include "win/windows.hpp"

namespace kestrova::win::clipboard {
namespace {

using kestrova::clipboard::Clip;

constexpr std::chrono::milliseconds kWatchInterval{700};
// Formats whose mere presence means the owner asks not to be monitored
// (password managers place them next to the secret).
constexpr const wchar_t* kConcealingFormats[] = {L"ExcludeClipboardContentFromMonitorProcessing",
                                                 L"CanIncludeInClipboardHistory"};

// Global memory locked for reading or writing; unlocked when dropped.
class Locked {
 public:
  explicit Locked(HANDLE handle) : handle_(handle), data_(GlobalLock(handle)) {}
  ~Locked() {
    if (data_) GlobalUnlock(handle_);
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  void* data() const { return data_; }
  std::size_t size() const { return GlobalSize(handle_); }

 private:
  HANDLE handle_;
  void* data_;
};

bool concealed() {
  for (const wchar_t* name : kConcealingFormats) {
    const UINT format = RegisterClipboardFormatW(name);
    if (format != 0 && GetClipboardData(format) != nullptr) return true;
  }
  return false;
}

std::optional<std::string> read_text() {
  HANDLE handle = GetClipboardData(CF_UNICODETEXT);
  if (!handle) return std::nullopt;
  Locked memory(handle);
  if (!memory.data()) return std::nullopt;
  // The allocation bounds the read even when the terminating NUL is missing.
  const std::u16string_view units(static_cast<const char16_t*>(memory.data()), memory.size() / sizeof(char16_t));
  return kestrova::clipboard::text_from_utf16(units);
}

std::optional<std::vector<std::uint8_t>> read_image() {
  HANDLE handle = GetClipboardData(CF_DIB);
  if (!handle) return std::nullopt;
  std::vector<std::uint8_t> dib;
  {
    Locked memory(handle);
    if (!memory.data()) return std::nullopt;
    const auto* bytes = static_cast<const std::uint8_t*>(memory.data());
    dib.assign(bytes, bytes + memory.size());
  }
  return kestrova::clipboard::png_from_dib(dib);
}

// Empties the clipboard and puts `bytes` on it in `format`. The clipboard
// owns the memory once SetClipboardData has accepted it.
void replace_with(UINT format, const void* bytes, std::size_t size) {
  if (!EmptyClipboard()) throw last_error("EmptyClipboard");
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!memory) throw last_error("GlobalAlloc");
  {
    Locked target(memory);
    if (!target.data()) {
      GlobalFree(memory);
      throw Error("GlobalLock returned null");
    }
    std::memcpy(target.data(), bytes, size);
  }
  if (!SetClipboardData(format, memory)) {
    const Error failure = last_error("SetClipboardData");
    GlobalFree(memory);
    throw failure;
  }
}

[[noreturn]] void watch(const BroadcastPtr<Clip>& sender) {
  DWORD last_seen = GetClipboardSequenceNumber();
  for (;;) {
    std::this_thread::sleep_for(kWatchInterval);
    const DWORD now = GetClipboardSequenceNumber();
    if (now == last_seen) continue;
    last_seen = now;
    sender->publish(read());
  }
}

}  // namespace

Clipboard::Clipboard() {
  if (!OpenClipboard(nullptr)) throw last_error("OpenClipboard");
}

Clipboard::~Clipboard() { CloseClipboard(); }

Clip read() {
  std::optional<Clipboard> open;
  try {
    open.emplace();
  } catch (const Error&) {
    return {};
  }
  if (concealed()) return Clip{std::nullopt, std::nullopt, true};
  Clip clip;
  clip.text = read_text();
  clip.png = read_image();
  return clip;
}

void write(std::string_view text) {
  Clipboard open;
  std::wstring units = to_wide(text);
  units.push_back(L'\0');
  replace_with(CF_UNICODETEXT, units.data(), units.size() * sizeof(wchar_t));
}

void write_png(std::span<const std::uint8_t> bytes) {
  if (!kestrova::clipboard::is_png(bytes)) throw Error("not a PNG");
  Clipboard open;
  const UINT format = RegisterClipboardFormatW(L"PNG");
  if (format == 0) throw Error("could not register the PNG clipboard format");
  replace_with(format, bytes.data(), bytes.size());
}

}  // namespace kestrova::win::clipboard

namespace kestrova::clipboard {

void spawn_watcher(BroadcastPtr<Clip> sender) {
  try {
    std::thread([sender = std::move(sender)] {
      set_thread_name("clipboard-watcher");
      win::clipboard::watch(sender);
    }).detach();
  } catch (const std::system_error& e) {
    throw Error("spawn clipboard watcher", Error(e.what()));
  }
}

Clip read() { return win::clipboard::read(); }
void write(std::string_view text) { win::clipboard::write(text); }
void write_png(std::span<const std::uint8_t> bytes) { win::clipboard::write_png(bytes); }

}  // namespace kestrova::clipboard
