/*
 * Assembles the pairing page by concatenating fixed HTML fragments with escaped values. The values
 * are the server name (in both title and heading), a subtitle from the phone count, the ready-made
 * QR SVG, the PIN and address:port. Then come the instructions, a row with an Unpair button per
 * paired phone, and the closing script whose forget() posts with the local header. Each fragment
 * ends partway through a tag, so the order of appends in render must match the fragment
 * boundaries.
 */
#include "pairing_page/render.hpp"

#include <fmt/format.h>

#include "pairing_page/escape.hpp"

namespace kestrova::pairing_page {
namespace {

// Ends inside <title>, so the next append must be the escaped server name.
constexpr std::string_view kHead = R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width,initial-scale=1">
<title>Pair with )";

// Closes the title and ends inside <h1>, where the name goes a second time.
constexpr std::string_view kStyle = R"(</title>
<!-- The PIN rotates on every pairing, so the page reloads to stay truthful. -->
<meta http-equiv="refresh" content="20">
<style>
  :root { color-scheme: dark; }
  body {
    margin: 0; min-height: 100vh; display: flex; align-items: center; justify-content: center;
    background: #171514; color: #F3EFEA; font: 16px system-ui, -apple-system, "Segoe UI", Roboto, sans-serif;
  }
  .card { text-align: center; padding: 32px 24px; max-width: 440px; }
  .kicker { font-size: 12px; text-transform: uppercase; letter-spacing: 0.16em; color: #E1AD66; }
  h1 { font-size: 28px; margin: 10px 0 4px; }
  .sub { margin: 0 0 22px; opacity: 0.65; }
  .qr { display: inline-block; background: #fff; padding: 16px; border-radius: 18px; }
  .qr svg { display: block; width: 260px; height: 260px; }
  .pin {
    margin: 20px 0 4px; font-size: 44px; font-weight: 600; letter-spacing: 0.22em;
    font-variant-numeric: tabular-nums;
  }
  .addr { font: 13px ui-monospace, SFMono-Regular, Menlo, Consolas, monospace; opacity: 0.55; }
  ol { text-align: left; max-width: 330px; margin: 22px auto; padding-left: 22px; line-height: 1.5; }
  .paired { max-width: 330px; margin: 0 auto; text-align: left; }
  .paired h2 { font-size: 13px; font-weight: 600; text-transform: uppercase; letter-spacing: 0.12em; opacity: 0.6; }
  .row {
    display: flex; justify-content: space-between; align-items: center; gap: 12px;
    padding: 9px 0; border-top: 1px solid rgba(243, 239, 234, 0.12);
  }
  .row span { overflow-wrap: anywhere; }
  .row button {
    background: none; color: inherit; font-size: 12px; padding: 3px 10px; cursor: pointer;
    border: 1px solid rgba(243, 239, 234, 0.3); border-radius: 6px;
  }
  .row button:hover { border-color: #C95A4A; color: #E08B7C; }
  .foot { margin-top: 26px; font-size: 12px; opacity: 0.45; }
</style>
</head>
<body>
<div class="card">
  <div class="kicker">Kestrova · pair a phone</div>
  <h1>)";

constexpr std::string_view kInstructions = R"(<ol>
    <li>Open Kestrova on the phone.</li>
    <li>Tap <b>Scan QR</b> and point it here, or pick this computer from the
        list and type the PIN.</li>
    <li>That is the last time: the phone reconnects on its own after this.</li>
  </ol>
  )";

constexpr std::string_view kTail = R"(
  <div class="foot">This page is only reachable from this computer.</div>
</div>
<script>
// Unpairing sends a request header instead of submitting a form: another
// website's form cannot send a header, and the server refuses any forget
// request that lacks it.
function forget(id, name) {
  if (!confirm('Unpair ' + name + '? It will have to pair again to control this computer.')) return;
  fetch('/forget', {
    method: 'POST',
    headers: { 'X-Kestrova-Local': '1', 'Content-Type': 'application/x-www-form-urlencoded' },
    body: 'id=' + encodeURIComponent(id)
  }).finally(() => location.reload());
}
</script>
</body>
</html>
)";

std::string device_block(const std::vector<PairedPhone>& phones) {
  // No phones means no "Paired phones" heading at all.
  if (phones.empty()) return {};
  std::string rows;
  for (const auto& phone : phones) {
    // The onclick attribute holds two JavaScript string literals; each is
    // escaped for the script first and for the HTML attribute second.
    rows += fmt::format("<div class=\"row\"><span>{}</span>\n<button onclick=\"forget('{}', '{}')\">Unpair</button></div>",
                        html_escape(phone.name), html_escape(js_string_body(phone.device_id)),
                        html_escape(js_string_body(phone.name)));
  }
  return "<div class=\"paired\"><h2>Paired phones</h2>" + rows + "</div>";
}

}  // namespace

std::string subtitle(std::size_t paired) {
  if (paired == 0) return "No phone paired yet";
  if (paired == 1) return "One phone paired \u00B7 scan to add another";
  // Three phones give "3 phones paired · scan to add another".
  return fmt::format("{} phones paired \u00B7 scan to add another", paired);
}

std::string render(const PageView& view) {
  // Escaped once and used twice, for the title and the heading.
  const std::string name = html_escape(view.server_name);
  std::string html;
  // Only a size estimate; a larger page simply grows the string.
  html.reserve(8192 + view.qr_svg.size());
  html += kHead;
  html += name;
  html += kStyle;
  html += name;
  html += "</h1>\n  <p class=\"sub\">";
  html += subtitle(view.phones.size());
  html += "</p>\n  <div class=\"qr\">";
  // Appended without escaping, because it is generated markup (an SVG or the fallback paragraph).
  html += view.qr_svg;
  html += "</div>\n  <div class=\"pin\">";
  html += html_escape(view.pin);
  html += "</div>\n  <div class=\"addr\">";
  html += html_escape(fmt::format("{}:{}", view.address, view.port));
  html += "</div>\n  ";
  html += kInstructions;
  html += device_block(view.phones);
  html += kTail;
  return html;
}

}  // namespace kestrova::pairing_page
