#pragma once
// The one-shot jobs of the command line, each producing its console text.

#include <cstdint>
#include <string>
#include <string_view>

#include "config.hpp"

namespace kestrova::jobs {

std::string check_text();
std::string qr_svg(std::string_view text);
// "Paired with {name}:" and one line per phone, or the nobody-paired line.
std::string device_list(const config::Config& cfg);
// Unpairs through the running server when there is one, otherwise in the file.
std::string forget(config::Config& cfg, std::string_view key);
// Opens the running server's pairing page; returns the exit status.
int open_pairing_page(std::uint16_t port);

}  // namespace kestrova::jobs
