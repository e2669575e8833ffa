#pragma once
// The Windows clipboard: reading it as a Clip, writing text or a PNG, and
// the holder that keeps it open.

#include <cstdint>
#include <span>
#include <string_view>

#include "clipboard.hpp"

namespace kestrova::win::clipboard {

// Holds the clipboard open (no owner window) and closes it when dropped.
// Opening fails with "OpenClipboard: {}" while another program holds it.
class Clipboard {
 public:
  Clipboard();
  ~Clipboard();
  Clipboard(const Clipboard&) = delete;
  Clipboard& operator=(const Clipboard&) = delete;
};

kestrova::clipboard::Clip read();
void write(std::string_view text);
void write_png(std::span<const std::uint8_t> bytes);

}  // namespace kestrova::win::clipboard
