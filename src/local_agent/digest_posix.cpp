/*
 * Computes SHA-256 through OpenSSL's EVP interface, with `good_` carrying a failed start or update
 * on to finish.
 */
#include <openssl/evp.h>

#include "local_agent/digest.h"

namespace qel::local_agent {

Sha256::Sha256() : state_(EVP_MD_CTX_new()) {
  good_ = state_ && EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(state_), EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(state_)); }

bool Sha256::update(const char* data, std::size_t size) {
  good_ = good_ && EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(state_), data, size) == 1;
  return good_;
}

std::optional<Sha256::Digest> Sha256::finish() {
  Digest digest;
  unsigned int len = 0;
  if (!good_ || EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(state_), digest.data(), &len) != 1 || len != digest.size())
    return std::nullopt;
  // The context is used up: from here update returns false and another finish returns none.
  good_ = false;
  return digest;
}

}  // namespace qel::local_agent
