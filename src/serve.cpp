#include "serve.hpp"

#include "discovery/advert.hpp"
#include "server/serve.hpp"
#include "stop_signals.hpp"

namespace kestrova::serve {

int run(const cli::Args& args, config::Config cfg) {
  server::ServeOptions options;
  options.dry_run = args.dry_run;
  options.allow_shell = args.allow_shell;
  options.advertise = [](const config::Config& config) {
    // Goodbyes go out before the process ends, so phones drop this computer at
    // once instead of listing it until their caches expire.
    on_stop_request([] { discovery::shutdown_all(); });
    discovery::advertise(config);
  };
  server::serve(std::move(cfg), std::move(options));
}

}  // namespace kestrova::serve
