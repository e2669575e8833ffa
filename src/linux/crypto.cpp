/*
 * Wraps OpenSSL for secure random bytes and SHA-256 digests, turning each failed call into an
 * Error.
 */
#include "crypto.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>

#include "error.hpp"

namespace kestrova::crypto {

void random_bytes(std::span<unsigned char> out) {
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1)
    throw Error("RAND_bytes: the secure random generator failed");
}

std::string sha256_hex(std::string_view data) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &len, EVP_sha256(), nullptr) != 1)
    throw Error("EVP_Digest: SHA-256 failed");
  // len is the length EVP_Digest wrote, 32 bytes for SHA-256, so only those bytes are hex-encoded.
  return to_hex(std::span(digest.data(), len));
}

}  // namespace kestrova::crypto
