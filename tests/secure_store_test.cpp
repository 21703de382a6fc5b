// The remembered password against a real Secret Service: a private session bus
// with gnome-keyring, unlocked, in a throw-away home.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/json.h"
#include "secure_store/secret_store.h"
#include "support/shell_run.h"

namespace fs = std::filesystem;
using namespace qel;
using namespace qel::secure_store;

namespace {

std::string run(const std::string& command, int* status = nullptr) {
  auto r = test::shell_run(command);
  if (status) *status = r.code;
  return r.out;
}


// A private session bus with gnome-keyring in a throw-away home; `unlock` also
// creates the login keyring (the default collection) and unlocks it.
class KeyringFixture : public ::testing::Test {
 protected:
  static void start_keyring(bool unlock) {
    char tmpl[] = "/tmp/qel-secret-XXXXXX";
    root_ = mkdtemp(tmpl);
    for (const char* d : {"home", "data", "config", "cache", "run"}) fs::create_directories(root_ / d);
    fs::permissions(root_ / "run", fs::perms::owner_all);
    setenv("HOME", (root_ / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    unsetenv("DISPLAY");

    std::string bus = run("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null");
    auto nl = bus.find('\n');
    ASSERT_NE(nl, std::string::npos) << "dbus-daemon did not start";
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.substr(0, nl).c_str(), 1);
    bus_pid_ = std::stoi(bus.substr(nl + 1));

    std::string command = std::string("gnome-keyring-daemon --daemonize ") + (unlock ? "--unlock " : "") +
                          "--components=secrets >/dev/null 2>&1";
    FILE* keyring = popen(command.c_str(), "w");
    ASSERT_NE(keyring, nullptr);
    if (unlock) std::fputs("test-keyring-password", keyring);
    ASSERT_EQ(pclose(keyring), 0) << "gnome-keyring-daemon did not start";
  }

  static void TearDownTestSuite() {
    // The keyring daemon leaves with its bus.
    if (bus_pid_ > 0) kill(bus_pid_, SIGTERM);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // One command through the real executable: "ok <json>" / "error <json>".
  static std::string invoke(const std::string& name, const Json& args, const std::string& env = "",
                            int* status = nullptr) {
    return run(env + " " + test::shell_quote(QEL_QELAI_PATH) + " --invoke " + name + " " + test::shell_quote(args.dump()) + " 2>/dev/null",
               status);
  }

  static inline fs::path root_;
  static inline int bus_pid_ = 0;
};

class SecretServiceTest : public KeyringFixture {
 protected:
  static void SetUpTestSuite() { start_keyring(true); }
};

// A desktop where no keyring was ever made: storing would make the keyring ask to
// create one in the middle of signing in.
class NoKeyringTest : public KeyringFixture {
 protected:
  static void SetUpTestSuite() { start_keyring(false); }
};

TEST_F(SecretServiceTest, SavesReplacesAndForgets) {
  auto store = platform_secret_store();
  ASSERT_TRUE(remembered_password_save(*store, "a@example.com", "Pass word 1'密").ok());
  ASSERT_TRUE(remembered_password_save(*store, " b@example.com ", "other").ok());

  auto a = remembered_password_load(*store, "a@example.com");
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(*a, Json("Pass word 1'密"));
  EXPECT_EQ(*remembered_password_load(*store, "b@example.com"), Json("other"));

  ASSERT_TRUE(remembered_password_save(*store, "a@example.com", "second").ok());
  EXPECT_EQ(*remembered_password_load(*store, "a@example.com"), Json("second"));

  ASSERT_TRUE(remembered_password_save(*store, "a@example.com", std::nullopt).ok());
  EXPECT_EQ(*remembered_password_load(*store, "a@example.com"), Json(nullptr));
  ASSERT_TRUE(remembered_password_save(*store, "b@example.com", "").ok());
  EXPECT_EQ(*remembered_password_load(*store, "b@example.com"), Json(nullptr));
  // Forgetting what is not there is no failure.
  EXPECT_TRUE(remembered_password_save(*store, "b@example.com", std::nullopt).ok());

  EXPECT_FALSE(remembered_password_save(*store, "  ", "x").ok());
  EXPECT_FALSE(remembered_password_load(*store, "").ok());
}

TEST_F(SecretServiceTest, CommandPairKeepsThePasswordInTheKeyring) {
  int status = -1;
  std::string out =
      invoke("remembered_password_save", {{"email", "c@example.com"}, {"password", "Demo12345"}}, "", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "ok null\n");
  // Another client of the Secret Service sees the item under the app's schema.
  EXPECT_EQ(run("secret-tool lookup kind remembered-login email c@example.com 2>/dev/null"), "Demo12345");
  EXPECT_EQ(invoke("remembered_password_load", {{"email", "c@example.com"}}), "ok \"Demo12345\"\n");

  EXPECT_EQ(invoke("remembered_password_save", {{"email", "c@example.com"}, {"password", nullptr}}), "ok null\n");
  EXPECT_EQ(invoke("remembered_password_load", {{"email", "c@example.com"}}), "ok null\n");

  // Typed arguments are checked before any work.
  EXPECT_EQ(invoke("remembered_password_save", {{"email", "c@example.com"}, {"password", 5}}, "", &status)
                .rfind("error ", 0),
            0u);
  EXPECT_EQ(status, 2);
}

TEST_F(SecretServiceTest, WithoutASecretServiceNothingIsStored) {
  std::string nowhere = "DBUS_SESSION_BUS_ADDRESS=" + test::shell_quote("unix:path=" + (root_ / "no-bus").string());
  int status = -1;
  std::string out =
      invoke("remembered_password_save", {{"email", "d@example.com"}, {"password", "Demo12345"}}, nowhere, &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_EQ(out.rfind("error \"无法访问系统密钥环: ", 0), 0u) << out;
  out = invoke("remembered_password_load", {{"email", "d@example.com"}}, nowhere, &status);
  EXPECT_EQ(status, 1) << out;

  auto store = platform_secret_store();
  EXPECT_EQ(*remembered_password_load(*store, "d@example.com"), Json(nullptr));
}

// Last in its suite: it leaves the keyring locked.
TEST_F(SecretServiceTest, ALockedKeyringIsNeitherUnlockedNorWritten) {
  ASSERT_EQ(invoke("remembered_password_save", {{"email", "f@example.com"}, {"password", "Demo12345"}}), "ok null\n");
  int status = -1;
  run("dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets "
      "org.freedesktop.Secret.Service.Lock array:objpath:/org/freedesktop/secrets/collection/login",
      &status);
  ASSERT_EQ(status, 0);
  // read as none instead of asking for the keyring's password
  EXPECT_EQ(invoke("remembered_password_load", {{"email", "f@example.com"}}), "ok null\n");
  std::string out =
      invoke("remembered_password_save", {{"email", "f@example.com"}, {"password", "Other4567"}}, "", &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_EQ(out.rfind("error \"系统密钥环不可用", 0), 0u) << out;
}

TEST_F(NoKeyringTest, RefusesWithoutAskingAndReadsNothing) {
  int status = -1;
  std::string out =
      invoke("remembered_password_save", {{"email", "e@example.com"}, {"password", "Demo12345"}}, "", &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_EQ(out.rfind("error \"系统密钥环不可用", 0), 0u) << out;
  // nothing was made on the way: no keyring, no item
  EXPECT_EQ(run("secret-tool lookup kind remembered-login email e@example.com 2>/dev/null"), "");
  EXPECT_EQ(invoke("remembered_password_load", {{"email", "e@example.com"}}), "ok null\n");
  // forgetting needs no keyring
  EXPECT_EQ(invoke("remembered_password_save", {{"email", "e@example.com"}, {"password", nullptr}}), "ok null\n");
}

}  // namespace
