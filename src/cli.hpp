#pragma once
// The parsed command line. Every option is long-only; an absent --name or
// --port means the configuration's value applies.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kestrova::cli {

inline constexpr const char* kVersion = "0.1.0";
inline constexpr const char* kDescription =
    "Desktop companion for the Kestrova iOS app: LAN discovery, pairing, and input injection.";

struct Args {
  std::optional<std::string> name;
  std::optional<std::uint16_t> port;
  bool dry_run = false;
  bool check = false;
  bool serve = false;
  bool uninstall = false;
  bool allow_firewall = false;
  bool install = false;
  bool grant_uinput = false;
  bool doctor = false;
  std::optional<std::string> qr_svg;
  bool pair = false;
  bool reset_trusted = false;
  bool devices = false;
  std::optional<std::string> forget;
  bool allow_shell = false;
  std::optional<std::filesystem::path> config;
};

// The parser's own answer when it does not produce Args: help or version text
// (status 0, standard output) or a usage error (status 2, standard error).
struct Exit {
  int status = 0;
  std::string out;
  std::string err;
};

// `args` excludes the program name.
std::variant<Args, Exit> parse(const std::vector<std::string>& args);

}  // namespace kestrova::cli
