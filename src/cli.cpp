/*
 * Parses the long-only command line with CLI11 into Args, turning help, version and usage errors
 * into an Exit that carries the status and the text the caller should print. define_options binds
 * each option directly to a field of the Args being filled, so parse only has to return that
 * object when CLI11 succeeds and discard it when it throws.
 */
#include "cli.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <sstream>

namespace kestrova::cli {
namespace {

// Flags set their bool to true when present; options fill their optional only when given, so an
// absent --name or --port stays empty and the configuration's value applies.
void define_options(CLI::App& app, Args& a) {
  app.add_option("--name", a.name, "Display name advertised on the network (persisted)")->option_text("NAME");
  app.add_option("--port", a.port, "Listen port (persisted; default 1978)")->option_text("PORT");
  app.add_flag("--dry-run", a.dry_run, "Count input events instead of injecting them (no permissions needed)");
  app.add_flag("--check", a.check, "Report the Accessibility permission status and exit");
  app.add_flag("--serve", a.serve,
               "Always serve, never fall back to showing the pairing page. The login agent passes this: "
               "without it, a relaunch that races the previous instance would open a browser tab and exit "
               "instead of serving");
  app.add_flag("--uninstall", a.uninstall, "Remove Kestrova from this computer (Windows)");
  app.add_flag("--allow-firewall", a.allow_firewall,
               "Add the inbound firewall rule and exit. Run elevated by the installer; not meant to be typed");
  app.add_flag("--install", a.install, "Install into this user's own account and start with the session (Linux)");
  app.add_flag("--grant-uinput", a.grant_uinput,
               "Write the udev rule that lets this user create a virtual input device, and exit. Asks for sudo "
               "once; nothing else here ever needs root");
  app.add_flag("--doctor", a.doctor,
               "Report what this computer can and cannot do, and exit. The one command to run when the phone "
               "connects but nothing happens");
  app.add_option("--qr-svg", a.qr_svg,
                 "Print a QR code for any text, as SVG, and exit. Used to build the download page's \"get the "
                 "app\" code")
      ->option_text("TEXT");
  app.add_flag("--pair", a.pair, "Show the pairing page (QR + PIN) for a server already running");
  app.add_flag("--reset-trusted", a.reset_trusted, "Forget all paired devices");
  app.add_flag("--devices", a.devices, "List the phones paired with this computer, and exit");
  app.add_option("--forget", a.forget,
                 "Unpair one phone, by the name shown in --devices or its id. Works while the server is "
                 "running: it is told, so the phone drops now rather than the next time it happens to reconnect")
      ->option_text("NAME_OR_ID");
  app.add_flag("--allow-shell", a.allow_shell,
               "Let macros run shell commands (off by default: any paired phone could then execute arbitrary "
               "commands on this computer)");
  app.add_option("--config", a.config, "Alternate config file path (default: OS config dir /Kestrova/config.json)")
      ->option_text("CONFIG");
}

}  // namespace

std::variant<Args, Exit> parse(const std::vector<std::string>& args) {
  Args parsed;
  CLI::App app(kDescription, "kestrova-server");
  app.set_version_flag("-V,--version", std::string("kestrova-server ") + kVersion);
  // With the Throw policy an option given twice is a parse error, reported with status 2, rather
  // than one of the values being kept silently.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  define_options(app, parsed);

  // CLI11 expects the arguments in reverse order when given as a vector.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    // CLI11 reports help and version requests as exceptions, so they are caught before the general
    // ParseError handler and turned into status-0 exits.
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // The help text lists every option with the description given in define_options.
    return Exit{0, app.help(), {}};
  } catch (const CLI::CallForVersion& e) {
    // The version flag's message is the string set above, printed with a newline added.
    return Exit{0, std::string(e.what()) + "\n", {}};
  } catch (const CLI::ParseError& e) {
    std::ostringstream err;
    // The message is followed by a short usage line and a pointer to --help; any Args collected
    // before the error are dropped.
    err << "error: " << e.what() << "\n\n" << "Usage: kestrova-server [OPTIONS]\n\nFor more information, try '--help'.\n";
    return Exit{2, {}, err.str()};
  }
  return parsed;
}

}  // namespace kestrova::cli
