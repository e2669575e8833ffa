#pragma once
// Whole-file reads and durable writes. Each platform implements these with its
// own calls so that the data really reaches the disk before a rename makes it
// visible, and so that failures carry the system's own error text.

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrova::file_io {

// The file's bytes. Throws an Error holding the system's error text.
std::string read_all(const std::filesystem::path& path);

// Creates or truncates `path`, writes `bytes` and forces them to the disk
// before returning. Throws an Error holding the system's error text.
void write_synced(const std::filesystem::path& path, std::string_view bytes);

// Renames `from` onto `to` in one step, replacing a file already at `to`.
// Throws an Error holding the system's error text.
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace kestrova::file_io
