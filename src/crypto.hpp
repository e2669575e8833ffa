#pragma once
// The few cryptographic primitives the program needs, each from the platform's
// own provider (OpenSSL's libcrypto on Linux, BCrypt on Windows).

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace kestrova::crypto {

// Fills `out` from the operating system's cryptographically secure generator.
void random_bytes(std::span<unsigned char> out);
// Lower-case hexadecimal SHA-256 of `data`'s bytes (64 characters).
std::string sha256_hex(std::string_view data);

// Portable helpers built on the two above.
std::string to_hex(std::span<const unsigned char> bytes);
// A random version-4 UUID, lower case, hyphenated, 36 characters.
std::string uuid_v4();

}  // namespace kestrova::crypto
