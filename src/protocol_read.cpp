// Reading a phone message: the positioned tree of protocol_tree.cpp is turned
// into a ClientMsg, field by field in the listed order, so that the first
// problem found is the one reported. Problems travel as an internal exception
// that never leaves parse_client.

#include <array>
#include <exception>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "protocol.hpp"
#include "protocol_tree.hpp"

namespace kestrova::protocol {
namespace {

using tree::Field;
using tree::Kind;
using tree::Node;
using tree::Nodes;

// The order must match kTags, because choice returns an index into kTags that is cast straight to
// Tag.
enum class Tag : std::size_t {
  hello, pair_request, screen_watch, click, button, move_abs, key_text, key_combo, media,
  power, ping, clip_get, clip_set, clip_set_image, clip_watch, apps_list, macro_run,
};
constexpr std::array<std::string_view, 17> kTags = {
    "hello",    "pair_request", "screen_watch", "click",    "button",   "move_abs",
    "key_text", "key_combo",    "media",        "power",    "ping",     "clip_get",
    "clip_set", "clip_set_image", "clip_watch", "apps_list", "macro_run",
};
// Checks only the count against ClientMsg, not that the orders agree.
static_assert(kTags.size() == std::variant_size_v<ClientMsg>);

// Same pairing as Tag: enumerator order must follow kStepKinds for the index cast in macro_step.
enum class StepKind : std::size_t { shortcut, text, delay, url, app, media, shell };
constexpr std::array<std::string_view, 7> kStepKinds = {"shortcut", "text", "delay", "url", "app", "media", "shell"};
static_assert(kStepKinds.size() == std::variant_size_v<MacroStep>);

// Lowercase words on the wire; index 0, 1, 2 casts to Btn L, M, R.
constexpr std::array<std::string_view, 3> kButtons = {"l", "m", "r"};
// Index 0 casts to Dir::Down and 1 to Dir::Up.
constexpr std::array<std::string_view, 2> kDirections = {"down", "up"};

// Carries a finished error text from any Decoder check up to parse_client, which turns it into
// ParseResult::error.
struct Rejected {
  std::string message;
};

// Phone-supplied text quoted back in an error, cut short so that a huge value
// does not come back whole.
std::string excerpt(std::string_view s) {
  // Limit in bytes, not characters.
  constexpr std::size_t kMax = 64;
  if (s.size() <= kMax) return std::string(s);
  std::size_t cut = kMax;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;  // not inside a UTF-8 sequence
  return fmt::format("{}...", s.substr(0, cut));
}

// Names a value the way error texts quote it, with strings shortened by excerpt.
std::string describe(const Node& n) {
  switch (n.kind) {
    case Kind::null: return "null";
    case Kind::boolean: return fmt::format("boolean `{}`", n.boolean);
    case Kind::negative: return fmt::format("integer `{}`", n.negative);
    case Kind::non_negative: return fmt::format("integer `{}`", n.non_negative);
    case Kind::floating: return fmt::format("floating point `{}`", n.floating);
    case Kind::string: return fmt::format("string \"{}\"", excerpt(n.string));
    case Kind::array: return "sequence";
    case Kind::object: return "map";
  }
  // Only for a kind value outside the enumerators handled above.
  return "value";
}

// Converts tree nodes in place: text moves strings out of their nodes, so each node is meant to be
// converted once.
class Decoder {
 public:
  Decoder(std::string_view text, Nodes& nodes) : text_(text), nodes_(nodes) {}

  ClientMsg message();

  // Every error is positioned through tree::position using a byte offset into the original text.
  [[noreturn]] void fail(std::string_view what, std::size_t offset) const {
    throw Rejected{fmt::format("{} at {}", what, tree::position(text_, offset))};
  }
  [[noreturn]] void wrong_type(const Node& n, std::string_view expected) const {
    // Type errors point at the end of the offending value.
    fail(fmt::format("invalid type: {}, expected {}", describe(n), expected), n.end);
  }
  [[noreturn]] void out_of_range(const Node& n, std::string_view expected) const {
    fail(fmt::format("invalid value: {}, expected {}", describe(n), expected), n.end);
  }

  Nodes& nodes() { return nodes_; }
  // Pointer arithmetic, valid only because every node handled lives in nodes_ and nodes_ is not
  // resized while decoding.
  std::size_t index_of(const Node& n) const { return static_cast<std::size_t>(&n - nodes_.data()); }

  // ---- conversions of one value ----
  std::string text(Node& n) {
    if (n.kind != Kind::string) wrong_type(n, "a string");
    return std::move(n.string);
  }
  bool flag(Node& n) {
    if (n.kind != Kind::boolean) wrong_type(n, "a boolean");
    return n.boolean;
  }
  std::uint32_t u32(Node& n) { return unsigned_int<std::uint32_t>(n, "u32"); }
  std::uint64_t u64(Node& n) { return unsigned_int<std::uint64_t>(n, "u64"); }
  std::int64_t i64(Node& n) {
    if (n.kind == Kind::negative) return n.negative;
    if (n.kind != Kind::non_negative) wrong_type(n, "i64");
    // A non-negative integer above the i64 maximum, such as 9223372036854775808, is a range error
    // rather than being wrapped.
    if (n.non_negative > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) out_of_range(n, "i64");
    return static_cast<std::int64_t>(n.non_negative);
  }
  // Integers are accepted where a float is expected and converted to double, which can round very
  // large values.
  double number(Node& n) {
    switch (n.kind) {
      case Kind::floating: return n.floating;
      case Kind::negative: return static_cast<double>(n.negative);
      case Kind::non_negative: return static_cast<double>(n.non_negative);
      // wrong_type never returns, so no value is needed after it.
      default: wrong_type(n, "f64");
    }
  }
  Btn btn(Node& n) { return static_cast<Btn>(choice(n, kButtons)); }
  Dir dir(Node& n) { return static_cast<Dir>(choice(n, kDirections)); }
  std::vector<std::string> words(Node& n);
  std::vector<MacroStep> steps(Node& n);

  // The index of `n`'s string in `names`.
  template <std::size_t N>
  std::size_t choice(Node& n, const std::array<std::string_view, N>& names) {
    if (n.kind != Kind::string) wrong_type(n, "a string");
    for (std::size_t i = 0; i < N; ++i) {
      if (names[i] == n.string) return i;
    }
    std::string expected;
    for (std::string_view name : names) {
      // Builds the quoted list, for example "`l`, `m`, `r`", with a separator before every name
      // but the first.
      fmt::format_to(std::back_inserter(expected), "{}`{}`", expected.empty() ? "" : ", ", name);
    }
    // For an unknown button, e.g. "unknown variant `x`, expected one of `l`, `m`, `r`".
    fail(fmt::format("unknown variant `{}`, expected one of {}", excerpt(n.string), expected), n.end);
  }

 private:
  template <class T>
  T unsigned_int(Node& n, std::string_view name) {
    // A negative integer is reported as out of range, not as the wrong type.
    if (n.kind == Kind::negative) out_of_range(n, name);
    if (n.kind != Kind::non_negative) wrong_type(n, name);
    // For u32, 4294967296 is out of range while 4294967295 passes.
    if (n.non_negative > std::numeric_limits<T>::max()) out_of_range(n, name);
    return static_cast<T>(n.non_negative);
  }

  MacroStep macro_step(Node& n);

  std::string_view text_;
  Nodes& nodes_;
};

// The members of one JSON object, looked up by field.
class Object {
 public:
  // Holds references only; the node must stay in the decoder's node list.
  Object(Decoder& decoder, Node& node) : d_(decoder), node_(node) {}

  // A listed key may occur once; the second occurrence is the error.
  Node* find(Field f) {
    Nodes& nodes = d_.nodes();
    Node* found = nullptr;
    // Members sit from the object's next index up to its next; each member's next skips its own
    // subtree. The scan runs past a match so that a duplicate anywhere is caught.
    for (std::size_t i = d_.index_of(node_) + 1; i < node_.next; i = nodes[i].next) {
      if (nodes[i].key != f) continue;
      // The error points at the end of the second occurrence's key.
      if (found != nullptr) d_.fail(fmt::format("duplicate field `{}`", tree::field_name(f)), nodes[i].key_end);
      found = &nodes[i];
    }
    return found;
  }
  Node& required(Field f) {
    Node* n = find(f);
    // A missing field is reported at the end of the enclosing object.
    if (n == nullptr) d_.fail(fmt::format("missing field `{}`", tree::field_name(f)), node_.end);
    return *n;
  }

  template <class Conv>
  auto req(Field f, Conv conv) {
    return (d_.*conv)(required(f));
  }
  // Absent and null both mean "not given".
  template <class Conv>
  auto opt(Field f, Conv conv) {
    std::optional<std::invoke_result_t<Conv, Decoder&, Node&>> value;
    // A null counts as absent, but a present value of the wrong type is still rejected.
    if (Node* n = find(f); n != nullptr && n->kind != Kind::null) value = (d_.*conv)(*n);
    return value;
  }
  template <class Conv>
  auto or_default(Field f, Conv conv) {
    Node* n = find(f);
    // When the key is absent the result is value-initialized (empty string or list); unlike opt, a
    // null is passed to the conversion and rejected, e.g. "name": null gives "invalid type: null,
    // expected a string".
    return n != nullptr ? (d_.*conv)(*n) : std::invoke_result_t<Conv, Decoder&, Node&>{};
  }

 private:
  Decoder& d_;
  Node& node_;
};

using D = Decoder;
using F = Field;

ClientMsg Decoder::message() {
  Node& root = nodes_.front();
  if (root.kind != Kind::object) wrong_type(root, "a message object tagged by `t`");
  Object o(*this, root);
  // The tag is checked first, then fields are read left to right, since braced initializer lists
  // evaluate in order; that order decides which problem is reported.
  switch (static_cast<Tag>(choice(o.required(F::t), kTags))) {
    case Tag::hello:
      return client::Hello{o.req(F::device_id, &D::text), o.req(F::device_name, &D::text), o.opt(F::token, &D::text),
                           o.req(F::proto, &D::u32)};
    case Tag::pair_request:
      return client::PairRequest{o.req(F::pin, &D::text), o.req(F::device_id, &D::text),
                                 o.req(F::device_name, &D::text)};
    case Tag::screen_watch:
      return client::ScreenWatch{o.req(F::on, &D::flag), o.opt(F::max_width, &D::u32), o.opt(F::fps, &D::u32),
                                 o.opt(F::tiles, &D::flag)};
    case Tag::click: return client::Click{o.req(F::btn, &D::btn), o.opt(F::id, &D::u64)};
    case Tag::button: return client::Button{o.req(F::btn, &D::btn), o.req(F::dir, &D::dir), o.opt(F::id, &D::u64)};
    case Tag::move_abs:
      return client::MoveAbs{o.req(F::x, &D::number), o.req(F::y, &D::number), o.opt(F::id, &D::u64)};
    case Tag::key_text: return client::KeyText{o.req(F::text, &D::text), o.opt(F::id, &D::u64)};
    case Tag::key_combo:
      return client::KeyCombo{o.req(F::mods, &D::words), o.req(F::key, &D::text), o.opt(F::id, &D::u64)};
    case Tag::media:
      return client::Media{o.req(F::act, &D::text), o.opt(F::value, &D::i64), o.opt(F::id, &D::u64)};
    case Tag::power: return client::Power{o.req(F::act, &D::text), o.opt(F::id, &D::u64)};
    case Tag::ping: return client::Ping{o.req(F::id, &D::u64)};
    case Tag::clip_get: return client::ClipGet{o.req(F::id, &D::u64)};
    case Tag::clip_set: return client::ClipSet{o.req(F::text, &D::text), o.req(F::id, &D::u64)};
    case Tag::clip_set_image: return client::ClipSetImage{o.req(F::png_base64, &D::text), o.req(F::id, &D::u64)};
    case Tag::clip_watch: return client::ClipWatch{o.req(F::on, &D::flag), o.req(F::id, &D::u64)};
    case Tag::apps_list: return client::AppsList{o.req(F::id, &D::u64)};
    case Tag::macro_run:
      // A missing name becomes an empty string, while id and steps are required.
      return client::MacroRun{o.req(F::id, &D::u64), o.or_default(F::name, &D::text), o.req(F::steps, &D::steps)};
  }
  // Completes the function for a tag value outside the listed cases.
  fail("unknown message", root.end);
}

MacroStep Decoder::macro_step(Node& n) {
  if (n.kind != Kind::object) wrong_type(n, "a macro step object tagged by `k`");
  Object o(*this, n);
  switch (static_cast<StepKind>(choice(o.required(F::k), kStepKinds))) {
    // Mods may be left out, giving an empty modifier list; key is still required.
    case StepKind::shortcut: return step::Shortcut{o.or_default(F::mods, &D::words), o.req(F::key, &D::text)};
    case StepKind::text: return step::Text{o.req(F::text, &D::text)};
    case StepKind::delay: return step::Delay{o.req(F::ms, &D::u64)};
    case StepKind::url: return step::Url{o.req(F::url, &D::text)};
    case StepKind::app: return step::App{o.req(F::app, &D::text)};
    case StepKind::media: return step::Media{o.req(F::act, &D::text), o.opt(F::value, &D::i64)};
    case StepKind::shell: return step::Shell{o.req(F::cmd, &D::text)};
  }
  fail("unknown macro step", n.end);
}

std::vector<std::string> Decoder::words(Node& n) {
  if (n.kind != Kind::array) wrong_type(n, "a list of strings");
  std::vector<std::string> out;
  // Every element must be a string; the first non-string stops decoding with its error.
  for (std::size_t i = index_of(n) + 1; i < n.next; i = nodes_[i].next) out.push_back(text(nodes_[i]));
  return out;
}

std::vector<MacroStep> Decoder::steps(Node& n) {
  if (n.kind != Kind::array) wrong_type(n, "a list of macro steps");
  std::vector<MacroStep> out;
  // Steps are decoded in order, so the first bad step's error is the one reported.
  for (std::size_t i = index_of(n) + 1; i < n.next; i = nodes_[i].next) out.push_back(macro_step(nodes_[i]));
  return out;
}

}  // namespace

ParseResult parse_client(std::string_view text) {
  ParseResult result;
  try {
    Nodes nodes;
    // Starting capacity for a typical small message; build may still grow it, which happens before
    // any Decoder holds references into it.
    nodes.reserve(16);
    // An empty error string means the tree was built and decoding may proceed.
    result.error = tree::build(text, nodes);
    if (result.error.empty()) result.msg = Decoder(text, nodes).message();
  } catch (const Rejected& rejected) {
    result.error = rejected.message;
  } catch (const std::exception& e) {
    // Other exceptions, such as allocation failures, report their own text, so nothing escapes
    // parse_client.
    result.error = e.what();
  } catch (...) {
    result.error = "message could not be read";
  }
  return result;
}

}  // namespace kestrova::protocol
