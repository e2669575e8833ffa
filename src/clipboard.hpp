#pragma once
// The computer's clipboard, shared with the phones: the content as it travels
// between the watcher and the sessions, the platform's read and write
// operations, and the pure steps that turn a clipboard bitmap into a PNG.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "broadcast.hpp"

namespace kestrova::clipboard {

struct Clip {
  std::optional<std::string> text;              // absent when there is none or it is empty
  std::optional<std::vector<std::uint8_t>> png;  // a complete PNG file
  bool concealed = false;                        // the owner asked not to be monitored; no text, no image
};

inline constexpr std::size_t kBroadcastCapacity = 16;
// Text beyond this many UTF-16 units is cut off, so one copy cannot flood a phone.
inline constexpr std::size_t kMaxTextUnits = 0x400000;
// Wider images are scaled down to this width before they become a PNG.
inline constexpr int kMaxImageWidth = 1400;
// The smallest bitmap header a DIB can carry.
inline constexpr std::size_t kMinDibBytes = 40;

// ---- platform operations (src/win/clipboard.cpp, src/linux/clipboard.cpp) ----

// Starts the thread "clipboard-watcher" that publishes every change of the
// clipboard. Throws Error "spawn clipboard watcher" if the thread cannot start.
void spawn_watcher(BroadcastPtr<Clip> sender);
// The current content; never fails (what cannot be read is left absent).
Clip read();
// Replace the content with a text, or with a PNG image. Throw Error.
void write(std::string_view text);
void write_png(std::span<const std::uint8_t> bytes);

// ---- pure steps, shared by every platform ----

// Clipboard text as UTF-8: up to the first NUL, at most kMaxTextUnits units,
// unpaired surrogates as U+FFFD. Empty text is no text.
std::optional<std::string> text_from_utf16(std::u16string_view units);

// A BMP file made from a packed DIB by putting the 14-byte file header in
// front of it; nothing when the DIB is shorter than its smallest header.
std::optional<std::vector<std::uint8_t>> bmp_from_dib(std::span<const std::uint8_t> dib);

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};
// The size an image of `size` is sent at: unchanged up to kMaxImageWidth
// wide, otherwise that wide with the aspect ratio kept (at least 1 high).
Size scaled_size(Size size);

// The PNG sent for a clipboard bitmap (a packed DIB), or nothing when the
// bitmap cannot be decoded or encoded.
std::optional<std::vector<std::uint8_t>> png_from_dib(std::span<const std::uint8_t> dib);

// Whether the bytes start with the PNG file signature.
bool is_png(std::span<const std::uint8_t> bytes);

}  // namespace kestrova::clipboard
