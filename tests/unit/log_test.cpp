/*
 * Checks level_for against a table of filter strings, target names and the spdlog level expected
 * for each, with nullopt when the filter string is invalid.
 */
#include <gtest/gtest.h>

#include "log.hpp"

namespace kestrova::log {
namespace {

using spdlog::level::level_enum;

struct FilterCase {
  const char* directives;
  const char* target;
  std::optional<level_enum> expected;
};

TEST(LogFilter, DirectivesChooseTheMostSpecificTarget) {
  // An empty filter gives info, and a bare level applies everywhere. A target=level directive
  // covers that target and its ::-separated descendants but not names that only share a prefix
  // (serverx). The longest matching target wins, spaces and level case are ignored, a target with
  // no level means trace, and an unknown level or an empty target invalidates the whole string.
  const FilterCase cases[] = {
      {"", "kestrova_server::server", level_enum::info},
      {"warn", "kestrova_server::config", level_enum::warn},
      {"info,kestrova_server::server=debug", "kestrova_server::server", level_enum::debug},
      {"info,kestrova_server::server=debug", "kestrova_server::server::session", level_enum::debug},
      {"info,kestrova_server::server=debug", "kestrova_server::serverx", level_enum::info},
      {"info,kestrova_server::server=debug", "kestrova_server::config", level_enum::info},
      {"kestrova_server=warn,kestrova_server::input=trace", "kestrova_server::input", level_enum::trace},
      {"kestrova_server=warn,kestrova_server::input=trace", "kestrova_server::discovery", level_enum::warn},
      {"error, kestrova_server::server = DEBUG", "kestrova_server::server", level_enum::debug},
      {"kestrova_server::server", "kestrova_server::server", level_enum::trace},
      {"info,kestrova_server::server=loud", "kestrova_server::server", std::nullopt},
      {"=debug", "x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(level_for(c.directives, c.target), c.expected) << c.directives << " / " << c.target;
}

}  // namespace
}  // namespace kestrova::log
