// Writing a server message: appended by hand straight into the output string,
// which keeps the field order fixed and costs no intermediate JSON document.

#include <charconv>
#include <type_traits>

#include "protocol.hpp"

namespace kestrova::protocol {
namespace {

// Writes `s` as a quoted JSON string, copying each stretch that needs no escaping with one append
// instead of byte by byte. Bytes at or above 0x20 pass through unchanged, so UTF-8 sequences are
// copied as they are. Only the quote, the backslash and control characters are escaped.
void append_escaped(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the pending stretch that needs no escaping
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Flushes the pending plain stretch before the byte that needs escaping; `run` then resumes
    // just past that byte.
    out.append(s, run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  // The tail after the last escaped byte. When nothing needed escaping, this is the whole input in
  // one append.
  out.append(s, run, s.size() - run);
  out += '"';
}

template <class Int>
void append_int(std::string& out, Int v) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;  // 24 characters hold every 64-bit integer
  // `to_chars` writes no terminator, so only the range [buf, end) is appended.
  out.append(buf, end);
}

// One object under construction: `{"t":"tag"` then `,"key":value` per field,
// chained, and `}` from done().
class ObjectWriter {
 public:
  // In the tagged form the "t" member is always written first, so `first_` stays false and every
  // later field gets a leading comma.
  ObjectWriter(std::string& out, std::string_view tag) : out_(out) {
    out_ += "{\"t\":";
    append_escaped(out_, tag);
  }
  // For objects without a tag; the first field then has no leading comma.
  explicit ObjectWriter(std::string& out) : out_(out), first_(true) { out_ += '{'; }

  // Must be called once after the last field. Nothing else in the class writes the closing brace.
  void done() { out_ += '}'; }

  ObjectWriter& text(std::string_view key, std::string_view v) {
    name(key);
    append_escaped(out_, v);
    return *this;
  }
  ObjectWriter& flag(std::string_view key, bool v) {
    name(key);
    out_ += v ? "true" : "false";
    return *this;
  }
  template <class Int>
  ObjectWriter& integer(std::string_view key, Int v) {
    static_assert(std::is_integral_v<Int> && !std::is_same_v<Int, bool>);
    name(key);
    if constexpr (sizeof(Int) == 1) {
      append_int(out_, static_cast<unsigned>(v));  // not as a character
    } else {
      append_int(out_, v);
    }
    return *this;
  }
  // An empty list gives "[]". The commas go only between elements.
  ObjectWriter& texts(std::string_view key, const std::vector<std::string>& list) {
    name(key);
    out_ += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) out_ += ',';
      append_escaped(out_, list[i]);
    }
    out_ += ']';
    return *this;
  }
  ObjectWriter& apps(std::string_view key, const std::vector<AppInfo>& list);

  // "omitted if absent"
  ObjectWriter& text_if(std::string_view key, const std::optional<std::string>& v) {
    // An absent value writes nothing at all, not even a separator, because `name` is never
    // reached.
    return v ? text(key, *v) : *this;
  }
  template <class Int>
  ObjectWriter& integer_if(std::string_view key, const std::optional<Int>& v) {
    return v ? integer(key, *v) : *this;
  }
  // "null if absent"
  ObjectWriter& text_or_null(std::string_view key, const std::optional<std::string>& v) {
    // The key is always present. An absent value is written as null.
    return v ? text(key, *v) : null(key);
  }
  template <class Int>
  ObjectWriter& integer_or_null(std::string_view key, const std::optional<Int>& v) {
    return v ? integer(key, *v) : null(key);
  }

 private:
  // Puts the comma in front of every field except the first one of an untagged object, so the
  // output never has a leading or trailing comma.
  void name(std::string_view key) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += key;  // keys are our own fixed words: nothing to escape
    out_ += "\":";
  }
  ObjectWriter& null(std::string_view key) {
    name(key);
    out_ += "null";
    return *this;
  }

  std::string& out_;
  bool first_ = false;
};

// App entries are untagged objects: "name" is always written, "bundle" only when it is set, e.g.
// {"name":"x"}.
void write_app(std::string& out, const AppInfo& app) {
  ObjectWriter(out).text("name", app.name).text_if("bundle", app.bundle).done();
}

// Each element is written by its own nested ObjectWriter into the same output string, between the
// brackets this method adds.
ObjectWriter& ObjectWriter::apps(std::string_view key, const std::vector<AppInfo>& list) {
  name(key);
  out_ += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out_ += ',';
    write_app(out_, list[i]);
  }
  out_ += ']';
  return *this;
}

using W = ObjectWriter;

// In every `put`, the order of the chained calls is the member order on the wire.
void put(std::string& out, const server::ScreenStatus& m) {
  W(out, "screen_status")
      .flag("available", m.available)
      .text_if("reason", m.reason)
      .integer_if("width", m.width)
      .integer_if("height", m.height)
      .done();
}

// The optional fields are treated in two ways. focused_app, volume and mac always appear and are
// null when absent; desktop, focused_bundle and input_warning are left out when absent.
void put(std::string& out, const server::Welcome& m) {
  W(out, "welcome")
      .text("server_id", m.server_id)
      .text("server_name", m.server_name)
      .text("os", m.os)
      .text_if("desktop", m.desktop)
      .text("ver", m.ver)
      .text_or_null("focused_app", m.focused_app)
      .text_if("focused_bundle", m.focused_bundle)
      .integer_or_null("volume", m.volume)
      .texts("caps", m.caps)
      .text_or_null("mac", m.mac)
      .text_if("input_warning", m.input_warning)
      .done();
}

void put(std::string& out, const server::ApprovalPending& m) {
  W(out, "approval_pending").text("server_name", m.server_name).done();
}
void put(std::string& out, const server::PairRequired& m) {
  W(out, "pair_required").text("server_id", m.server_id).done();
}
void put(std::string& out, const server::PairOk& m) { W(out, "pair_ok").text("token", m.token).done(); }
void put(std::string& out, const server::PairFail& m) {
  W(out, "pair_fail").text("reason", m.reason).integer("attempts_left", m.attempts_left).done();
}
void put(std::string& out, const server::Ack& m) { W(out, "ack").integer("id", m.id).done(); }
void put(std::string& out, const server::Nack& m) {
  W(out, "nack").integer("id", m.id).text("code", m.code).text("msg", m.msg).done();
}
void put(std::string& out, const server::Pong& m) { W(out, "pong").integer("id", m.id).done(); }
void put(std::string& out, const server::Focus& m) {
  W(out, "focus").text("app", m.app).text_if("bundle", m.bundle).done();
}
void put(std::string& out, const server::Volume& m) { W(out, "volume").integer("value", m.value).done(); }
void put(std::string& out, const server::Error& m) {
  W(out, "error").text("code", m.code).text("msg", m.msg).done();
}
// The array is the only member besides the tag, e.g. {"t":"apps","apps":[]} for an empty list.
void put(std::string& out, const server::Apps& m) { W(out, "apps").apps("apps", m.apps).done(); }
void put(std::string& out, const server::Clipboard& m) {
  // Both payloads may be absent, but "concealed" is always written.
  W(out, "clipboard")
      .text_if("text", m.text)
      .text_if("png_base64", m.png_base64)
      .flag("concealed", m.concealed)
      .done();
}
void put(std::string& out, const server::MacroProgress& m) {
  W(out, "macro_progress")
      .integer("id", m.id)
      .integer("step", m.step)
      .integer("total", m.total)
      .text("state", m.state)
      .done();
}

}  // namespace

// Appends to `out` without clearing it, so several messages can be written back to back into one
// buffer. `std::visit` picks the `put` overload for the variant's active alternative.
void write_to(const ServerMsg& msg, std::string& out) {
  std::visit([&out](const auto& m) { put(out, m); }, msg);
}

// Starts from an empty string, so the result holds exactly one message.
std::string write(const ServerMsg& msg) {
  std::string out;
  write_to(msg, out);
  return out;
}

// One AppInfo on its own, in the same form it takes inside an "apps" array.
std::string write(const AppInfo& app) {
  std::string out;
  write_app(out, app);
  return out;
}

}  // namespace kestrova::protocol
