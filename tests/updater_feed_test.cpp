// The update answer and the signature check, against a package signed once with the real minisign
// tool (tests/fixtures/updater; its secret keys were not kept).
#include <gtest/gtest.h>

#include "common/files.h"
#include "support/temp_dir.h"
#include "updater/feed.h"
#include "updater/minisign.h"

namespace qel::updater {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_text;

fs::path path(const std::string& name) { return fs::path(QEL_SOURCE_DIR) / "tests/fixtures/updater" / name; }
// A fixture that cannot be read comes back as an empty string, so a missing file shows up at the
// assertion on whatever is made from it.
std::string text(const std::string& name) { return read_file(path(name)).value_or(""); }
// key.pub as the build carries it: Base64 of the two-line file.
PublicKey key() {
  return *parse_public_key(
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRTA4NUJDMTBCNDUwN0U0RQpSV1JPZmxDMEVMeUY0R3FLODFIRk5MZjhCcWYy"
      "VDVXbXJTTG9qZ1ZidkRMNktWczRoaEYvTlBENwo=");
}

TEST(Signature, AcceptsPrehashedSignaturesOnly) {
  auto sig = parse_signature(text("package.minisig"));
  ASSERT_TRUE(sig);
  EXPECT_TRUE(verify_file(path("package.bin"), *sig, key()));
  // The legacy form could be checked only with the whole package in memory.
  auto legacy = parse_signature(text("package.legacy.minisig"));
  ASSERT_FALSE(legacy);
  EXPECT_EQ(legacy.error(), "更新包签名格式无效: 不支持旧式签名");
  // The key as the two-line file is read as well as its Base64.
  EXPECT_TRUE(parse_public_key(text("key.pub")));
}

TEST(Signature, RefusesWhatDoesNotHold) {
  TempDir dir;
  auto flipped = text("package.bin");
  // Changing one bit leaves the size as it was, so only a check over the contents can notice it.
  flipped[flipped.size() / 2] ^= 0x01;
  write_text(dir / "flipped.bin", flipped);
  auto sig = text("package.minisig");
  auto tampered = sig;
  // Both texts are 11 characters long and the lines stay intact, so the altered signature still
  // parses and the refusal has to come from verify_file. The find must succeed, as replace throws
  // std::out_of_range when given npos.
  tampered.replace(tampered.find("qelai 1.2.0"), 11, "qelai 9.9.9");

  // The last field is only a part of the expected message. In the garbled case find('\n') + 5 is
  // the fifth character of the second line, and '!' is not in the Base64 alphabet.
  struct Case {
    const char* what;
    fs::path file;
    std::string signature;
    const char* error;
  } cases[] = {
      {"flipped byte, prehashed", dir / "flipped.bin", sig, "文件内容与签名不符"},
      {"another key", path("package.bin"), text("package.other.minisig"), "签名密钥与本应用不匹配"},
      {"tampered trusted comment", path("package.bin"), tampered, "可信注释已被篡改"},
      {"truncated", path("package.bin"), sig.substr(0, sig.size() / 2), "签名格式无效"},
      {"garbled", path("package.bin"), std::string(sig).replace(sig.find('\n') + 5, 4, "!!!!"), "签名格式无效"},
      {"empty", path("package.bin"), "", "签名格式无效"},
      {"a line after the four", path("package.bin"), sig + "extra\n", "签名格式无效"},
      {"a line in between", path("package.bin"), std::string(sig).insert(sig.find('\n') + 1, "extra\n"), "签名格式无效"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_signature(c.signature);
    // A refusal while parsing and one while verifying end up in the same Status, so the table need
    // not say which step refuses.
    auto error = parsed ? verify_file(c.file, *parsed, key()) : Status(fail(parsed.error()));
    ASSERT_FALSE(error) << c.what;
    EXPECT_NE(error.error().find(c.error), std::string::npos) << c.what << ": " << error.error();
  }
  EXPECT_FALSE(parse_public_key("not a key"));
  EXPECT_FALSE(parse_public_key("dW50cnVzdGVkIGNvbW1lbnQ6IHgKQUFBQQo="));
}

TEST(UpdateFeed, VersionsAndAnswers) {
  // Missing parts count as zero (1.1 equals 1.1.0), and so does the x in 1.x.3. Parts compare as
  // numbers: 1.10.0 is above 1.9.9 because 10 > 9, though as text it would sort below.
  struct {
    const char *a, *b;
    int order;
  } versions[] = {{"v1.2", "1.1.0", 1}, {"1.1", "1.1.0", 0}, {"1.1.0.1", "1.1.0", 1}, {"", "0.0.0", 0},
                  {"1.x.3", "1.0.3", 0}, {"1.10.0", "1.9.9", 1}, {"V2", "10", -1}};
  for (const auto& v : versions) EXPECT_EQ(compare_versions(v.a, v.b), v.order) << v.a << " vs " << v.b;

  EXPECT_EQ(endpoint_url("https://p/api/{{target}}/{{arch}}/{{current_version}}", "linux", "x86_64", "1.1.0"),
            "https://p/api/linux/x86_64/1.1.0");

  const std::string sig = "untrusted comment: c\nAAAA\ntrusted comment: t\nBBBB\n";
  const std::string sig_base64 = "dW50cnVzdGVkIGNvbW1lbnQ6IGMKQUFBQQp0cnVzdGVkIGNvbW1lbnQ6IHQKQkJCQgo=";
  auto offered = parse_update_answer(
      200, R"({"version":"1.2.0","url":"https://p/pkg","signature":")" + sig_base64 + R"(","notes":"n"})", "1.1.0");
  // The outer value says whether the answer was understood, the inner one whether it offers an
  // update.
  ASSERT_TRUE(offered && *offered);
  EXPECT_EQ((*offered)->signature, sig);
  EXPECT_EQ((*offered)->notes, "n");

  // Here ok means only that the answer is understood; the rows that have it set offer nothing.
  struct {
    long status;
    std::string body;
    bool ok;
  } answers[] = {
      {204, "", true},
      {200, "  \n", true},
      {200, R"({"version":"1.1.0","url":"https://p/pkg","signature":"AAAA"})", true},  // not newer
      {200, "<html>oops</html>", false},
      {200, "[1,2]", false},
      {200, R"({"version":"1.2.0","signature":"AAAA"})", false},
      {200, R"({"version":"1.2.0","url":"file:///etc/passwd","signature":"AAAA"})", false},
      {200, R"({"version":"1.2.0","url":"https://p/pkg","signature":"%%%"})", false},
      // Nested a million levels deep with a member after it, parsing overflowed the stack.
      {200, R"({"notes":)" + std::string(1'000'000, '[') + std::string(1'000'000, ']') + R"(,"version":"1.2.0"})", false},
      {500, "", false},
  };
  for (const auto& a : answers) {
    // With 1.1.0 as the running version, the 1.2.0 rows would count as newer, so they are refused
    // for their URL, signature or nesting.
    auto r = parse_update_answer(a.status, a.body, "1.1.0");
    EXPECT_EQ(bool(r), a.ok) << a.body;
    if (r) {
      EXPECT_FALSE(*r) << a.body;
    }
  }
}

}  // namespace
}  // namespace qel::updater
