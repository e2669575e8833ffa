#pragma once
// The configuration file and trust store: who this server is, what it is
// called, which port it listens on, and which phones have paired with it.
// Only the SHA-256 digest of each phone's token is ever stored.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::config {

struct TrustedDevice {
  std::string device_id;
  std::string name;
  std::string token_hash;  // lower-case hex SHA-256 of the token's text
  std::uint64_t added_unix = 0;

  bool operator==(const TrustedDevice&) const = default;
};

struct Config {
  std::filesystem::path path;  // where it was read from and where save() writes
  std::string server_id;
  std::string name;
  std::uint16_t port = 1978;
  std::vector<TrustedDevice> trusted;

  // Finds, migrates, reads or creates the file. Throws kestrova::Error.
  static Config load_or_create(const std::optional<std::filesystem::path>& explicit_path);

  // Writes the whole configuration to `path` through a flushed temporary file
  // and an atomic rename, so a crash never leaves a truncated file.
  void save() const;

  bool is_trusted(std::string_view device_id, std::string_view token) const;
  // Replaces any entry with the same id or name, saves, returns the new token.
  std::string trust_device(std::string_view device_id, std::string_view device_name);
  // Removes the first entry with this id, else with this name, and saves.
  std::optional<TrustedDevice> forget_device(std::string_view key);
};

// Lower-case hex SHA-256 of the token's UTF-8 bytes.
std::string hash_token(std::string_view token);

// The file's text, byte for byte (pretty, two-space indent, no final newline).
std::string to_file_text(const Config& config);
// Reads the file's text; throws an Error naming the field, line and column.
Config parse_file_text(std::string_view text);

// The default location: the roaming folder, then Kestrova/config.json.
// Throws an Error when the platform has no such folder.
std::filesystem::path default_path();

// The display name a new configuration takes from the host name: every
// trailing ".local" removed, or "My Computer" when there is no host name.
std::string display_name_for_host(const std::optional<std::string>& host_name);

}  // namespace kestrova::config
