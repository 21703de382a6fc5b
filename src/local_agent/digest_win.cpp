/*
 * Computes SHA-256 through Windows CNG, fed in pieces by update and closed by finish. After a
 * failed open, create or hash call `good_` is false, so update hashes nothing more and finish
 * gives no digest.
 */
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <climits>

#include "local_agent/digest.h"

namespace qel::local_agent {

namespace {
BCRYPT_ALG_HANDLE algorithm(void* p) { return static_cast<BCRYPT_ALG_HANDLE>(p); }
BCRYPT_HASH_HANDLE hash(void* p) { return static_cast<BCRYPT_HASH_HANDLE>(p); }
}  // namespace

Sha256::Sha256() {
  BCRYPT_ALG_HANDLE alg = nullptr;
  if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return;
  algorithm_ = alg;
  BCRYPT_HASH_HANDLE h = nullptr;
  // The object buffer is left to the provider.
  good_ = BCRYPT_SUCCESS(::BCryptCreateHash(alg, &h, nullptr, 0, nullptr, 0, 0));
  state_ = h;
}

Sha256::~Sha256() {
  // The hash is destroyed before the provider it was created from. Either handle is null when the
  // constructor failed before getting it.
  if (state_) ::BCryptDestroyHash(hash(state_));
  if (algorithm_) ::BCryptCloseAlgorithmProvider(algorithm(algorithm_), 0);
}

bool Sha256::update(const char* data, std::size_t size) {
  while (good_ && size > 0) {
    // CNG takes a 32-bit length: 5 GiB goes in as 4,294,967,295 bytes, then 1,073,741,825.
    ULONG n = static_cast<ULONG>(std::min<std::size_t>(size, ULONG_MAX));
    good_ = BCRYPT_SUCCESS(
        ::BCryptHashData(hash(state_), reinterpret_cast<PUCHAR>(const_cast<char*>(data)), n, 0));
    data += n;
    size -= n;
  }
  return good_;
}

std::optional<Sha256::Digest> Sha256::finish() {
  Digest digest;
  if (!good_ || !BCRYPT_SUCCESS(::BCryptFinishHash(hash(state_), digest.data(), static_cast<ULONG>(digest.size()), 0)))
    return std::nullopt;
  good_ = false;
  return digest;
}

}  // namespace qel::local_agent
