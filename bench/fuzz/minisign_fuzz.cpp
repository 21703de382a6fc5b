// libFuzzer target for the minisign reader: any public-key, signature or Base64 text is read without
// a crash; Base64 reads back what it encodes; and a file is accepted only under the one signature
// that was really made over it (a fixed key signs a fixed file; the seeds hold its key and signature).
#include <fuzzer/FuzzedDataProvider.h>
#include <sodium.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "check.h"
#include "updater/minisign.h"

namespace fs = std::filesystem;
using namespace qel::updater;

namespace {

constexpr char kContent[] = "qelai update package";

struct Signed {
  fs::path file = fs::temp_directory_path() / ("qel-minisign-fuzz-" + std::to_string(::getpid()));
  PublicKey key;
  std::string signature_text;  // the file's genuine signature
  Signed() {
    check(sodium_init() >= 0, "libsodium");
    std::ofstream(file, std::ios::binary) << kContent;
    unsigned char seed[crypto_sign_SEEDBYTES] = {7};
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(pk, sk, seed);
    key.key_id = {1, 2, 3, 4, 5, 6, 7, 8};
    std::copy(pk, pk + 32, key.key.begin());
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(kContent), sizeof kContent - 1,
                       nullptr, 0);
    std::string raw = "ED" + std::string(key.key_id.begin(), key.key_id.end()) + std::string(64, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(raw.data() + 10), nullptr, digest, sizeof digest, sk);
    const std::string comment = "qelai 1.1.1 linux x86_64";
    std::string global(64, '\0');
    std::string signed_comment = raw.substr(10) + comment;
    crypto_sign_detached(reinterpret_cast<unsigned char*>(global.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(), sk);
    signature_text = "untrusted comment: signature\n" + base64(raw) + "\ntrusted comment: " + comment + "\n" +
                     base64(global) + "\n";
    auto genuine = parse_signature(signature_text);
    check(genuine && verify_file(file, *genuine, key), "the genuine signature verifies");
  }
  static std::string base64(const std::string& bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();  // the terminating zero
    return out;
  }
};

Signed& fixture() {
  static Signed* s = new Signed();
  return *s;
}

}  // namespace

// Puts the genuine signature into the corpus folder (the first argument that is a folder), so that
// the fuzzer starts from a signature that verifies. The last byte selects the signature case.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i) {
    std::error_code ec;
    if ((*argv)[i][0] != '-' && fs::is_directory((*argv)[i], ec)) {
      std::ofstream(fs::path((*argv)[i]) / "genuine-signature", std::ios::binary) << fixture().signature_text << '\x02';
      break;
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0: {
      (void)parse_public_key(in.ConsumeRemainingBytesAsString());
      break;
    }
    case 1: {
      const std::string bytes = in.ConsumeRemainingBytesAsString();
      auto decoded = decode_base64(" \n" + Signed::base64(bytes) + "\r\n");
      check(decoded && *decoded == bytes, "Base64 reads back what it encodes");
      (void)decode_base64(bytes);
      break;
    }
    default: {
      const std::string text = in.ConsumeRemainingBytesAsString();
      auto signature = parse_signature(text);
      if (!signature) break;
      auto genuine = parse_signature(fixture().signature_text);
      check(bool(genuine), "the genuine signature reads");
      if (verify_file(fixture().file, *signature, fixture().key))
        check(signature->signature == genuine->signature && signature->global_signature == genuine->global_signature &&
                  signature->trusted_comment == genuine->trusted_comment,
              "only the genuine signature is accepted");
    }
  }
  return 0;
}
