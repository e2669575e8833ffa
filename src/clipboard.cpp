// The platform-neutral steps of clipboard sharing: decoding clipboard text,
// and turning a clipboard bitmap (a packed DIB) into a PNG of bounded width.

#include "clipboard.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>
#include <stb/stb_image_write.h>

#include "utf8.hpp"

namespace kestrova::clipboard {
namespace {

// The eight bytes every PNG file starts with; is_png compares only these.
constexpr std::array<std::uint8_t, 8> kPngSignature{137, 80, 78, 71, 13, 10, 26, 10};
// Size of the file header that a clipboard DIB lacks and bmp_from_dib prepends.
constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::uint32_t kBitfields = 3;       // BI_BITFIELDS: three colour masks follow a 40-byte header
constexpr std::uint32_t kAlphaBitfields = 6;  // BI_ALPHABITFIELDS: four masks

// Reads a little-endian 32-bit value; the caller must make sure four bytes exist at `at`.
std::uint32_t u32_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
         std::uint32_t{bytes[at + 3]} << 24;
}

// Appends v little-endian, lowest byte first, matching what u32_at reads.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Where the pixels start inside the DIB: after the header, the colour masks
// that a plain 40-byte header keeps outside itself, and the colour table. A
// palette image that does not count its colours has the full palette for its
// depth (0 colours would point into the palette).
std::uint32_t pixel_offset(std::span<const std::uint8_t> dib) {
  const std::uint32_t header = u32_at(dib, 0);
  const std::uint32_t bits = std::uint32_t{dib[14]} | std::uint32_t{dib[15]} << 8;
  const std::uint32_t compression = u32_at(dib, 16);
  std::uint32_t colours_used = u32_at(dib, 32);
  // E.g. an 8-bit image with colours_used 0 gets 256 entries, which is 1024 bytes of table.
  if (colours_used == 0 && bits >= 1 && bits <= 8) colours_used = 1u << bits;
  std::uint32_t masks = 0;
  // E.g. a 40-byte BI_BITFIELDS header with no colour table puts the pixels at 14 + 40 + 12 = 66.
  if (header == kMinDibBytes && compression == kBitfields) masks = 12;
  if (header == kMinDibBytes && compression == kAlphaBitfields) masks = 16;
  return static_cast<std::uint32_t>(kFileHeaderBytes) + header + masks + 4 * colours_used;
}

// Deleter for the stb buffers and the resize target, which are released with free.
struct StbFree {
  void operator()(void* p) const { std::free(p); }
};

}  // namespace

// Cuts at the first NUL or at kMaxTextUnits units, whichever comes first; find returns npos when
// there is no NUL, so min picks the limit.
std::optional<std::string> text_from_utf16(std::u16string_view units) {
  units = units.substr(0, std::min(units.find(u'\0'), kMaxTextUnits));
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    // A valid high-low pair combines into one code point; e.g. D83D DE00 gives 0x10000 + (0x3D <<
    // 10) + 0x200 = 0x1F600.
    if (is_high_surrogate(u) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
      utf8::append(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{units[i + 1]} - 0xDC00));
      ++i;
    } else if (is_high_surrogate(u) || is_low_surrogate(u)) {
      utf8::append(out, utf8::kReplacement);
    } else {
      utf8::append(out, u);
    }
  }
  // Text that is empty after cutting, e.g. one starting with NUL, yields nullopt rather than an
  // empty string.
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::vector<std::uint8_t>> bmp_from_dib(std::span<const std::uint8_t> dib) {
  // pixel_offset reads header fields up to offset 35, so a DIB shorter than kMinDibBytes is
  // refused before it is touched.
  if (dib.size() < kMinDibBytes) return std::nullopt;
  std::vector<std::uint8_t> bmp;
  bmp.reserve(dib.size() + kFileHeaderBytes);
  bmp.push_back('B');
  bmp.push_back('M');
  // The file header holds the total size, one zero 32-bit word for the reserved fields and the
  // pixel offset, all little-endian, followed by the DIB copied unchanged.
  put_u32(bmp, static_cast<std::uint32_t>(dib.size() + kFileHeaderBytes));
  put_u32(bmp, 0);
  put_u32(bmp, pixel_offset(dib));
  bmp.insert(bmp.end(), dib.begin(), dib.end());
  return bmp;
}

// Keeps the aspect ratio with 64-bit integer division and never lets the height fall below 1; e.g.
// a 4000-by-3000 image comes out kMaxImageWidth wide and three quarters of that tall.
Size scaled_size(Size size) {
  if (size.width <= kMaxImageWidth) return size;
  const auto height = std::int64_t{size.height} * kMaxImageWidth / size.width;
  return {kMaxImageWidth, static_cast<int>(std::max<std::int64_t>(1, height))};
}

std::optional<std::vector<std::uint8_t>> png_from_dib(std::span<const std::uint8_t> dib) {
  const auto bmp = bmp_from_dib(dib);
  if (!bmp) return std::nullopt;
  int width = 0, height = 0, channels = 0;
  std::unique_ptr<stbi_uc, StbFree> pixels(
      stbi_load_from_memory(bmp->data(), static_cast<int>(bmp->size()), &width, &height, &channels, 0));
  if (!pixels) return std::nullopt;

  const Size target = scaled_size({width, height});
  // Only images wider than the limit are resized; scaled_size returns others unchanged, so their
  // width matches.
  if (target.width != width) {
    const auto bytes = static_cast<std::size_t>(target.width) * static_cast<std::size_t>(target.height) *
                       static_cast<std::size_t>(channels);
    std::unique_ptr<stbi_uc, StbFree> scaled(static_cast<stbi_uc*>(std::malloc(bytes)));
    if (!scaled) return std::nullopt;
    // Channels are filtered independently, as stored, without gamma handling.
    if (!stbir_resize_uint8_generic(pixels.get(), width, height, 0, scaled.get(), target.width, target.height, 0,
                                    channels, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE,
                                    STBIR_COLORSPACE_LINEAR, nullptr)) {
      return std::nullopt;
    }
    pixels = std::move(scaled);
  }

  std::vector<std::uint8_t> png;
  // The PNG writer hands its output over in chunks to this callback, which appends them to png
  // through the context pointer.
  const auto collect = [](void* context, void* data, int size) {
    auto& out = *static_cast<std::vector<std::uint8_t>*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
  };
  // Stride 0 means rows packed at width times channels bytes, which is how both the decoder and
  // the resize output lay them out.
  if (!stbi_write_png_to_func(collect, &png, target.width, target.height, channels, pixels.get(), 0)) {
    return std::nullopt;
  }
  return png;
}

bool is_png(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kPngSignature.size() && std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin());
}

}  // namespace kestrova::clipboard
