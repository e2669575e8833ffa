/*
 * Pins down the JSON wire format in both directions. parse_client must turn each accepted phone
 * message into the exact ClientMsg variant, and must refuse each bad one with a fixed error text
 * that includes its position. write and write_to must emit server messages as exact bytes. The
 * cases live in static tables, each walked by one test, with SCOPED_TRACE naming the input of any
 * failing case. Further tests cover deep nesting, long quoted values, macro step kind names,
 * appending writes and a write-then-read round trip of escaped text.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "protocol.hpp"

namespace kestrova::protocol {
namespace {

// ---- reading: accepted texts ----

struct Accepted {
  // Points at a string literal, which lives for the whole run, so the view stays valid inside the
  // static table.
  std::string_view text;
  // What parse_client must produce. It is compared with the variant's ==, so every field must
  // match, optional ones included.
  ClientMsg expected;
};

const std::vector<Accepted>& accepted_cases() {
  static const std::vector<Accepted> cases = {
      {R"({"t":"hello","device_id":"d1","device_name":"Phone","token":"tok","proto":1})",
       client::Hello{.device_id = "d1", .device_name = "Phone", .token = "tok", .proto = 1}},
      // Tag last, optional given as null, largest u32.
      {R"({"device_id":"d1","device_name":"P","token":null,"proto":4294967295,"t":"hello"})",
       client::Hello{.device_id = "d1", .device_name = "P", .token = std::nullopt, .proto = 4294967295u}},
      {R"({"t":"pair_request","pin":"0420","device_id":"d2","device_name":"Pad"})",
       client::PairRequest{.pin = "0420", .device_id = "d2", .device_name = "Pad"}},
      {R"({"t":"screen_watch","on":true,"max_width":1280,"fps":15,"tiles":true})",
       client::ScreenWatch{.on = true, .max_width = 1280u, .fps = 15u, .tiles = true}},
      {R"({"t":"screen_watch","on":false,"max_width":null,"tiles":null})", client::ScreenWatch{.on = false}},
      {R"({"t":"click","btn":"l"})", client::Click{.btn = Btn::L}},
      {R"({"t":"click","btn":"l","id":null})", client::Click{.btn = Btn::L}},
      {R"({"t":"click","btn":"m","id":3})", client::Click{.btn = Btn::M, .id = 3u}},
      {R"({"t":"button","btn":"r","dir":"down","id":4})", client::Button{.btn = Btn::R, .dir = Dir::Down, .id = 4u}},
      {R"({"t":"button","btn":"l","dir":"up"})", client::Button{.btn = Btn::L, .dir = Dir::Up}},
      // Integers are numbers too.
      {R"({"t":"move_abs","x":1,"y":0})", client::MoveAbs{.x = 1, .y = 0}},
      {R"({"t":"move_abs","x":0.25,"y":-1e-1,"id":9})", client::MoveAbs{.x = 0.25, .y = -0.1, .id = 9u}},
      {R"({"t":"key_text","text":"h\u00e9\n\"x\"","id":1})", client::KeyText{.text = "h\xC3\xA9\n\"x\"", .id = 1u}},
      {R"({"t":"key_combo","mods":["ctrl","shift"],"key":"t"})",
       client::KeyCombo{.mods = {"ctrl", "shift"}, .key = "t"}},
      {R"({"t":"key_combo","mods":[],"key":"f5","id":2})", client::KeyCombo{.mods = {}, .key = "f5", .id = 2u}},
      {R"({"t":"media","act":"vol_set","value":-9223372036854775808,"id":5})",
       client::Media{.act = "vol_set", .value = INT64_MIN, .id = 5u}},
      {R"({"t":"media","act":"vol_set","value":9223372036854775807})",
       client::Media{.act = "vol_set", .value = INT64_MAX}},
      {R"({"t":"media","act":"play_pause"})", client::Media{.act = "play_pause"}},
      {R"({"t":"power","act":"lock","id":6})", client::Power{.act = "lock", .id = 6u}},
      // Tag not first; unknown keys of any shape are ignored, even repeated ones.
      {R"({"id":7,"t":"ping"})", client::Ping{7}},
      {R"({"t":"ping","id":7,"extra":true})", client::Ping{7}},
      {R"({"t":"ping","extra":{"id":[1,{"t":null}],"x":"y"},"id":7,"zz":1,"zz":2})", client::Ping{7}},
      // A key that another message lists is unknown to this one.
      {R"({"t":"ping","id":7,"text":1,"text":2})", client::Ping{7}},
      {"\n { \"t\" : \"ping\" ,\r\n\t\"id\" : 18446744073709551615 } \n", client::Ping{UINT64_MAX}},
      {R"({"t":"clip_get","id":0})", client::ClipGet{0}},
      {R"({"t":"clip_set","text":"","id":8})", client::ClipSet{.text = "", .id = 8}},
      {R"({"t":"clip_set_image","png_base64":"iVBORw0KGgo=","id":9})",
       client::ClipSetImage{.png_base64 = "iVBORw0KGgo=", .id = 9}},
      {R"({"t":"clip_watch","on":true,"id":10})", client::ClipWatch{.on = true, .id = 10}},
      {R"({"t":"apps_list","id":11})", client::AppsList{11}},
      // Name defaults to empty.
      {R"({"t":"macro_run","id":1,"steps":[]})", client::MacroRun{.id = 1}},
      {R"({"t":"macro_run","id":12,"name":"Morning","steps":[
          {"k":"shortcut","mods":["ctrl"],"key":"c"},
          {"key":"v","k":"shortcut","note":"no mods"},
          {"k":"text","text":"hi"},
          {"k":"delay","ms":250},
          {"k":"url","url":"https://example.org/"},
          {"k":"app","app":"notepad"},
          {"k":"media","act":"vol_set","value":30},
          {"k":"media","act":"mute","value":null},
          {"k":"shell","cmd":"echo hi"}]})",
       client::MacroRun{.id = 12,
                        .name = "Morning",
                        .steps = {step::Shortcut{.mods = {"ctrl"}, .key = "c"}, step::Shortcut{.mods = {}, .key = "v"},
                                  step::Text{"hi"}, step::Delay{250}, step::Url{"https://example.org/"},
                                  step::App{"notepad"}, step::Media{.act = "vol_set", .value = 30},
                                  step::Media{.act = "mute"}, step::Shell{"echo hi"}}}},
  };
  return cases;
}

// One pass over the table. SCOPED_TRACE tags each failure with the input text.
TEST(ProtocolRead, AcceptsEveryMessageShape) {
  for (const Accepted& c : accepted_cases()) {
    SCOPED_TRACE(c.text);
    ParseResult r = parse_client(c.text);
    // Success leaves the error empty rather than holding any message.
    EXPECT_EQ(r.error, "");
    ASSERT_TRUE(r.msg.has_value());
    // Compares the variant index first, so a wrong message kind fails with a plain number before
    // the deep comparison.
    EXPECT_EQ(r.msg->index(), c.expected.index());
    EXPECT_TRUE(*r.msg == c.expected);
  }
}

// ---- reading: refused texts ----

struct Refused {
  std::string_view text;
  std::string_view error;  // the whole message, position included
};

const std::vector<Refused>& refused_cases() {
  // Positions name the column of the last character read. For {"t":"ping"} that is the closing
  // brace at column 12; for {"t":5} it is the 5 at column 6. Numbers keep JSON's own typing: 1e2
  // counts as floating point even though it is whole, and 18446744073709551616, one past the u64
  // limit, is reported as floating point too.
  static const std::vector<Refused> cases = {
      {R"({"t":"ping"})", "missing field `id` at line 1 column 12"},
      {R"({"id":7})", "missing field `t` at line 1 column 8"},
      {R"({"t":"zoom"})",
       "unknown variant `zoom`, expected one of `hello`, `pair_request`, `screen_watch`, `click`, `button`, "
       "`move_abs`, `key_text`, `key_combo`, `media`, `power`, `ping`, `clip_get`, `clip_set`, `clip_set_image`, "
       "`clip_watch`, `apps_list`, `macro_run` at line 1 column 11"},
      {R"({"t":5})", "invalid type: integer `5`, expected a string at line 1 column 6"},
      {R"({"t":"click","btn":"x"})", "unknown variant `x`, expected one of `l`, `m`, `r` at line 1 column 22"},
      {R"({"t":"click","btn":"L"})", "unknown variant `L`, expected one of `l`, `m`, `r` at line 1 column 22"},
      {R"({"t":"button","btn":"l","dir":"sideways"})",
       "unknown variant `sideways`, expected one of `down`, `up` at line 1 column 40"},
      {R"({"t":"ping","id":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 19"},
      {R"({"t":"ping","id":1.5})", "invalid type: floating point `1.5`, expected u64 at line 1 column 20"},
      {R"({"t":"ping","id":1e2})", "invalid type: floating point `100`, expected u64 at line 1 column 20"},
      {R"({"t":"ping","id":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e+19`, expected u64 at line 1 column 37"},
      {R"({"t":"ping","id":"7"})", "invalid type: string \"7\", expected u64 at line 1 column 20"},
      {R"({"t":"hello","device_id":"a","device_name":"b","proto":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 65"},
      {R"({"t":"hello","device_id":"a","device_name":"b","proto":null})",
       "invalid type: null, expected u32 at line 1 column 59"},
      {R"({"t":"hello","device_id":"a","proto":1})", "missing field `device_name` at line 1 column 39"},
      {R"({"t":"screen_watch","on":true,"fps":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 38"},
      {R"({"t":"screen_watch","on":"yes"})", "invalid type: string \"yes\", expected a boolean at line 1 column 30"},
      {R"({"t":"media","act":"vol_set","value":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 56"},
      {R"({"t":"media","act":"vol_set","value":2.5})",
       "invalid type: floating point `2.5`, expected i64 at line 1 column 40"},
      {R"({"t":"move_abs","x":"1","y":0})", "invalid type: string \"1\", expected f64 at line 1 column 23"},
      {R"({"t":"key_text","text":5})", "invalid type: integer `5`, expected a string at line 1 column 24"},
      {R"({"t":"key_combo","mods":"ctrl","key":"c"})",
       "invalid type: string \"ctrl\", expected a list of strings at line 1 column 30"},
      {R"({"t":"key_combo","mods":["ctrl",1],"key":"c"})",
       "invalid type: integer `1`, expected a string at line 1 column 33"},
      {R"({"t":"clip_watch","on":true})", "missing field `id` at line 1 column 28"},
      // A listed key twice; the second one is reported.
      {R"({"t":"ping","id":1,"id":2})", "duplicate field `id` at line 1 column 23"},
      {R"({"t":"ping","t":"ping","id":1})", "duplicate field `t` at line 1 column 15"},
      {R"({"t":"macro_run","id":1})", "missing field `steps` at line 1 column 24"},
      {R"({"t":"macro_run","id":1,"name":null,"steps":[]})",
       "invalid type: null, expected a string at line 1 column 35"},
      {R"({"t":"macro_run","id":1,"steps":{}})", "invalid type: map, expected a list of macro steps at line 1 column 34"},
      // One bad step spoils the whole macro.
      {R"({"t":"macro_run","id":1,"steps":[{"k":"text","text":"a"},{"k":"delay","ms":-5}]})",
       "invalid value: integer `-5`, expected u64 at line 1 column 77"},
      {R"({"t":"macro_run","id":1,"steps":[{"k":"teleport"}]})",
       "unknown variant `teleport`, expected one of `shortcut`, `text`, `delay`, `url`, `app`, `media`, `shell` "
       "at line 1 column 48"},
      {R"({"t":"macro_run","id":1,"steps":[{"key":"c"}]})", "missing field `k` at line 1 column 44"},
      {R"({"t":"macro_run","id":1,"steps":[{"k":"shortcut"}]})", "missing field `key` at line 1 column 49"},
      {R"({"t":"macro_run","id":1,"steps":[{"k":"text","text":"a","text":"b"}]})",
       "duplicate field `text` at line 1 column 62"},
      {R"({"t":"macro_run","id":1,"steps":["text"]})",
       "invalid type: string \"text\", expected a macro step object tagged by `k` at line 1 column 39"},
      // Not an object at all.
      {R"([{"t":"ping","id":1}])", "invalid type: sequence, expected a message object tagged by `t` at line 1 column 21"},
      {R"("ping")", "invalid type: string \"ping\", expected a message object tagged by `t` at line 1 column 6"},
      // Positions count lines.
      {"{\n  \"t\": \"ping\",\n  \"id\": -1\n}", "invalid value: integer `-1`, expected u64 at line 3 column 10"},
      // Syntax errors come from the JSON parser with its own wording and position.
      {R"({"t":"ping","id":7} x)",
       "parse error at line 1, column 21: syntax error while parsing value - invalid literal; last read: '7} x'; "
       "expected end of input"},
      {R"({"t":"ping","id":7)",
       "parse error at line 1, column 19: syntax error while parsing object - unexpected end of input; expected '}'"},
      {"", "parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; expected "
           "'[', '{', or a literal"},
      {"{\"t\":\"key_text\",\"text\":\"\xFF\"}",
       "parse error at line 1, column 25: syntax error while parsing value - invalid string: ill-formed UTF-8 byte; "
       "last read: '\"\xFF'"},
  };
  return cases;
}

TEST(ProtocolRead, RefusesWithPositionedMessage) {
  for (const Refused& c : refused_cases()) {
    SCOPED_TRACE(c.text);
    ParseResult r = parse_client(c.text);
    // A refusal leaves no message at all, even when the fault is a single macro step.
    EXPECT_FALSE(r.msg.has_value());
    // Compared whole, so any change to wording, quoting or position breaks the case.
    EXPECT_EQ(r.error, c.error);
  }
}

// Generated texts: nesting far deeper than any message uses, and a value too
// long to quote back whole.
TEST(ProtocolRead, DeepNestingAndLongValues) {
  // A hundred thousand opening brackets followed by as many closing ones.
  const std::size_t depth = 100000;
  const std::string deep = std::string(depth, '[') + std::string(depth, ']');

  // Junk under an unknown key is skipped however deep it goes, and the id after it is still read.
  ParseResult ignored = parse_client(R"({"t":"ping","junk":)" + deep + R"(,"id":3})");
  ASSERT_TRUE(ignored.msg.has_value()) << ignored.error;
  EXPECT_TRUE(*ignored.msg == ClientMsg{client::Ping{3}});

  const std::string wrong = R"({"t":"ping","id":)" + deep + "}";
  EXPECT_EQ(parse_client(wrong).error,
            fmt::format("invalid type: sequence, expected u64 at line 1 column {}", wrong.size() - 1));

  // The modifiers' elements are the deepest values a message looks into.
  EXPECT_EQ(parse_client(R"({"t":"macro_run","id":1,"steps":[{"k":"shortcut","key":"a","mods":[[["x"]]]}]})").error,
            "invalid type: sequence, expected a string at line 1 column 74");

  // Sixty-three x's, then the six-character escape for é, then 1000 y's. The error quotes only the
  // x's, stopping before the é, and adds "...". Column 1090 is 20 characters of lead, plus 1069 of
  // value, plus the closing quote.
  const std::string long_btn = std::string(63, 'x') + "\\u00e9" + std::string(1000, 'y');
  EXPECT_EQ(parse_client(R"({"t":"click","btn":")" + long_btn + "\"}").error,
            "unknown variant `" + std::string(63, 'x') + "...`, expected one of `l`, `m`, `r` at line 1 column 1090");
}

TEST(ProtocolRead, StepKindNamesFollowTheKTag) {
  // One step of each kind, each with empty or zero values, which still parse.
  ParseResult r = parse_client(R"({"t":"macro_run","id":1,"steps":[{"k":"shortcut","key":"a"},{"k":"text","text":""},
      {"k":"delay","ms":0},{"k":"url","url":""},{"k":"app","app":""},{"k":"media","act":"next"},{"k":"shell","cmd":""}]})");
  ASSERT_TRUE(r.msg.has_value()) << r.error;
  std::vector<std::string_view> kinds;
  // std::get assumes the message is a MacroRun. The ASSERT above has already made sure a message
  // exists.
  for (const MacroStep& s : std::get<client::MacroRun>(*r.msg).steps) kinds.push_back(kind_name(s));
  // kind_name gives back the same word as each step's k tag, in the order the steps were given.
  EXPECT_EQ(kinds, (std::vector<std::string_view>{"shortcut", "text", "delay", "url", "app", "media", "shell"}));
}

// ---- writing ----

struct Written {
  // Built with designated initializers. Fields left unset keep their defaults, which the writer
  // either omits or writes as null.
  ServerMsg msg;
  std::string_view json;
};

const std::vector<Written>& written_cases() {
  static const std::vector<Written> cases = {
      {server::ScreenStatus{.available = true, .width = 1920u, .height = 1080u},
       R"({"t":"screen_status","available":true,"width":1920,"height":1080})"},
      {server::ScreenStatus{.available = false, .reason = "screen view is not available on Windows yet"},
       R"({"t":"screen_status","available":false,"reason":"screen view is not available on Windows yet"})"},
      {server::Welcome{.server_id = "sid",
                       .server_name = "Desk",
                       .os = "windows",
                       .desktop = "KDE",
                       .ver = "0.1.0",
                       .focused_app = "Editor",
                       .focused_bundle = "C:\\Apps\\editor.exe",
                       .volume = 40,
                       .caps = {"input", "media"},
                       .mac = "00:11:22:33:44:55",
                       .input_warning = "no input"},
       R"({"t":"welcome","server_id":"sid","server_name":"Desk","os":"windows","desktop":"KDE","ver":"0.1.0",)"
       R"("focused_app":"Editor","focused_bundle":"C:\\Apps\\editor.exe","volume":40,"caps":["input","media"],)"
       R"("mac":"00:11:22:33:44:55","input_warning":"no input"})"},
      // Absent: null where the field is always present, nothing where it is optional.
      {server::Welcome{.server_id = "sid", .server_name = "Desk", .os = "windows", .ver = "0.1.0"},
       R"({"t":"welcome","server_id":"sid","server_name":"Desk","os":"windows","ver":"0.1.0","focused_app":null,)"
       R"("volume":null,"caps":[],"mac":null})"},
      {server::ApprovalPending{"Desk"}, R"({"t":"approval_pending","server_name":"Desk"})"},
      {server::PairRequired{"sid"}, R"({"t":"pair_required","server_id":"sid"})"},
      {server::PairOk{"tok"}, R"({"t":"pair_ok","token":"tok"})"},
      {server::PairFail{.reason = "wrong_pin", .attempts_left = 4}, R"({"t":"pair_fail","reason":"wrong_pin","attempts_left":4})"},
      {server::PairFail{.reason = "locked_out", .attempts_left = 255},
       R"({"t":"pair_fail","reason":"locked_out","attempts_left":255})"},
      {server::Ack{7}, R"({"t":"ack","id":7})"},
      {server::Nack{.id = 8, .code = "macro_step_shell", .msg = "shell steps are off"},
       R"({"t":"nack","id":8,"code":"macro_step_shell","msg":"shell steps are off"})"},
      {server::Pong{UINT64_MAX}, R"({"t":"pong","id":18446744073709551615})"},
      {server::Focus{.app = "Editor", .bundle = "editor.exe"}, R"({"t":"focus","app":"Editor","bundle":"editor.exe"})"},
      {server::Focus{.app = "Editor"}, R"({"t":"focus","app":"Editor"})"},
      {server::Volume{55}, R"({"t":"volume","value":55})"},
      {server::Volume{-1}, R"({"t":"volume","value":-1})"},
      {server::Error{.code = "proto", .msg = "server speaks v1"}, R"({"t":"error","code":"proto","msg":"server speaks v1"})"},
      {server::Apps{{AppInfo{"Editor", "editor.exe"}, AppInfo{"Shell", std::nullopt}}},
       R"({"t":"apps","apps":[{"name":"Editor","bundle":"editor.exe"},{"name":"Shell"}]})"},
      {server::Apps{}, R"({"t":"apps","apps":[]})"},
      {server::Clipboard{}, R"({"t":"clipboard","concealed":false})"},
      {server::Clipboard{.text = "hi", .png_base64 = "iVBO", .concealed = true},
       R"({"t":"clipboard","text":"hi","png_base64":"iVBO","concealed":true})"},
      {server::MacroProgress{.id = 3, .step = 2, .total = 5, .state = "running"},
       R"({"t":"macro_progress","id":3,"step":2,"total":5,"state":"running"})"},
      // Escaping: quote, backslash and control characters; everything else as UTF-8 bytes.
      {server::Error{.code = "bad_json", .msg = std::string("say \"hi\" C:\\x\n\r\t\b\f\x01\x1f\x7f ") +
                                                "\xC3\xA9 \xF0\x9F\x98\x80"},
       "{\"t\":\"error\",\"code\":\"bad_json\",\"msg\":\"say \\\"hi\\\" C:\\\\x\\n\\r\\t\\b\\f\\u0001\\u001f\x7f "
       "\xC3\xA9 \xF0\x9F\x98\x80\"}"},
      {server::PairOk{std::string("a\0b", 3)}, R"({"t":"pair_ok","token":"a\u0000b"})"},
  };
  return cases;
}

TEST(ProtocolWrite, ExactBytes) {
  for (const Written& c : written_cases()) {
    SCOPED_TRACE(c.json);
    // write returns a fresh string, and the expected text is matched byte for byte, key order
    // included.
    EXPECT_EQ(write(c.msg), c.json);
  }
}

TEST(ProtocolWrite, WriteToAppendsToTheBuffer) {
  std::string buffer = "keep:";
  // write_to appends after whatever the buffer already holds, and puts no separator between
  // messages.
  write_to(server::Ack{1}, buffer);
  write_to(server::Pong{2}, buffer);
  EXPECT_EQ(buffer, R"(keep:{"t":"ack","id":1}{"t":"pong","id":2})");
}

TEST(ProtocolWrite, AppInfoAlone) {
  // An AppInfo written alone has no t tag and takes the same shape as inside the apps list. A
  // missing bundle drops the key.
  EXPECT_EQ(write(AppInfo{"Editor", "editor.exe"}), R"({"name":"Editor","bundle":"editor.exe"})");
  EXPECT_EQ(write(AppInfo{"Shell", std::nullopt}), R"({"name":"Shell"})");
}

// What the server writes, the reader's JSON layer takes back unchanged: the
// escaping round-trips every byte value that is valid in a string.
TEST(ProtocolWrite, EscapedTextReadsBack) {
  std::string all;
  // Every byte from 1 to 0x7f, so each control character, the quote and the backslash must be
  // escaped. The byte 0 is left to the pair_ok case.
  for (int c = 1; c < 0x80; ++c) all += static_cast<char>(c);
  all += "\xC3\xA9\xF0\x9F\x98\x80";
  std::string out = write(server::Error{.code = "c", .msg = all});
  // Reuse the reader on a phone message carrying the same string.
  std::string as_phone = R"({"t":"key_text","text":)" + out.substr(out.find(R"("msg":)") + 6);
  ParseResult r = parse_client(as_phone);
  ASSERT_TRUE(r.msg.has_value()) << r.error;
  // Equality shows that escaping followed by unescaping neither loses nor adds any byte.
  EXPECT_EQ(std::get<client::KeyText>(*r.msg).text, all);
}

}  // namespace
}  // namespace kestrova::protocol
