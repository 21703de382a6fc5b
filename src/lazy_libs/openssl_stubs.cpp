/*
 * Forwards the SHA-256 digest calls to libcrypto, which is loaded when the first of them is made.
 */
#include <openssl/evp.h>

#include "lazy_libs/lazy_library.h"

namespace {
// The signatures come from the OpenSSL headers, so this name must stay with a library of the same
// ABI.
constexpr const char* kCrypto = "libcrypto.so.3";
}

QEL_LAZY_STUB(kCrypto, EVP_MD_CTX*, EVP_MD_CTX_new, (void), ())
QEL_LAZY_STUB(kCrypto, void, EVP_MD_CTX_free, (EVP_MD_CTX * ctx), (ctx))
QEL_LAZY_STUB(kCrypto, const EVP_MD*, EVP_sha256, (void), ())
QEL_LAZY_STUB(kCrypto, int, EVP_DigestInit_ex, (EVP_MD_CTX * ctx, const EVP_MD* type, ENGINE* impl), (ctx, type, impl))
QEL_LAZY_STUB(kCrypto, int, EVP_DigestUpdate, (EVP_MD_CTX * ctx, const void* d, size_t count), (ctx, d, count))
QEL_LAZY_STUB(kCrypto, int, EVP_DigestFinal_ex, (EVP_MD_CTX * ctx, unsigned char* md, unsigned int* size),
              (ctx, md, size))
