// The remembered password in the Data Protection API store, each in a file under a local
// application-data folder of the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/files.h"
#include "common/json.h"
#include "secure_store/secret_store.h"
#include "support/temp_dir.h"

namespace qel::secure_store {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::TempDir;

class DpapiStoreTest : public ::testing::Test {
 protected:
  TempDir local;
  test::ScopedEnv env{"LOCALAPPDATA", local.path().string().c_str()};
  std::unique_ptr<SecretStore> store = platform_secret_store();

  fs::path secrets() const { return local / "com.dorvanta.qel-desktop" / "secrets"; }
  fs::path file_of(const std::string& sha256_hex) const { return secrets() / (sha256_hex + ".bin"); }
};

constexpr const char* kA = "08168cd80dfd534ab0f10af10f1303fe00af2d43ab5c1432360d137f8197e17a";  // a@example.com
constexpr const char* kChinese = "79f85d535fbb6d565bc9f3b23d354e277bdab984e41a9c4cd24272a0c447c495";

TEST_F(DpapiStoreTest, StoresReplacesAndForgets) {
  struct Case {
    const char* account;
    const char* hash;
    const char* secret;
  } cases[] = {
      {"a@example.com", kA, "Pass word 1'密"},
      {"用户@例子.中国", kChinese, "口令"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.account);
    ASSERT_TRUE(remembered_password_save(*store, c.account, c.secret).ok());
    // One file per account, named by the hash of the account, holding no plain text.
    ASSERT_TRUE(fs::is_regular_file(file_of(c.hash)));
    EXPECT_EQ(read_text(file_of(c.hash)).find(c.secret), std::string::npos);
    auto loaded = remembered_password_load(*store, c.account);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(*loaded, Json(c.secret));
  }
  // The account is trimmed before it names the file.
  ASSERT_TRUE(remembered_password_save(*store, " a@example.com ", "second").ok());
  EXPECT_EQ(*remembered_password_load(*store, "a@example.com"), Json("second"));
  EXPECT_EQ(*remembered_password_load(*store, "用户@例子.中国"), Json("口令"));
  // Only the two blobs: the temporary files were moved over them.
  EXPECT_EQ(std::distance(fs::directory_iterator(secrets()), fs::directory_iterator()), 2);

  ASSERT_TRUE(remembered_password_save(*store, "a@example.com", std::nullopt).ok());
  EXPECT_FALSE(fs::exists(file_of(kA)));
  EXPECT_EQ(*remembered_password_load(*store, "a@example.com"), Json(nullptr));
  // Forgetting what is not there, or before the folder exists, is no failure.
  EXPECT_TRUE(remembered_password_save(*store, "a@example.com", "").ok());
  fs::remove_all(local / "com.dorvanta.qel-desktop");
  EXPECT_TRUE(remembered_password_save(*store, "b@example.com", std::nullopt).ok());
  EXPECT_EQ(*remembered_password_load(*store, "b@example.com"), Json(nullptr));
}

TEST_F(DpapiStoreTest, ABlobOpensOnlyForItsOwnAccount) {
  ASSERT_TRUE(remembered_password_save(*store, "用户@例子.中国", "口令").ok());
  // Copied under a@example.com's name: the account is part of the key, so it does not open.
  fs::copy_file(file_of(kChinese), file_of(kA));
  auto loaded = remembered_password_load(*store, "a@example.com");
  ASSERT_FALSE(loaded.ok()) << *loaded;
  EXPECT_EQ(loaded.error().rfind("无法访问系统密钥环: ", 0), 0u) << loaded.error();
  EXPECT_EQ(*remembered_password_load(*store, "用户@例子.中国"), Json("口令"));
}

TEST_F(DpapiStoreTest, FailuresNameTheSystemsReason) {
  // The application folder is a file: nothing can be written below it.
  test::write_text(local / "com.dorvanta.qel-desktop", "in the way");
  auto saved = remembered_password_save(*store, "a@example.com", "x");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().rfind("无法访问系统密钥环: ", 0), 0u) << saved.error();
  EXPECT_GT(saved.error().size(), std::string("无法访问系统密钥环: ").size());
}

}  // namespace
}  // namespace qel::secure_store
