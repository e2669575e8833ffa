#include "protocol_tree.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "json_position.hpp"

namespace kestrova::protocol::tree {
namespace {

constexpr std::array<std::string_view, 29> kFieldNames = {
    "",     "t",    "k",     "device_id", "device_name", "token", "proto", "pin", "on",  "max_width",
    "fps",  "tiles", "btn",  "dir",       "id",          "x",     "y",     "text", "mods", "key",
    "act",  "value", "name", "steps",     "png_base64",  "ms",    "url",   "app",  "cmd",
};

using json_position::CountingIterator;

using json = nlohmann::json;

// The deepest container whose contents any message looks at: the message,
// its list of steps, one step, and the step's list of modifiers.
constexpr std::size_t kExaminedDepth = 4;

class Builder {
 public:
  Builder(std::string_view text, Nodes& nodes) : text_(text), nodes_(nodes) {}

  std::string run() {
    CountingIterator first(text_.data(), &taken_);
    CountingIterator last(text_.data() + text_.size(), &taken_);
    json::sax_parse(first, last, this);
    return std::move(error_);
  }

  // ---- nlohmann SAX interface ----
  bool null() {
    scalar(Kind::null, read_offset());
    return true;
  }
  bool boolean(bool v) {
    if (!scalar(Kind::boolean, read_offset())) return true;
    nodes_.back().boolean = v;
    return true;
  }
  bool number_integer(std::int64_t v) {
    if (!scalar(v < 0 ? Kind::negative : Kind::non_negative, number_end())) return true;
    // "-0" arrives here as a zero; it is as good an unsigned value as "0".
    if (v < 0) {
      nodes_.back().negative = v;
    } else {
      nodes_.back().non_negative = static_cast<std::uint64_t>(v);
    }
    return true;
  }
  bool number_unsigned(std::uint64_t v) {
    if (scalar(Kind::non_negative, number_end())) nodes_.back().non_negative = v;
    return true;
  }
  bool number_float(double v, const std::string&) {
    if (scalar(Kind::floating, number_end())) nodes_.back().floating = v;
    return true;
  }
  bool string(std::string& v) {
    if (scalar(Kind::string, read_offset())) nodes_.back().string = std::move(v);
    return true;
  }
  bool binary(json::binary_t&) { return true; }
  bool start_object(std::size_t) { return open(Kind::object); }
  bool start_array(std::size_t) { return open(Kind::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& name) {
    if (skip_depth_ > 0) return true;
    pending_key_ = field_from_name(name);
    pending_key_end_ = read_offset();
    skip_value_ = pending_key_ == Field::none;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    // Drop the library's "[json.exception.parse_error.101] " prefix.
    std::string_view what = e.what();
    if (auto bracket = what.find("] "); !what.empty() && what.front() == '[' && bracket != what.npos) {
      what.remove_prefix(bracket + 2);
    }
    error_.assign(what);
    return false;
  }

 private:
  std::size_t read_offset() const { return taken_; }

  // A number's last character is a digit; anything else that was read is the
  // lexer's one character of look-ahead.
  std::size_t number_end() const {
    std::size_t end = read_offset();
    if (end > 0 && (text_[end - 1] < '0' || text_[end - 1] > '9')) --end;
    return end;
  }

  // Whether the value starting now is kept (false inside a skipped member).
  bool keep_value() {
    if (skip_depth_ > 0) return false;
    if (skip_value_) {
      skip_value_ = false;
      return false;
    }
    return true;
  }

  Node& push(Kind kind) {
    Node& node = nodes_.emplace_back();
    node.kind = kind;
    if (!open_.empty() && nodes_[open_.back()].kind == Kind::object) {
      node.key = pending_key_;
      node.key_end = pending_key_end_;
    }
    return node;
  }

  bool scalar(Kind kind, std::size_t end) {
    if (!keep_value()) return false;
    Node& node = push(kind);
    node.end = end;
    node.next = nodes_.size();
    return true;
  }

  bool open(Kind kind) {
    if (skip_depth_ > 0) {
      ++skip_depth_;
    } else if (skip_value_) {
      skip_value_ = false;
      skip_depth_ = 1;
    } else {
      push(kind);
      open_.push_back(nodes_.size() - 1);
      if (open_.size() > kExaminedDepth) {
        // Kept as a value of the wrong type only; its contents are skipped,
        // which also bounds the memory that deep nesting can make us spend.
        skip_depth_ = 1;
        collapsed_ = true;
      }
    }
    return true;
  }

  bool close() {
    if (skip_depth_ > 0) {
      if (--skip_depth_ > 0 || !collapsed_) return true;
      collapsed_ = false;
    }
    Node& node = nodes_[open_.back()];
    open_.pop_back();
    node.end = read_offset();
    node.next = nodes_.size();
    return true;
  }

  std::string_view text_;
  std::size_t taken_ = 0;
  Nodes& nodes_;
  std::vector<std::size_t> open_;  // indices of the containers not yet closed
  Field pending_key_ = Field::none;
  std::size_t pending_key_end_ = 0;
  bool skip_value_ = false;     // the next value belongs to an unknown key
  std::size_t skip_depth_ = 0;  // > 0 while inside a skipped container
  bool collapsed_ = false;      // the skipped container is itself kept (without contents)
  std::string error_;
};

}  // namespace

std::string_view field_name(Field f) { return kFieldNames[static_cast<std::size_t>(f)]; }

Field field_from_name(std::string_view name) {
  auto found = std::find(kFieldNames.begin() + 1, kFieldNames.end(), name);
  if (found == kFieldNames.end()) return Field::none;
  return static_cast<Field>(found - kFieldNames.begin());
}

std::string build(std::string_view text, Nodes& nodes) {
  nodes.clear();
  return Builder(text, nodes).run();
}

std::string position(std::string_view text, std::size_t offset) {
  std::string_view before = text.substr(0, offset);
  std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  std::size_t line_start = before.rfind('\n');
  std::size_t column = line_start == before.npos ? offset : offset - line_start - 1;
  return fmt::format("line {} column {}", line, column);
}

}  // namespace kestrova::protocol::tree
