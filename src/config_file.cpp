// The text form of the configuration file: a strict reader that places every
// problem at a line and column, and a writer whose bytes are fixed.

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "config.hpp"
#include "error.hpp"
#include "json_position.hpp"

namespace kestrova::config {
namespace {

using Json = nlohmann::json;

using json_position::CountingIterator;

// Where a value must go, judged from the container and key it sits under.
enum class Slot { config, server_id, name, port, trusted, device, device_id, device_name, token_hash, added_unix, ignored };

struct SlotInfo {
  const char* field;     // the key named in messages ("" for the document itself)
  const char* expected;  // what the value must be
};

SlotInfo info(Slot slot) {
  switch (slot) {
    case Slot::config: return {"", "a configuration object"};
    case Slot::server_id: return {"server_id", "a string"};
    case Slot::name: return {"name", "a string"};
    case Slot::port: return {"port", "an integer from 0 to 65535"};
    case Slot::trusted: return {"trusted", "an array"};
    case Slot::device: return {"trusted", "a device object"};
    case Slot::device_id: return {"device_id", "a string"};
    case Slot::device_name: return {"name", "a string"};
    case Slot::token_hash: return {"token_hash", "a string"};
    case Slot::added_unix: return {"added_unix", "a non-negative integer"};
    case Slot::ignored: break;
  }
  return {"", "anything"};
}

constexpr std::array<const char*, 3> kConfigRequired{"server_id", "name", "port"};
constexpr std::array<const char*, 4> kDeviceRequired{"device_id", "name", "token_hash", "added_unix"};

// Builds a Config straight from the parser's events, refusing duplicate keys,
// missing keys and values of the wrong kind. Keys it does not know are
// skipped together with whatever value they hold.
class Reader final : public nlohmann::json_sax<Json> {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  Config parse() {
    const char* begin = text_.data();
    const char* end = begin + text_.size();
    Json::sax_parse(CountingIterator(begin, &taken_), CountingIterator(end, &taken_), this);
    return std::move(config_);
  }

  bool null() override { return scalar("null"); }
  bool boolean(bool) override { return scalar("a boolean"); }
  bool number_float(number_float_t, const string_t&) override {
    if (slot() == Slot::ignored) return true;
    throw invalid_type(slot(), "a floating-point number", number_end());
  }

  bool number_unsigned(number_unsigned_t value) override {
    const Slot s = slot();
    if (s == Slot::port) {
      if (value > 65535) throw out_of_range(s, std::to_string(value));
      config_.port = static_cast<std::uint16_t>(value);
    } else if (s == Slot::added_unix) {
      config_.trusted.back().added_unix = value;
    } else if (s != Slot::ignored) {
      throw invalid_type(s, "an integer", number_end());
    }
    return true;
  }

  // The parser reports only negative numbers here.
  bool number_integer(number_integer_t value) override {
    const Slot s = slot();
    if (value == 0) return number_unsigned(0);  // "-0"
    if (s == Slot::port || s == Slot::added_unix) throw out_of_range(s, std::to_string(value));
    if (s != Slot::ignored) throw invalid_type(s, "an integer", number_end());
    return true;
  }

  bool string(string_t& value) override {
    const Slot s = slot();
    if (std::string* target = string_field(s)) {
      *target = std::move(value);
    } else if (s != Slot::ignored) {
      throw invalid_type(s, "a string", taken_);
    }
    return true;
  }

  bool binary(binary_t&) override { return scalar("binary data"); }

  bool start_object(std::size_t) override {
    switch (const Slot s = slot()) {
      case Slot::config: stack_.push_back({Shape::config, {}}); break;
      case Slot::device:
        config_.trusted.emplace_back();
        stack_.push_back({Shape::device, {}});
        break;
      case Slot::ignored: stack_.push_back({Shape::other_object, {}}); break;
      default: throw invalid_type(s, "an object", taken_);
    }
    return true;
  }

  bool key(string_t& name) override {
    std::vector<std::string>& keys = stack_.back().keys;
    if (std::find(keys.begin(), keys.end(), name) != keys.end())
      throw located(fmt::format("duplicate field `{}`", name), taken_);
    keys.push_back(std::move(name));
    return true;
  }

  bool end_object() override {
    const Frame& frame = stack_.back();
    if (frame.shape == Shape::config) require(frame, kConfigRequired);
    if (frame.shape == Shape::device) require(frame, kDeviceRequired);
    stack_.pop_back();
    return true;
  }

  bool start_array(std::size_t) override {
    switch (const Slot s = slot()) {
      case Slot::trusted: stack_.push_back({Shape::device_list, {}}); break;
      case Slot::ignored: stack_.push_back({Shape::other_array, {}}); break;
      default: throw invalid_type(s, "an array", taken_);
    }
    return true;
  }

  bool end_array() override {
    stack_.pop_back();
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    // Drop the library's "[json.exception.parse_error.101] " tag; the rest
    // already names the line and column.
    std::string_view text = error.what();
    if (const auto tag_end = text.find("] "); text.starts_with('[') && tag_end != text.npos)
      text.remove_prefix(tag_end + 2);
    throw Error(std::string(text));
  }

 private:
  enum class Shape { config, device_list, device, other_object, other_array };
  struct Frame {
    Shape shape;
    std::vector<std::string> keys;  // keys met so far, in objects
  };

  Slot slot() const {
    if (stack_.empty()) return Slot::config;
    const Frame& frame = stack_.back();
    const std::string_view key = frame.keys.empty() ? std::string_view() : std::string_view(frame.keys.back());
    switch (frame.shape) {
      case Shape::config:
        if (key == "server_id") return Slot::server_id;
        if (key == "name") return Slot::name;
        if (key == "port") return Slot::port;
        if (key == "trusted") return Slot::trusted;
        return Slot::ignored;
      case Shape::device_list: return Slot::device;
      case Shape::device:
        if (key == "device_id") return Slot::device_id;
        if (key == "name") return Slot::device_name;
        if (key == "token_hash") return Slot::token_hash;
        if (key == "added_unix") return Slot::added_unix;
        return Slot::ignored;
      default: return Slot::ignored;
    }
  }

  std::string* string_field(Slot s) {
    switch (s) {
      case Slot::server_id: return &config_.server_id;
      case Slot::name: return &config_.name;
      case Slot::device_id: return &config_.trusted.back().device_id;
      case Slot::device_name: return &config_.trusted.back().name;
      case Slot::token_hash: return &config_.trusted.back().token_hash;
      default: return nullptr;
    }
  }

  bool scalar(const char* found) {
    if (slot() == Slot::ignored) return true;
    throw invalid_type(slot(), found, taken_);
  }

  template <std::size_t N>
  void require(const Frame& frame, const std::array<const char*, N>& names) const {
    for (const char* name : names) {
      if (std::find(frame.keys.begin(), frame.keys.end(), name) == frame.keys.end())
        throw located(fmt::format("missing field `{}`", name), taken_);
    }
  }

  // The parser reads one byte past a number to see where it ends, except at
  // the end of the text. A number always ends in a digit, so a digit as the
  // last byte taken means nothing extra was read.
  std::size_t number_end() const {
    const bool looked_ahead = taken_ > 0 && (text_[taken_ - 1] < '0' || text_[taken_ - 1] > '9');
    return looked_ahead ? taken_ - 1 : taken_;
  }

  Error invalid_type(Slot s, const char* found, std::size_t end) const {
    const SlotInfo i = info(s);
    const std::string where = *i.field ? fmt::format(" for field `{}`", i.field) : std::string();
    return located(fmt::format("invalid type{}: found {}, expected {}", where, found, i.expected), end);
  }

  Error out_of_range(Slot s, const std::string& value) const {
    const SlotInfo i = info(s);
    return located(fmt::format("invalid value for field `{}`: {}, expected {}", i.field, value, i.expected),
                   number_end());
  }

  // `end` counts the bytes up to and including the one that completed the
  // event; lines and columns count from 1, columns in bytes.
  Error located(const std::string& message, std::size_t end) const {
    const std::size_t index = end > 0 ? end - 1 : 0;
    const std::string_view before = text_.substr(0, index);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t line_start = before.rfind('\n') == before.npos ? 0 : before.rfind('\n') + 1;
    return Error(fmt::format("{} at line {} column {}", message, line, index - line_start + 1));
  }

  std::string_view text_;
  std::size_t taken_ = 0;
  std::vector<Frame> stack_;
  Config config_;
};

}  // namespace

Config parse_file_text(std::string_view text) { return Reader(text).parse(); }

std::string to_file_text(const Config& config) {
  using Ordered = nlohmann::ordered_json;
  Ordered devices = Ordered::array();
  for (const TrustedDevice& d : config.trusted) {
    Ordered entry = Ordered::object();
    entry["device_id"] = d.device_id;
    entry["name"] = d.name;
    entry["token_hash"] = d.token_hash;
    entry["added_unix"] = d.added_unix;
    devices.push_back(std::move(entry));
  }
  Ordered doc = Ordered::object();
  doc["server_id"] = config.server_id;
  doc["name"] = config.name;
  doc["port"] = config.port;
  doc["trusted"] = std::move(devices);
  // Text that is not valid UTF-8 (a host name read from the system, say) is
  // written with replacement characters rather than refused.
  return doc.dump(2, ' ', false, Ordered::error_handler_t::replace);
}

}  // namespace kestrova::config
