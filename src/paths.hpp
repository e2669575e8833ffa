#pragma once
// Where this user's files live and what this computer is called. Each platform
// answers from its own source (known folders and the DNS host name on Windows,
// the XDG variables and gethostname on Linux).

#include <filesystem>
#include <optional>
#include <string>

namespace kestrova::paths {

// The per-user roaming application-data folder (configuration lives here).
std::optional<std::filesystem::path> roaming_app_data();
// The per-user local application-data folder (log file, installation).
std::optional<std::filesystem::path> local_app_data();
// The user's home (profile) folder.
std::optional<std::filesystem::path> home_folder();
// The physical DNS host name as UTF-8, or nothing when it cannot be read.
std::optional<std::string> host_name();

}  // namespace kestrova::paths
