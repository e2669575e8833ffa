#pragma once
// The first half of reading a phone message: the JSON text becomes a flat tree
// of values that remembers where each value ends in the text, so that the
// second half (protocol_read.cpp) can say "at line L column C" about a value
// that is well-formed JSON but wrong for the message. Only members whose key is
// a field name of some message are kept; everything else is skipped while
// parsing, so unknown keys cost nothing beyond the scan.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::protocol::tree {

// Every key that any message or macro step lists.
enum class Field : std::uint8_t {
  none,
  t, k, device_id, device_name, token, proto, pin, on, max_width, fps, tiles, btn, dir, id, x, y,
  text, mods, key, act, value, name, steps, png_base64, ms, url, app, cmd,
};
std::string_view field_name(Field f);
Field field_from_name(std::string_view name);

enum class Kind : std::uint8_t { null, boolean, negative, non_negative, floating, string, array, object };

struct Node {
  Kind kind = Kind::null;
  Field key = Field::none;  // the member's key when the parent is an object
  bool boolean = false;
  std::int64_t negative = 0;      // Kind::negative
  std::uint64_t non_negative = 0; // Kind::non_negative
  double floating = 0;            // Kind::floating
  std::string string;             // Kind::string
  std::size_t key_end = 0;        // offset just past the member's key
  std::size_t end = 0;            // offset just past the value
  std::size_t next = 0;           // index of the next sibling: one past this subtree
};

// Nodes in document order; nodes[0] is the root. A container's children start
// at its index + 1 and are chained through `next`.
using Nodes = std::vector<Node>;

// Parses `text` as exactly one JSON value into `nodes` (cleared first). Returns
// the JSON syntax error text (with line and column), or an empty string.
std::string build(std::string_view text, Nodes& nodes);

// "line L column C" of the byte just before `offset` (1-based, columns in bytes).
std::string position(std::string_view text, std::size_t offset);

}  // namespace kestrova::protocol::tree
