#include "paths.hpp"

#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace kestrova::paths {
namespace {

// An XDG base folder: the variable when it holds an absolute path, otherwise
// the conventional folder under $HOME.
std::optional<std::filesystem::path> xdg_folder(const char* variable, const char* fallback) {
  if (const char* value = std::getenv(variable); value && value[0] == '/')
    return std::filesystem::path(value);
  if (const char* home = std::getenv("HOME"); home && home[0] != '\0')
    return std::filesystem::path(home) / fallback;
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> roaming_app_data() {
  return xdg_folder("XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> local_app_data() {
  return xdg_folder("XDG_STATE_HOME", ".local/state");
}

std::optional<std::filesystem::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home && home[0] != '\0') return std::filesystem::path(home);
  return std::nullopt;
}

std::optional<std::string> host_name() {
  char buffer[HOST_NAME_MAX + 1] = {};
  if (gethostname(buffer, sizeof buffer - 1) != 0) return std::nullopt;
  return std::string(buffer);
}

}  // namespace kestrova::paths
