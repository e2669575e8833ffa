/*
 * Random bytes and SHA-256 digests through Windows CNG (bcrypt); a negative NTSTATUS counts as
 * failure and becomes an Error.
 */
#include "crypto.hpp"

#include <array>

#include "win/windows.hpp"
#include <bcrypt.h>

#include "error.hpp"

namespace kestrova::crypto {

void random_bytes(std::span<unsigned char> out) {
  // A null algorithm handle with the system-preferred flag draws from the system's generator.
  const NTSTATUS status = BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status < 0) throw Error("BCryptGenRandom: the secure random generator failed");
}

std::string sha256_hex(std::string_view data) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0)
    throw Error("BCryptOpenAlgorithmProvider: SHA-256 is not available");
  std::array<unsigned char, 32> digest{};
  BCRYPT_HASH_HANDLE hash = nullptr;
  NTSTATUS status = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0);
  // Each step runs only if the one before succeeded. The hash and the provider are released before
  // any error is thrown.
  if (status >= 0) {
    status = BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())),
                            static_cast<ULONG>(data.size()), 0);
    if (status >= 0) status = BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
    BCryptDestroyHash(hash);
  }
  BCryptCloseAlgorithmProvider(algorithm, 0);
  if (status < 0) throw Error("BCryptHash: SHA-256 failed");
  return to_hex(digest);
}

}  // namespace kestrova::crypto
