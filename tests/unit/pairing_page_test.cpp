/*
 * Tests the pairing page's parts that need no sockets: escaping for HTML, JavaScript strings and
 * URLs, and form decoding. It also covers rendering the page from a PageView, request routing
 * through handle with a stubbed forget, and deriving the page port and URL. Last comes the Windows
 * browser-launch command line. The Routing fixture's Context records every key passed to forget,
 * so a test can check both the response and whether forget ran.
 */
#include <gtest/gtest.h>

#include <map>

#include "pairing_page/address.hpp"
#include "pairing_page/browser.hpp"
#include "pairing_page/escape.hpp"
#include "pairing_page/handle.hpp"
#include "pairing_page/render.hpp"

namespace kestrova::pairing_page {
namespace {

TEST(PairingPageEscape, Html) {
  // All five HTML-special characters are replaced, & included, so text that already holds an
  // entity is escaped once more.
  EXPECT_EQ(html_escape("<a href=\"x\">&'"), "&lt;a href=&quot;x&quot;&gt;&amp;&#39;");
  EXPECT_EQ(html_escape("&amp; stays one level"), "&amp;amp; stays one level");
  // Backslash, slash and non-ASCII bytes pass unchanged.
  EXPECT_EQ(html_escape("Ann \xC3\xA9 \\ /"), "Ann \xC3\xA9 \\ /");
}

TEST(PairingPageEscape, JavaScriptStringBody) {
  EXPECT_EQ(js_string_body("Ann 2"), "Ann 2");
  EXPECT_EQ(js_string_body("a'b\"c\\d\n</script>"),
            "a\\u0027b\\u0022c\\u005cd\\u000a\\u003c\\u002fscript\\u003e");
  EXPECT_EQ(js_string_body("\xC3\xA9"), "\\u00e9");
  EXPECT_EQ(js_string_body("\xF0\x9F\x98\x80"), "\\ud83d\\ude00");  // U+1F600 as a surrogate pair
  // A byte that is not valid UTF-8 becomes the replacement escape instead of being copied.
  EXPECT_EQ(js_string_body("\xFF"), "\\ufffd");
}

TEST(PairingPageEscape, UrlEncode) {
  // Only letters, digits and - . _ ~ survive; every other byte is percent-encoded with upper-case
  // hex, and space becomes %20, not +.
  EXPECT_EQ(url_encode("Ann's phone"), "Ann%27s%20phone");
  EXPECT_EQ(url_encode("aZ09-._~+&=%\xC3\xA9"), "aZ09-._~%2B%26%3D%25%C3%A9");
}

TEST(PairingPageEscape, FormFieldTable) {
  // form_field returns the first value of the exact field name. + means space and malformed
  // percent escapes stay literal. A name without '=' gives an empty value, an absent name gives
  // nullopt, and only the first '=' splits.
  const std::map<std::string, std::optional<std::string>> cases = {
      {"a=1&id=abc%20def&id=x", "abc def"},
      {"id=a+b", "a b"},
      {"id=%zz", "%zz"},
      {"id=%4", "%4"},
      {"id=%C3%A9%FF", "\xC3\xA9\xEF\xBF\xBD"},
      {"id=", ""},
      {"id", ""},
      {"name=x", std::nullopt},
      {"xid=1&idx=2", std::nullopt},
      {"", std::nullopt},
      {"id=a=b", "a=b"},
  };
  for (const auto& [body, expected] : cases) EXPECT_EQ(form_field(body, "id"), expected) << body;
  // url_encode output decodes back to the same bytes through form_field.
  EXPECT_EQ(form_field(url_encode("x") + "&id=" + url_encode("Ann's \"phone\" & \xF0\x9F\x98\x80"), "id"),
            "Ann's \"phone\" & \xF0\x9F\x98\x80");
}

PageView view_with(std::vector<PairedPhone> phones) {
  // The device name holds < and > so title and heading escaping can be checked.
  return {"Desk <1>", "0427", "192.168.1.20", 1978, "<svg>QR</svg>", std::move(phones)};
}

TEST(PairingPageRender, SubtitleByCount) {
  EXPECT_EQ(subtitle(0), "No phone paired yet");
  EXPECT_EQ(subtitle(1), "One phone paired \xC2\xB7 scan to add another");
  EXPECT_EQ(subtitle(3), "3 phones paired \xC2\xB7 scan to add another");
}

TEST(PairingPageRender, PageCarriesTheStateInOrder) {
  const std::string html = render(view_with({}));
  EXPECT_EQ(html.rfind("<!doctype html>\n<html lang=\"en\">", 0), 0u);
  EXPECT_NE(html.find("<title>Pair with Desk &lt;1&gt;</title>"), std::string::npos);
  EXPECT_NE(html.find("<meta http-equiv=\"refresh\" content=\"20\">"), std::string::npos);
  const std::vector<std::string> in_order = {
      "<div class=\"kicker\">Kestrova \xC2\xB7 pair a phone</div>",
      "<h1>Desk &lt;1&gt;</h1>",
      "<p class=\"sub\">No phone paired yet</p>",
      "<div class=\"qr\"><svg>QR</svg></div>",
      "<div class=\"pin\">0427</div>",
      "<div class=\"addr\">192.168.1.20:1978</div>",
      "<li>Open Kestrova on the phone.</li>",
      "<div class=\"foot\">This page is only reachable from this computer.</div>",
      "function forget(id, name)",
  };
  // Each piece is searched for after the end of the previous match, so they must appear in this
  // order.
  std::size_t at = 0;
  for (const auto& piece : in_order) {
    const auto found = html.find(piece, at);
    ASSERT_NE(found, std::string::npos) << piece;
    at = found + piece.size();
  }
  // With no phones the paired section is left out entirely.
  EXPECT_EQ(html.find("Paired phones"), std::string::npos);
}

TEST(PairingPageRender, PhoneRowsEscapeNamesForHtmlAndScript) {
  // Names carry quotes, tags and a backslash and ids carry '-' and a quote; each is HTML-escaped
  // in the span and script-escaped inside the onclick call.
  const std::string html = render(view_with({{"Ann's <b>\"phone\"</b>", "id-1"}, {"back\\slash", "id'2"}}));
  EXPECT_NE(html.find("<p class=\"sub\">2 phones paired"), std::string::npos);
  EXPECT_NE(html.find("<div class=\"paired\"><h2>Paired phones</h2>"
                      "<div class=\"row\"><span>Ann&#39;s &lt;b&gt;&quot;phone&quot;&lt;/b&gt;</span>\n"
                      "<button onclick=\"forget('id\\u002d1', "
                      "'Ann\\u0027s \\u003cb\\u003e\\u0022phone\\u0022\\u003c\\u002fb\\u003e')\">Unpair</button></div>"
                      "<div class=\"row\"><span>back\\slash</span>\n"
                      "<button onclick=\"forget('id\\u00272', 'back\\u005cslash')\">Unpair</button></div></div>"),
            std::string::npos);
  // No raw tag from a name reaches the page.
  EXPECT_EQ(html.find("<b>\"phone"), std::string::npos);
}

// The request routing, with a forget that records what it was asked.
struct Routing : ::testing::Test {
  std::vector<std::string> asked;
  // What the stub forget returns; tests change it between calls to reach each outcome.
  ForgetResult next = Unpaired{"id-1", "Ann"};
  // Page port 1979, a renderer that returns "PAGE", and a forget that records its key before
  // answering.
  Context context{1979, [] { return std::string("PAGE"); },
                  [this](const std::string& key) {
                    asked.push_back(key);
                    return next;
                  }};
  // By default a POST looks local and names the correct host.
  static Request post(std::string body, bool local = true, std::string host = "127.0.0.1:1979") {
    return {"POST", "/forget", std::move(host), local, std::move(body)};
  }
};

TEST_F(Routing, EveryOtherRequestGetsThePage) {
  for (const Request& r : std::vector<Request>{{"GET", "/", "127.0.0.1:1979", false, ""},
                                               {"GET", "/anything?x=1", "localhost:1979", false, ""},
                                               {"HEAD", "/", "LOCALHOST:1979", false, ""},
                                               {"post", "/forget", "127.0.0.1:1979", true, "id=x"},
                                               {"POST", "/forget/", "127.0.0.1:1979", true, "id=x"},
                                               {"GET", "/forget", "127.0.0.1:1979", true, "id=x"}}) {
    const Response response = handle(r, context);
    EXPECT_EQ(response.status, 200) << r.method << " " << r.target;
    EXPECT_EQ(response.body, "PAGE");
  }
  EXPECT_TRUE(asked.empty());
}

TEST_F(Routing, OnlyOurOwnHostIsAnswered) {
  // The Host check comes first for every request: missing, empty, portless, wrong port, another
  // host, a longer port or the IPv6 loopback all get 403, and forget never runs.
  for (const std::optional<std::string>& host : std::vector<std::optional<std::string>>{
           std::nullopt, "", "127.0.0.1", "127.0.0.1:1978", "evil.example:1979", "localhost.evil:1979",
           "127.0.0.1:19790", "[::1]:1979"}) {
    Request get{"GET", "/", host, false, ""};
    EXPECT_EQ(handle(get, context).status, 403) << host.value_or("(none)");
    Request forget = post("id=x");
    forget.host = host;
    EXPECT_EQ(handle(forget, context).status, 403);
  }
  EXPECT_TRUE(asked.empty());
}

TEST_F(Routing, ForgetAnswers) {
  // A POST without the local header is refused before its body is read; an empty or absent id is a
  // 400 without calling forget.
  EXPECT_EQ(handle(post("id=x", false), context).status, 403);
  EXPECT_EQ(handle(post("id=x", false), context).body, "<h1>Not from here</h1>");
  for (const char* body : {"id=", "name=x", ""}) {
    const Response r = handle(post(body), context);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_EQ(r.body, "<h1>No device</h1>");
  }
  EXPECT_TRUE(asked.empty());

  // Only the first id value, decoded, reaches forget; success answers with the page itself.
  const Response done = handle(post("a=1&id=abc%20def&id=x"), context);
  EXPECT_EQ(done.status, 200);
  EXPECT_EQ(done.body, "PAGE");
  EXPECT_EQ(asked, std::vector<std::string>{"abc def"});

  // NoSuchDevice maps to 404 and NotSaved to 500; the error's detail does not appear in the body.
  next = NoSuchDevice{};
  EXPECT_EQ(handle(post("id=nobody"), context).status, 404);
  EXPECT_EQ(handle(post("id=nobody"), context).body, "<h1>No such device</h1>");

  next = NotSaved{Error("writing config.json", Error("disk full"))};
  EXPECT_EQ(handle(post("id=x"), context).status, 500);
  EXPECT_EQ(handle(post("id=x"), context).body, "<h1>Could not save</h1>");
}

TEST(PairingPageAddress, PortAndUrl) {
  // The page port is the main port plus one, so 65535 has none and url then throws.
  EXPECT_EQ(page_port(1978), 1979);
  EXPECT_EQ(page_port(65535), std::nullopt);
  EXPECT_EQ(url(1978), "http://127.0.0.1:1979/");
  EXPECT_THROW(url(65535), Error);
}

TEST(PairingPageBrowser, WindowsStartCommandLine) {
  // An empty quoted title lets the URL be start's target; URLs containing & or " are refused with
  // Error rather than passed to cmd.
  EXPECT_EQ(start_command_line("http://127.0.0.1:1979/"), "cmd /C start \"\" http://127.0.0.1:1979/");
  EXPECT_THROW(start_command_line("http://x/&calc"), Error);
  EXPECT_THROW(start_command_line("http://x/\"a"), Error);
}

}  // namespace
}  // namespace kestrova::pairing_page
