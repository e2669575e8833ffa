#include "serve.hpp"

#include "server/serve.hpp"

namespace kestrova::serve {

int run(const cli::Args& args, config::Config cfg) {
  server::ServeOptions options;
  options.dry_run = args.dry_run;
  options.allow_shell = args.allow_shell;
  server::serve(std::move(cfg), std::move(options));
}

}  // namespace kestrova::serve
