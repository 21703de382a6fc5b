// The self-updater on Windows: packages made here with the system's tar.exe (bsdtar) and signed with
// libsodium as minisign signs, installed over folders of the test's own and over a running program.
#include <windows.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <functional>

#include "common/files.h"
#include "common/json.h"
#include "common/os_paths.h"
#include "common/process.h"
#include "common/windows_text.h"
#include "support/http_server.h"
#include "support/temp_dir.h"
#include "updater/install.h"
#include "updater/updater.h"

namespace qel::updater {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::TempDir;
using test::write_text;

fs::path system_tar() {
  wchar_t system[MAX_PATH];
  UINT n = ::GetSystemDirectoryW(system, MAX_PATH);
  return fs::path(std::wstring(system, n)) / L"tar.exe";
}

int run(const fs::path& program, const std::vector<std::string>& args,
        std::vector<std::pair<std::string, std::string>> env = {}) {
  ProcessSpec spec;
  spec.program = path_text(program);
  spec.args = args;
  spec.env = std::move(env);
  auto code = run_with_limit(spec, std::chrono::seconds(60));
  return code ? *code : -1;
}

// A gzip tar of the folder's entries, made by the same tar.exe that unpacks it.
void pack(const fs::path& content, const fs::path& package) {
  ASSERT_EQ(run(system_tar(), {"-czf", path_text(package), "-C", path_text(content), "."}), 0);
}

// An installation: a program (only its bytes matter here), resources and a file of the user's.
fs::path make_installation(const fs::path& dir) {
  write_text(dir / "qelai.exe", "old program 1.1.0");
  write_text(dir / "resources/notes.txt", "old resources");
  write_text(dir / "user-file", "kept");
  return dir / "qelai.exe";
}

// What the package holds: the new program and resources.
void fill_package(const fs::path& content) {
  write_text(content / "qelai.exe", "new program 1.2.0");
  write_text(content / "resources/notes.txt", "new resources");
}

// Nothing an install may leave: its staging folder, or old files that were not in use.
void expect_no_leftovers(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir)) {
    auto name = e.path().filename().string();
    EXPECT_NE(name.rfind(".update-", 0), 0u) << name;
    EXPECT_NE(name.rfind(".replaced-", 0), 0u) << name;
  }
}

TEST(Install, ReplacesTheInstallationInAChineseFolder) {
  TempDir dir;
  fill_package(dir / "content");
  pack(dir / "content", dir / "pkg.tar.gz");
  // Both named in Chinese, as under a Chinese user name: tar.exe reads its arguments in the ANSI code page.
  const auto package = dir / path_from_utf8("下载") / path_from_utf8("包.tar.gz");
  fs::create_directory(package.parent_path());
  fs::rename(dir / "pkg.tar.gz", package);
  const auto app = dir / path_from_utf8("安装 目录");
  auto exe = make_installation(app);
  EXPECT_TRUE(can_update_in_place(exe));
  EXPECT_FALSE(can_update_in_place(dir / "missing" / "qelai.exe"));
  auto r = install_archive(package, exe);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_text(exe), "new program 1.2.0");
  EXPECT_EQ(read_text(app / "resources/notes.txt"), "new resources");
  EXPECT_EQ(read_text(app / "user-file"), "kept");
  expect_no_leftovers(app);
}

TEST(Install, RefusesWithoutChangingAnything) {
  TempDir dir;
  auto exe = make_installation(dir / "app");
  auto make = [&](const std::string& name, const std::function<void(const fs::path&)>& fill) {
    auto content = dir / ("content-" + name);
    write_text(content / "resources/notes.txt", "new resources");
    fill(content);
    pack(content, dir / name);
  };
  make("noexe.tar.gz", [](const fs::path&) {});
  make("exe-folder.tar.gz", [](const fs::path& c) { fs::create_directories(c / "qelai.exe"); });
  make("hardlink.tar.gz", [](const fs::path& c) {
    write_text(c / "qelai.exe", "new program 1.2.0");
    ASSERT_TRUE(::CreateHardLinkW((c / "resources/same").c_str(), (c / "qelai.exe").c_str(), nullptr));
  });
  write_text(dir / "broken.tar.gz", "not gzip");
  struct Case {
    const char* package;
    const char* error;
  } cases[] = {
      {"noexe.tar.gz", "更新安装失败: 更新包中缺少应用程序"},
      {"exe-folder.tar.gz", "更新安装失败: 更新包中缺少应用程序"},
      {"hardlink.tar.gz", "更新安装失败: 更新包中含有链接或特殊文件"},
      {"broken.tar.gz", "更新安装失败: 更新包无法解压"},
  };
  for (const auto& c : cases) {
    auto r = install_archive(dir / c.package, exe);
    ASSERT_FALSE(r) << c.package;
    EXPECT_EQ(r.error(), c.error) << c.package;
    EXPECT_EQ(read_text(exe), "old program 1.1.0");
    EXPECT_EQ(read_text(dir / "app/resources/notes.txt"), "old resources");
    expect_no_leftovers(dir / "app");
  }
}

// A later entry that cannot be moved (open without sharing its deletion): the earlier ones go back.
TEST(Install, RollsBackWhenALaterEntryFails) {
  TempDir dir;
  auto exe = make_installation(dir / "app");
  write_text(dir / "app/a-first/old.txt", "old");
  write_text(dir / "app/b-later", "old");
  write_text(dir / "content/a-first/new.txt", "new");
  write_text(dir / "content/b-later", "new");
  fill_package(dir / "content");
  pack(dir / "content", dir / "next.tar.gz");
  HANDLE held = ::CreateFileW((dir / "app/b-later").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  auto r = install_archive(dir / "next.tar.gz", exe);
  ::CloseHandle(held);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "更新安装失败: " + windows_error_text(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(read_text(dir / "app/a-first/old.txt"), "old");
  EXPECT_FALSE(fs::exists(dir / "app/a-first/new.txt"));
  EXPECT_EQ(read_text(dir / "app/b-later"), "old");
  EXPECT_EQ(read_text(dir / "app/resources/notes.txt"), "old resources");
  EXPECT_EQ(read_text(exe), "old program 1.1.0");
  expect_no_leftovers(dir / "app");
}

// Run only as the copy that RunningProgramInstallsOverItself starts: it installs over its own file.
TEST(DISABLED_RunningProgram, InstallsOverItself) {
  auto exe = running_executable();
  const wchar_t* expected = ::_wgetenv(L"QEL_TEST_SELF_EXE");
  const wchar_t* package = ::_wgetenv(L"QEL_TEST_SELF_PACKAGE");
  ASSERT_TRUE(expected && package);
  EXPECT_EQ(exe, fs::path(expected));
  auto r = install_archive(package, exe);
  ASSERT_TRUE(r) << r.error();
}

TEST(Install, TheRunningProgramIsReplacedAndWhatItLeftGoesAtTheNextStart) {
  TempDir dir;
  fill_package(dir / "content");
  pack(dir / "content", dir / "pkg.tar.gz");
  const auto app = dir / path_from_utf8("运行中");
  auto exe = make_installation(app);
  fs::copy_file(running_executable(), exe, fs::copy_options::overwrite_existing);
  ASSERT_EQ(run(exe, {"--gtest_also_run_disabled_tests", "--gtest_filter=DISABLED_RunningProgram.*"},
                {{"QEL_TEST_SELF_EXE", path_text(exe)}, {"QEL_TEST_SELF_PACKAGE", path_text(dir / "pkg.tar.gz")}}),
            0);
  EXPECT_EQ(read_text(exe), "new program 1.2.0");
  EXPECT_EQ(read_text(app / "resources/notes.txt"), "new resources");
  // The old program could not be deleted while it ran: it waits, renamed, for the next start.
  int waiting = 0;
  for (const auto& e : fs::directory_iterator(app))
    if (e.path().filename().string().rfind(".replaced-", 0) == 0) waiting += fs::exists(e.path() / "qelai.exe");
  EXPECT_EQ(waiting, 1);
  remove_replaced_files(exe);
  expect_no_leftovers(app);

  // Old files still in use stay, each on its own, until a start finds them free.
  write_text(app / ".replaced-1/qelai.exe", "in use");
  write_text(app / ".replaced-1/resources/notes.txt", "old");
  write_text(app / ".replaced-2/live-agent/main.py", "old");
  HANDLE held = ::CreateFileW((app / ".replaced-1/qelai.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  remove_replaced_files(exe);
  EXPECT_TRUE(fs::exists(app / ".replaced-1/qelai.exe"));
  EXPECT_FALSE(fs::exists(app / ".replaced-1/resources"));
  EXPECT_FALSE(fs::exists(app / ".replaced-2"));
  ::CloseHandle(held);
  remove_replaced_files(exe);
  expect_no_leftovers(app);
  EXPECT_EQ(read_text(exe), "new program 1.2.0");
}

// A minisign key pair made with libsodium, signing as minisign does: the BLAKE2b-512 of the file
// ("ED"), and the trusted comment under the global signature.
class Signer {
 public:
  Signer() {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(public_, secret_);
    randombytes_buf(id_, sizeof id_);
  }
  // The build setting's form: the Base64 of the two-line public-key file.
  std::string public_key() const {
    std::string raw = "Ed" + bytes(id_, 8) + bytes(public_, 32);
    return base64("untrusted comment: minisign public key\n" + base64(raw) + "\n");
  }
  std::string sign(const std::string& content, const std::string& trusted) const {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(content.data()), content.size(),
                       nullptr, 0);
    unsigned char signature[crypto_sign_BYTES], global[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, digest, sizeof digest, secret_);
    std::string comment = bytes(signature, sizeof signature) + trusted;
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(comment.data()), comment.size(),
                         secret_);
    return "untrusted comment: signature\n" + base64("ED" + bytes(id_, 8) + bytes(signature, sizeof signature)) +
           "\ntrusted comment: " + trusted + "\n" + base64(bytes(global, sizeof global)) + "\n";
  }

 private:
  static std::string bytes(const unsigned char* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }
  static std::string base64(const std::string& raw) {
    std::string out(sodium_base64_ENCODED_LEN(raw.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
  }
  unsigned char public_[crypto_sign_PUBLICKEYBYTES], secret_[crypto_sign_SECRETKEYBYTES], id_[8];
};

// The whole way on Windows: the endpoint asked for windows/x86_64, the download into the temporary
// folder, the signature, the install; a tampered package changes nothing and leaves no file.
TEST(Updater, DownloadVerifyInstall) {
  TempDir dir, tmp;
  test::ScopedEnv tmp_env("TMP", tmp.path().string().c_str());
  fill_package(dir / "content");
  pack(dir / "content", dir / "pkg.tar.gz");
  const std::string package = read_text(dir / "pkg.tar.gz");
  Signer signer;
  std::string served = package, target;
  test::TestServer server([&](httplib::Server& s) {
    s.Get("/pkg", [&](const httplib::Request&, httplib::Response& res) { res.set_content(served, "application/gzip"); });
    s.Get(R"(/update/([^/]+)/([^/]+)/(.*))", [&](const httplib::Request& req, httplib::Response& res) {
      target = req.matches[1].str() + "/" + req.matches[2].str() + "/" + req.matches[3].str();
      res.set_content(Json{{"version", "1.2.0"},
                           {"url", "http://127.0.0.1:" + std::to_string(req.local_port) + "/pkg"},
                           {"signature", signer.sign(package, "qelai 1.2.0 windows x86_64")}}
                          .dump(),
                      "application/json");
    });
  });
  UpdaterSettings settings;
  settings.endpoint = server.url("/update/{{target}}/{{arch}}/{{current_version}}");
  settings.public_key = signer.public_key();
  settings.current_version = "1.1.0";
  settings.executable = make_installation(dir / path_from_utf8("程序"));
  Updater updater(settings);
  auto found = updater.check();
  ASSERT_TRUE(found && *found) << (found ? "none" : found.error());
  EXPECT_EQ(target, "windows/x86_64/1.1.0");

  std::vector<std::string> events;
  DownloadEvents on;
  on.started = [&](std::optional<std::uint64_t>) { events.push_back("Started"); };
  on.finished = [&] { events.push_back("Finished"); };
  served[100] ^= 0x40;
  auto r = updater.download_and_install(**found, on);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "更新包签名无效: 文件内容与签名不符");
  EXPECT_EQ(read_text(settings.executable), "old program 1.1.0");
  EXPECT_TRUE(fs::is_empty(tmp.path()));

  served = package;
  events.clear();
  r = updater.download_and_install(**found, on);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(events, (std::vector<std::string>{"Started", "Finished"}));
  EXPECT_EQ(read_text(settings.executable), "new program 1.2.0");
  // Deleted while tar.exe still held it as its input: Wine closes an ended child's handles a moment
  // after reporting its exit (Windows before), and the file goes then.
  for (int i = 0; i < 500 && !fs::is_empty(tmp.path()); ++i) ::Sleep(10);
  EXPECT_TRUE(fs::is_empty(tmp.path()));
  expect_no_leftovers(settings.executable.parent_path());
}

}  // namespace
}  // namespace qel::updater
