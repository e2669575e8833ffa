#pragma once
// The JSON vocabulary between phone and server. Every text frame is one object
// tagged by "t" ("k" for macro steps). Reading is strict about types, ranges
// and duplicate keys and lenient about key order and unknown keys; writing is
// compact with the tag first and a fixed field order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrova::protocol {

inline constexpr std::uint32_t kProtocolVersion = 1;

enum class Btn : std::uint8_t { L, M, R };
enum class Dir : std::uint8_t { Down, Up };

// "L", "M" or "R": the button's name in log fields.
std::string_view debug_name(Btn b);

struct AppInfo {
  std::string name;
  std::optional<std::string> bundle;
  bool operator==(const AppInfo&) const = default;
};

// ---- macro steps ("k" tagged) ----
namespace step {
struct Shortcut { std::vector<std::string> mods; std::string key; bool operator==(const Shortcut&) const = default; };
struct Text { std::string text; bool operator==(const Text&) const = default; };
struct Delay { std::uint64_t ms = 0; bool operator==(const Delay&) const = default; };
struct Url { std::string url; bool operator==(const Url&) const = default; };
struct App { std::string app; bool operator==(const App&) const = default; };
struct Media { std::string act; std::optional<std::int64_t> value; bool operator==(const Media&) const = default; };
struct Shell { std::string cmd; bool operator==(const Shell&) const = default; };
}  // namespace step
using MacroStep = std::variant<step::Shortcut, step::Text, step::Delay, step::Url, step::App, step::Media, step::Shell>;
// The step's kind word: "shortcut", "text", "delay", "url", "app", "media", "shell".
std::string_view kind_name(const MacroStep& s);

// ---- phone to server ----
namespace client {
struct Hello { std::string device_id; std::string device_name; std::optional<std::string> token; std::uint32_t proto = 0; bool operator==(const Hello&) const = default; };
struct PairRequest { std::string pin; std::string device_id; std::string device_name; bool operator==(const PairRequest&) const = default; };
struct ScreenWatch { bool on = false; std::optional<std::uint32_t> max_width; std::optional<std::uint32_t> fps; std::optional<bool> tiles; bool operator==(const ScreenWatch&) const = default; };
struct Click { Btn btn{}; std::optional<std::uint64_t> id; bool operator==(const Click&) const = default; };
struct Button { Btn btn{}; Dir dir{}; std::optional<std::uint64_t> id; bool operator==(const Button&) const = default; };
struct MoveAbs { double x = 0; double y = 0; std::optional<std::uint64_t> id; bool operator==(const MoveAbs&) const = default; };
struct KeyText { std::string text; std::optional<std::uint64_t> id; bool operator==(const KeyText&) const = default; };
struct KeyCombo { std::vector<std::string> mods; std::string key; std::optional<std::uint64_t> id; bool operator==(const KeyCombo&) const = default; };
struct Media { std::string act; std::optional<std::int64_t> value; std::optional<std::uint64_t> id; bool operator==(const Media&) const = default; };
struct Power { std::string act; std::optional<std::uint64_t> id; bool operator==(const Power&) const = default; };
struct Ping { std::uint64_t id = 0; bool operator==(const Ping&) const = default; };
struct ClipGet { std::uint64_t id = 0; bool operator==(const ClipGet&) const = default; };
struct ClipSet { std::string text; std::uint64_t id = 0; bool operator==(const ClipSet&) const = default; };
struct ClipSetImage { std::string png_base64; std::uint64_t id = 0; bool operator==(const ClipSetImage&) const = default; };
struct ClipWatch { bool on = false; std::uint64_t id = 0; bool operator==(const ClipWatch&) const = default; };
struct AppsList { std::uint64_t id = 0; bool operator==(const AppsList&) const = default; };
struct MacroRun { std::uint64_t id = 0; std::string name; std::vector<MacroStep> steps; bool operator==(const MacroRun&) const = default; };
}  // namespace client

using ClientMsg = std::variant<client::Hello, client::PairRequest, client::ScreenWatch, client::Click,
                               client::Button, client::MoveAbs, client::KeyText, client::KeyCombo,
                               client::Media, client::Power, client::Ping, client::ClipGet, client::ClipSet,
                               client::ClipSetImage, client::ClipWatch, client::AppsList, client::MacroRun>;

// ---- server to phone ----
namespace server {
struct ScreenStatus { bool available = false; std::optional<std::string> reason; std::optional<std::uint32_t> width; std::optional<std::uint32_t> height; };
struct Welcome {
  std::string server_id;
  std::string server_name;
  std::string os;
  std::optional<std::string> desktop;          // omitted if absent
  std::string ver;
  std::optional<std::string> focused_app;      // null if absent
  std::optional<std::string> focused_bundle;   // omitted if absent
  std::optional<std::int64_t> volume;          // null if absent
  std::vector<std::string> caps;
  std::optional<std::string> mac;              // null if absent
  std::optional<std::string> input_warning;    // omitted if absent
};
struct ApprovalPending { std::string server_name; };
struct PairRequired { std::string server_id; };
struct PairOk { std::string token; };
struct PairFail { std::string reason; std::uint8_t attempts_left = 0; };
struct Ack { std::uint64_t id = 0; };
struct Nack { std::uint64_t id = 0; std::string code; std::string msg; };
struct Pong { std::uint64_t id = 0; };
struct Focus { std::string app; std::optional<std::string> bundle; };
struct Volume { std::int64_t value = 0; };
struct Error { std::string code; std::string msg; };
struct Apps { std::vector<AppInfo> apps; };
struct Clipboard { std::optional<std::string> text; std::optional<std::string> png_base64; bool concealed = false; };
struct MacroProgress { std::uint64_t id = 0; std::uint64_t step = 0; std::uint64_t total = 0; std::string state; };
}  // namespace server

using ServerMsg = std::variant<server::ScreenStatus, server::Welcome, server::ApprovalPending, server::PairRequired,
                               server::PairOk, server::PairFail, server::Ack, server::Nack, server::Pong,
                               server::Focus, server::Volume, server::Error, server::Apps, server::Clipboard,
                               server::MacroProgress>;

// Either the message or the reader's error text, which names the line and
// column of the fault (syntax errors in the JSON library's own words). Never
// throws.
struct ParseResult {
  std::optional<ClientMsg> msg;
  std::string error;
};
ParseResult parse_client(std::string_view text);

// Compact JSON, "t" first, fields in their fixed order.
std::string write(const ServerMsg& msg);
// Appends to `out` instead (lets the writer reuse one buffer).
void write_to(const ServerMsg& msg, std::string& out);
std::string write(const AppInfo& app);

}  // namespace kestrova::protocol
