/*
 * Reads minisign public keys and signature files and checks a file against them with libsodium.
 * Both parsers split the text into lines, check the comment prefixes, decode the Base64 payload
 * and copy fields from fixed offsets: two bytes of algorithm, eight of key id, then the key or the
 * signature. Their results meet in verify_file, which hashes the file piece by piece and checks
 * two signatures with the one key: the first over the hash, the second over the first signature
 * joined with the trusted comment.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace qel::updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
// Unlike the prefix above, this one includes the space: parse_signature cuts off exactly its
// length, and what remains must be the signed bytes.
constexpr std::string_view kTrusted = "trusted comment: ";

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Blank lines at the end are dropped, those in between count, so the callers can demand an exact
// number: "a\r\nb\n\n" gives "a" and "b". The views point into the given text, which must outlive
// them.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!lines.empty() && trim(lines.back()).empty()) lines.pop_back();
  return lines;
}

bool sodium_ready() {
  // sodium_init returns 1 when the library is already initialized, so only a negative result is a
  // failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  text = trim(text);
  // Room for the decoded bytes: 88 characters holding a 64-byte signature get 88 / 4 * 3 + 3 = 69
  // bytes, and the real length comes back in len.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, sodium_base642bin stops at the first foreign character and still
  // succeeds; comparing end with the end of the text is what refuses trailing rubbish.
  if (!sodium_ready() ||
      sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return fail("Base64 无效");
  out.resize(len);
  return out;
}

Result<PublicKey> parse_public_key(std::string_view text) {
  std::string file(trim(text));
  if (file.rfind(kUntrusted, 0) != 0) {
    // The build setting form: the whole file in Base64.
    auto decoded = decode_base64(file);
    if (!decoded) return fail("更新公钥无效");
    file = *decoded;
  }
  auto lines = lines_of(file);
  if (lines.size() != 2 || lines[0].rfind(kUntrusted, 0) != 0) return fail("更新公钥无效");
  auto raw = decode_base64(lines[1]);
  if (!raw || raw->size() != 2 + 8 + 32 || raw->compare(0, 2, "Ed") != 0) return fail("更新公钥无效");
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

Result<Signature> parse_signature(std::string_view text) {
  constexpr const char* kBad = "更新包签名格式无效";
  auto lines = lines_of(text);
  if (lines.size() != 4 || lines[0].rfind(kUntrusted, 0) != 0 || lines[2].rfind(kTrusted, 0) != 0) return fail(kBad);
  auto raw = decode_base64(lines[1]);
  if (!raw || raw->size() != 2 + 8 + 64) return fail(kBad);
  if (raw->compare(0, 2, "Ed") == 0) return fail("更新包签名格式无效: 不支持旧式签名");
  if (raw->compare(0, 2, "ED") != 0) return fail(kBad);
  Signature sig;
  std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
  std::memcpy(sig.signature.data(), raw->data() + 10, 64);
  // Not trimmed, since a space lost here would break the global signature.
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64) return fail(kBad);
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

Status verify_file(const std::filesystem::path& file, const Signature& sig, const PublicKey& key) {
  if (!sodium_ready()) return fail("更新包签名校验失败: 无法初始化签名库");
  if (sig.key_id != key.key_id) return fail("更新包签名无效: 签名密钥与本应用不匹配");

  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("更新包签名校验失败: 无法读取更新包");
  crypto_generichash_state state;
  // No key and the longest output, 64 bytes: the digest the prehashed form signs.
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read usually comes up short and sets the fail bit, yet its bytes count: 100,000
    // bytes arrive as 65,536 and then 34,464.
    if (in.gcount() > 0)
      crypto_generichash_update(&state, reinterpret_cast<unsigned char*>(buffer.data()),
                                static_cast<unsigned long long>(in.gcount()));
  }
  // End of file sets other bits, so bad() singles out a real read error.
  if (in.bad()) return fail("更新包签名校验失败: 无法读取更新包");
  unsigned char digest[crypto_generichash_BYTES_MAX];
  crypto_generichash_final(&state, digest, sizeof digest);
  bool valid = crypto_sign_verify_detached(sig.signature.data(), digest, sizeof digest, key.key.data()) == 0;
  if (!valid) return fail("更新包签名无效: 文件内容与签名不符");

  // The trusted comment is covered by the global signature, together with the file's signature.
  std::string signed_comment(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  signed_comment += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(),
                                  key.key.data()) != 0)
    return fail("更新包签名无效: 可信注释已被篡改");
  return ok_status();
}

}  // namespace qel::updater
