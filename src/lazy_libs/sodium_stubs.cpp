/*
 * Forwards base64, signature and hashing calls to libsodium, which is loaded when the first of
 * them is made.
 */
#include <sodium.h>

#include "lazy_libs/lazy_library.h"

namespace {
// Callers allocate crypto_generichash_state by the header's size and the loaded library fills it,
// so the header and this library must agree on its layout.
constexpr const char* kSodium = "libsodium.so.23";
}

// Loading the library does not initialise it: calling sodium_init stays the caller's task. Each
// signature below repeats the header's declaration, and one that differs from it stops the build,
// because C functions cannot be overloaded.
QEL_LAZY_STUB(kSodium, int, sodium_init, (void), ())
QEL_LAZY_STUB(kSodium, int, sodium_base642bin,
              (unsigned char* const bin, const size_t bin_maxlen, const char* const b64, const size_t b64_len,
               const char* const ignore, size_t* const bin_len, const char** const b64_end, const int variant),
              (bin, bin_maxlen, b64, b64_len, ignore, bin_len, b64_end, variant))
QEL_LAZY_STUB(kSodium, size_t, sodium_base64_encoded_len, (const size_t bin_len, const int variant),
              (bin_len, variant))
QEL_LAZY_STUB(kSodium, char*, sodium_bin2base64,
              (char* const b64, const size_t b64_maxlen, const unsigned char* const bin, const size_t bin_len,
               const int variant),
              (b64, b64_maxlen, bin, bin_len, variant))
QEL_LAZY_STUB(kSodium, int, crypto_sign_verify_detached,
              (const unsigned char* sig, const unsigned char* m, unsigned long long mlen, const unsigned char* pk),
              (sig, m, mlen, pk))
QEL_LAZY_STUB(kSodium, int, crypto_generichash_init,
              (crypto_generichash_state * state, const unsigned char* key, const size_t keylen, const size_t outlen),
              (state, key, keylen, outlen))
QEL_LAZY_STUB(kSodium, int, crypto_generichash_update,
              (crypto_generichash_state * state, const unsigned char* in, unsigned long long inlen), (state, in, inlen))
QEL_LAZY_STUB(kSodium, int, crypto_generichash_final,
              (crypto_generichash_state * state, unsigned char* out, const size_t outlen), (state, out, outlen))
