#include "app.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <filesystem>
#include <optional>

#include "cli.hpp"
#include "config.hpp"
#include "console.hpp"
#include "error.hpp"
#include "jobs.hpp"
#include "log.hpp"
#include "paths.hpp"
#include "serve.hpp"

namespace kestrova::app {
namespace {

namespace fs = std::filesystem;

// The log folder, when the local application-data folder exists or can be made.
std::optional<fs::path> log_folder() {
  auto base = paths::local_app_data();
  if (!base) return std::nullopt;
  fs::path folder = *base / "Kestrova";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  return folder;
}

// True when something else holds the port: a plain bind without address reuse
// fails exactly when another server listens there.
bool port_taken(std::uint16_t port) {
  namespace ip = boost::asio::ip;
  boost::asio::io_context io;
  ip::tcp::acceptor acceptor(io);
  boost::system::error_code ec;
  acceptor.open(ip::tcp::v4(), ec);
  if (!ec) acceptor.bind({ip::address_v4::any(), port}, ec);
  return static_cast<bool>(ec);
}

// Everything from loading the configuration on; the one-shot jobs before it
// work even when the configuration file is broken.
int run_with_config(const cli::Args& args) {
  config::Config cfg = config::Config::load_or_create(args.config);
  const std::uint16_t effective_port = args.port.value_or(cfg.port);

  if (args.pair) return jobs::open_pairing_page(effective_port);
  if (args.devices) {
    console::out(jobs::device_list(cfg));
    return 0;
  }
  if (args.forget) {
    console::out(jobs::forget(cfg, *args.forget));
    return 0;
  }
  if (!args.serve && port_taken(effective_port)) {
    console::out("Kestrova is already running, opening the pairing page.\n");
    return jobs::open_pairing_page(effective_port);
  }
  if (args.name) {
    cfg.name = *args.name;
    cfg.save();
  }
  if (args.port) {
    cfg.port = *args.port;
    cfg.save();
  }
  if (args.reset_trusted) {
    cfg.trusted.clear();
    cfg.save();
    console::out("Trusted devices cleared.\n");
  }
  return serve::run(args, std::move(cfg));
}

int dispatch(const cli::Args& args) {
  if (args.check) {
    console::out(jobs::check_text());
    return 0;
  }
  if (args.qr_svg) {
    console::out(jobs::qr_svg(*args.qr_svg) + "\n");
    return 0;
  }
  return run_with_config(args);
}

}  // namespace

int run(const std::vector<std::string>& argv) {
  log::init(log_folder());
  auto parsed = cli::parse(argv);
  if (auto* exit = std::get_if<cli::Exit>(&parsed)) {
    console::out(exit->out);
    console::err(exit->err);
    return exit->status;
  }
  try {
    return dispatch(std::get<cli::Args>(parsed));
  } catch (...) {
    console::err(current_error().report() + "\n");
    log::flush();
    return 1;
  }
}

}  // namespace kestrova::app
