/*
 * Loads, creates and saves the server's JSON configuration and manages its list of trusted phones.
 * load_or_create reads an existing file, else migrates one from the older folder name, else writes
 * a fresh one with a new server id, the host's display name and port 1978. Each change to the
 * trusted list is saved at once, and save writes a temporary file that then replaces the real one.
 * Only hashes of device tokens are stored; trust_device returns the plain token once.
 */
#include "config.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <system_error>

#include "crypto.hpp"
#include "error.hpp"
#include "file_io.hpp"
#include "log.hpp"
#include "paths.hpp"

namespace kestrova::config {
namespace {

namespace fs = std::filesystem;

const log::Logger& logger() {
  static const log::Logger lg{"kestrova_server::config"};
  return lg;
}

constexpr std::uint16_t kDefaultPort = 1978;

// Gives the path as UTF-8 text for messages and logs, whatever the platform's native path encoding
// is.
std::string shown(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Anything that keeps us from reading the file's metadata counts as "not there".
bool exists_quietly(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// E.g. config.json becomes config.json.tmp in the same folder.
fs::path temporary_path(const fs::path& path) {
  fs::path temp = path;
  return temp.replace_extension("json.tmp");
}

fs::path roaming_folder() {
  auto folder = paths::roaming_app_data();
  if (!folder) throw Error("no config directory on this platform");
  return std::move(*folder);
}

std::uint64_t now_unix() {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // A clock set before 1970 is clamped to 0 instead of wrapping the unsigned value.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

Config read_existing(const fs::path& path) {
  const std::string text = with_context("reading " + shown(path), [&] { return file_io::read_all(path); });
  Config config = with_context("parsing " + shown(path), [&] { return parse_file_text(text); });
  config.path = path;
  return config;
}

Config create_fresh(const fs::path& path) {
  Config config;
  config.path = path;
  config.server_id = crypto::uuid_v4();
  config.name = display_name_for_host(paths::host_name());
  config.port = kDefaultPort;
  config.save();
  return config;
}

// The file kept under the program's earlier name, read once and never changed.
// One that is missing, unreadable or invalid is no reason to stop: the caller
// then creates a fresh configuration.
std::optional<Config> migrate_legacy(const fs::path& legacy, const fs::path& target) {
  std::optional<Config> config;
  try {
    config = parse_file_text(file_io::read_all(legacy));
  } catch (const Error&) {
    return std::nullopt;
  }
  // The migrated copy is saved at the new path; the legacy file is only read.
  config->path = target;
  config->save();
  logger().info({{"devices", std::to_string(config->trusted.size())}}, "migrated config from {}", shown(legacy));
  return config;
}

}  // namespace

std::string display_name_for_host(const std::optional<std::string>& host_name) {
  if (!host_name) return "My Computer";
  constexpr std::string_view kSuffix = ".local";
  std::string_view name = *host_name;
  while (name.ends_with(kSuffix)) name.remove_suffix(kSuffix.size());
  return std::string(name);
}

fs::path default_path() { return roaming_folder() / "Kestrova" / "config.json"; }

Config Config::load_or_create(const std::optional<fs::path>& explicit_path) {
  // An explicit path never takes part in migration: it is read if present, otherwise a fresh
  // configuration is written there.
  if (explicit_path) return exists_quietly(*explicit_path) ? read_existing(*explicit_path) : create_fresh(*explicit_path);

  const fs::path folder = roaming_folder();
  const fs::path path = folder / "Kestrova" / "config.json";
  if (exists_quietly(path)) return read_existing(path);
  if (auto migrated = migrate_legacy(folder / "Palavine" / "config.json", path))
    return std::move(*migrated);
  return create_fresh(path);
}

void Config::save() const {
  // A bare file name has no parent folder to create.
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) throw Error::from_code(ec);
  }
  const fs::path temp = temporary_path(path);
  // The full text goes to the temporary file first, so a failed write throws before path is
  // touched and leaves it as it was.
  file_io::write_synced(temp, to_file_text(*this));
  file_io::replace_file(temp, path);
}

bool Config::is_trusted(std::string_view device_id, std::string_view token) const {
  const std::string digest = hash_token(token);
  // Device id and token hash must both match the same entry; an unknown id or a wrong token gives
  // false.
  return std::any_of(trusted.begin(), trusted.end(), [&](const TrustedDevice& d) {
    return d.device_id == device_id && d.token_hash == digest;
  });
}

std::string Config::trust_device(std::string_view device_id, std::string_view device_name) {
  // 32 random bytes become the hex token handed to the phone; only its SHA-256 hex digest is kept.
  std::array<unsigned char, 32> secret{};
  crypto::random_bytes(secret);
  std::string token = crypto::to_hex(secret);

  // A phone that re-pairs under a new id but the same name replaces its old entry too.
  std::erase_if(trusted, [&](const TrustedDevice& d) { return d.device_id == device_id || d.name == device_name; });
  trusted.push_back({std::string(device_id), std::string(device_name), hash_token(token), now_unix()});
  // Saved before returning, so a token is handed out only once its hash has been written; a failed
  // save throws instead.
  save();
  return token;
}

std::optional<TrustedDevice> Config::forget_device(std::string_view key) {
  // Ids are matched before names, so an id wins even if another device bears that name; with
  // duplicate names the first entry is removed.
  auto found = std::find_if(trusted.begin(), trusted.end(), [&](const TrustedDevice& d) { return d.device_id == key; });
  if (found == trusted.end())
    found = std::find_if(trusted.begin(), trusted.end(), [&](const TrustedDevice& d) { return d.name == key; });
  if (found == trusted.end()) return std::nullopt;

  TrustedDevice removed = std::move(*found);
  trusted.erase(found);
  save();
  return removed;
}

std::string hash_token(std::string_view token) { return crypto::sha256_hex(token); }

}  // namespace kestrova::config
