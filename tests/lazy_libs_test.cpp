// The stubs that stand in for libcurl, libcrypto and libsodium in the product's executables: each
// library is loaded by its first call, and every stub hands over its arguments and the answer.
// This program links the stubs alone, as qelai does.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// RTLD_NOLOAD makes dlopen return a handle only if the library is already in the process, so
// asking does not load it. A handle that does come back holds a reference, which dlclose returns.
bool loaded(const char* soname) {
  void* h = ::dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
  if (h) ::dlclose(h);
  return h != nullptr;
}

// The buffer holds two digits and the terminating NUL, so the byte 0x0a becomes "0a" with its
// leading zero kept.
std::string hex(const unsigned char* p, std::size_t n) {
  std::string out;
  char b[3];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    out += b;
  }
  return out;
}

// Takes the digits in pairs, "d75a" giving 0xd7 and 0x5a. An odd last digit is dropped, and a pair
// that does not start with a hex digit makes std::stoi throw.
std::vector<unsigned char> unhex(const std::string& s) {
  std::vector<unsigned char> out;
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoi(s.substr(i, 2), nullptr, 16)));
  return out;
}

// The write callback: body is the pointer given as CURLOPT_WRITEDATA. libcurl ends the transfer
// with a write error if the returned count differs from what it delivered, so the full size must
// be returned.
std::size_t append(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

// One transfer through the multi interface, as the host's transfers run.
CURLcode run(CURLM* multi, CURL* easy) {
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
  int running = 1;
  // curl_multi_perform updates running. The poll waits at most 100 ms for activity and is skipped
  // once the transfer has ended.
  while (running) {
    if (curl_multi_perform(multi, &running) != CURLM_OK) break;
    if (running) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  CURLcode result = CURLE_FAILED_INIT;
  int queued = 0;
  // How the transfer itself ended is known only from the message queue, since curl_multi_perform
  // reports on the multi handle alone. The queue is read before the handle is removed, because
  // removal drops its messages. Without a DONE message the result stays CURLE_FAILED_INIT, so a
  // broken loop cannot pass for success.
  while (CURLMsg* m = curl_multi_info_read(multi, &queued))
    if (m->msg == CURLMSG_DONE) result = m->data.result;
  // A removed handle can be added again, which lets the Curl test run one easy handle three times
  // with changed options.
  curl_multi_remove_handle(multi, easy);
  return result;
}

TEST(LazyLibraries, Crypto) {
  // Holds only while nothing in this process has called into libcrypto, so no such call may come
  // before it, in this test or an earlier one.
  EXPECT_FALSE(loaded("libcrypto.so.3"));
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ASSERT_NE(ctx, nullptr);
  EXPECT_TRUE(loaded("libcrypto.so.3"));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  ASSERT_EQ(EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr), 1);
  // "abc" is hashed in two pieces, so the expected digest comes out only if the context carries
  // its state from one forwarded call to the next.
  ASSERT_EQ(EVP_DigestUpdate(ctx, "ab", 2), 1);
  ASSERT_EQ(EVP_DigestUpdate(ctx, "c", 1), 1);
  ASSERT_EQ(EVP_DigestFinal_ex(ctx, digest, &size), 1);
  EVP_MD_CTX_free(ctx);
  EXPECT_EQ(hex(digest, size), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(LazyLibraries, Sodium) {
  EXPECT_FALSE(loaded("libsodium.so.23"));
  // sodium_init returns 0 the first time, 1 when already initialised and -1 on failure, so both
  // non-negative answers are accepted.
  ASSERT_GE(sodium_init(), 0);
  EXPECT_TRUE(loaded("libsodium.so.23"));

  crypto_generichash_state state;
  unsigned char hash[32];
  // A null key of length 0 selects the unkeyed hash.
  ASSERT_EQ(crypto_generichash_init(&state, nullptr, 0, sizeof hash), 0);
  ASSERT_EQ(crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>("abc"), 3), 0);
  ASSERT_EQ(crypto_generichash_final(&state, hash, sizeof hash), 0);
  EXPECT_EQ(hex(hash, sizeof hash), "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319");

  unsigned char bin[8];
  std::size_t len = 0;
  const char* end = nullptr;
  // The space is in the ignore list and is skipped; '!' is not, so decoding stops there. "YWJj"
  // gives the three bytes "abc", and because an end pointer is passed, the unread '!' is reported
  // through it and is not an error.
  ASSERT_EQ(sodium_base642bin(bin, sizeof bin, "YW Jj!", 6, " ", &len, &end, sodium_base64_VARIANT_ORIGINAL), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bin), len), "abc");
  EXPECT_STREQ(end, "!");
  char text[16];
  // Four bytes take two groups of four characters with padding, and the terminating NUL makes 9.
  ASSERT_EQ(sodium_base64_encoded_len(4, sodium_base64_VARIANT_ORIGINAL), 9u);
  EXPECT_STREQ(sodium_bin2base64(text, sizeof text, reinterpret_cast<const unsigned char*>("abcd"), 4,
                                 sodium_base64_VARIANT_ORIGINAL),
               "YWJjZA==");

  // Ed25519's first test vector: the empty message.
  auto pk = unhex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  auto sig = unhex(
      "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
  // The message length passed is 0, so this byte is never part of the message; the array has one
  // element because C++ has no zero-length arrays.
  unsigned char empty[1] = {0};
  EXPECT_EQ(crypto_sign_verify_detached(sig.data(), empty, 0, pk.data()), 0);
  // One flipped bit must turn the answer from 0 to -1, which shows that the stub hands back the
  // library's verdict and not a constant.
  sig[5] ^= 1;
  EXPECT_EQ(crypto_sign_verify_detached(sig.data(), empty, 0, pk.data()), -1);
}

// Last: libcurl loads libcrypto for its TLS.
TEST(LazyLibraries, Curl) {
  EXPECT_FALSE(loaded("libcurl.so.4"));
  // The process id keeps two runs on one machine from sharing the file.
  auto file = std::filesystem::temp_directory_path() / ("qel-lazy-" + std::to_string(::getpid()));
  std::string content;
  for (int i = 0; i < 1000; ++i) content.push_back(static_cast<char>('a' + i % 26));
  // The temporary stream is destroyed at the end of this statement, so the file is flushed and
  // closed before libcurl opens it.
  std::ofstream(file, std::ios::binary) << content;
  std::string url = "file://" + file.string();

  ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
  EXPECT_TRUE(loaded("libcurl.so.4"));
  CURL* easy = curl_easy_init();
  CURLM* multi = curl_multi_init();
  ASSERT_TRUE(easy && multi);
  std::string body;
  // Each kind of value after the option: text, function, data pointer, long, curl_off_t.
  EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_URL, url.c_str()), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &append), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body), CURLE_OK);
  // The option is read from a variable argument list, which converts nothing: the value must
  // already be a long, hence the L.
  EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_RESUME_FROM, 600L), CURLE_OK);
  EXPECT_EQ(run(multi, easy), CURLE_OK);
  EXPECT_EQ(body, content.substr(600));

  // The callback only appends, so the first transfer's 400 bytes have to go before the second is
  // compared.
  body.clear();
  EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(990)), CURLE_OK);
  EXPECT_EQ(run(multi, easy), CURLE_OK);
  EXPECT_EQ(body, content.substr(990));
  // Starts at a value no transfer can give. Resuming at 990 of 1000 bytes leaves 10 to download.
  curl_off_t size = -1;
  EXPECT_EQ(curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &size), CURLE_OK);
  EXPECT_EQ(size, 10);

  EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_URL, "file:///no/such/qel-file"), CURLE_OK);
  EXPECT_EQ(run(multi, easy), CURLE_FILE_COULDNT_READ_FILE);
  EXPECT_STREQ(curl_easy_strerror(CURLE_FILE_COULDNT_READ_FILE), "Couldn't read a file:// file");
  EXPECT_STREQ(curl_multi_strerror(CURLM_BAD_HANDLE), "Invalid multi handle");
  curl_easy_cleanup(easy);
  EXPECT_EQ(curl_multi_cleanup(multi), CURLM_OK);
  std::filesystem::remove(file);
}

}  // namespace
