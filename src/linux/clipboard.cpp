// This platform's clipboard is not shared with phones: reading yields an
// empty clip, writing fails with an explanation the phone is shown, and no
// watcher runs.

#include "clipboard.hpp"

#include "error.hpp"

namespace kestrova::clipboard {
namespace {
[[noreturn]] void unavailable() { throw Error("the clipboard is not available on this platform"); }
}  // namespace

void spawn_watcher(BroadcastPtr<Clip>) {}

Clip read() { return {}; }

void write(std::string_view) { unavailable(); }

void write_png(std::span<const std::uint8_t> bytes) {
  if (!is_png(bytes)) throw Error("not a PNG");
  unavailable();
}

}  // namespace kestrova::clipboard
