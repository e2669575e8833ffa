/*
 * Builds the process-wide shared state and starts the asynchronous runtime beside the main thread.
 * serve creates the injector, the clipboard and focus broadcasts and the optional advertisement,
 * packs them into Shared, prints the banner and starts the runtime; the main thread then goes to
 * the focus poller. start_runtime spawns the pairing page and the listener on one io_context and
 * runs it on detached threads.
 */
#include "server/serve.hpp"

#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "focus.hpp"
#include "input/backend.hpp"
#include "log.hpp"
#include "server/print_banner.hpp"
#include "server/listener.hpp"
#include "pairing_page/serve.hpp"

namespace kestrova::server {

namespace asio = boost::asio;

namespace {
const log::Logger lg{"kestrova_server"};

// Logs how a server task ended; the process keeps running without it.
auto report(spdlog::level::level_enum level, const char* what) {
  // An error ends only the task that threw; it is logged at the given level and not rethrown.
  return [level, what](std::exception_ptr e) {
    if (!e) return;
    try {
      std::rethrow_exception(e);
    } catch (...) {
      lg.log(level, {}, "{}: {}", what, current_error().full());
    }
  };
}
}  // namespace

SharedPtr make_shared_state(config::Config config, input::InputSender injector,
                            BroadcastPtr<clipboard::Clip> clipboard, BroadcastPtr<protocol::AppInfo> focus,
                            bool dry_run, bool allow_shell) {
  auto shared = std::make_shared<Shared>();
  shared->config = std::move(config);
  shared->injector = std::move(injector);
  shared->clipboard = std::move(clipboard);
  shared->focus = std::move(focus);
  shared->unpaired = Broadcast<std::string>::create(kUnpairedCapacity);
  shared->dry_run = dry_run;
  shared->allow_shell = allow_shell;
  return shared;
}

void start_runtime(SharedPtr shared) {
  auto ctx = std::make_shared<asio::io_context>();
  asio::co_spawn(*ctx, pairing_page::serve(shared), report(spdlog::level::warn, "pairing page unavailable"));
  asio::co_spawn(*ctx, run(shared), report(spdlog::level::err, "server stopped"));
  // hardware_concurrency may report 0; at least one thread always runs.
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < threads; ++i) {
    // Each thread shares ownership of the io_context and holds a work guard, so run() keeps going
    // even when no task is queued.
    std::thread([ctx] {
      auto work = asio::make_work_guard(*ctx);
      ctx->run();
    }).detach();
  }
}

void serve(config::Config config, ServeOptions options) {
  auto injector = input::spawn(options.dry_run);
  auto clipboard = Broadcast<clipboard::Clip>::create(clipboard::kBroadcastCapacity);
  clipboard::spawn_watcher(clipboard);
  auto focus = Broadcast<protocol::AppInfo>::create(focus::kBroadcastCapacity);
  if (options.advertise) options.advertise(config);
  auto shared = make_shared_state(std::move(config), std::move(injector), clipboard, focus, options.dry_run,
                                  options.allow_shell);
  if (options.allow_shell) lg.warn("shell steps in macros are ENABLED, any paired device can run commands");
  print_pairing_banner(*shared);
  start_runtime(shared);
  focus::run_on_main_thread(focus);
}

}  // namespace kestrova::server
