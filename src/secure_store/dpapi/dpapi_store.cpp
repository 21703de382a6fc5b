// The Data Protection API backend: each secret encrypted for the signed-in Windows user, in a file
// of its own under the local (not roaming) application data.
#include <windows.h>
#include <dpapi.h>
#include <shlobj.h>
#include <sodium.h>

#include <cerrno>

#include "common/app_identity.h"
#include "common/files.h"
#include "common/os_paths.h"
#include "common/windows_text.h"
#include "secure_store/secret_store.h"

namespace qel::secure_store {
namespace fs = std::filesystem;
namespace {

Error store_error(DWORD code) { return fail("无法访问系统密钥环: " + windows_error_text(code)); }

// Bound to the account: a blob copied to another account's file does not open.
std::string entropy_for(const std::string& account) {
  // Both this text and the file path contain kIdentifier, so changing it leaves earlier secrets
  // unreachable.
  return std::string(kIdentifier) + ":remembered-login:" + account;
}

DATA_BLOB blob_of(const std::string& bytes) {
  // The blob only borrows the string's buffer: the string must outlive it and stay unmodified. The
  // const_cast is there because pbData is not const, though these blobs are used as input only.
  return DATA_BLOB{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

Result<fs::path> local_app_data() {
  // An empty variable counts as unset and falls through to the known-folder lookup.
  if (const wchar_t* value = ::_wgetenv(L"LOCALAPPDATA"); value && *value) return fs::path(value);
  wchar_t* known = nullptr;
  HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known);
  fs::path out = SUCCEEDED(hr) ? fs::path(known) : fs::path();
  ::CoTaskMemFree(known);
  // Reached with an empty path when the lookup failed, so hr carries the reason.
  if (out.empty()) return store_error(static_cast<DWORD>(hr));
  return out;
}

// <local app data>\<app id>\secrets\<hex SHA-256 of the account>.bin: the name tells nothing of the e-mail.
Result<fs::path> secret_file(const std::string& account) {
  auto base = local_app_data();
  if (!base) return fail(base.error());
  unsigned char digest[crypto_hash_sha256_BYTES];
  // The account is hashed byte for byte, so spellings that differ only in case get separate files.
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(account.data()), account.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return *base / path_from_utf8(kIdentifier) / L"secrets" / path_from_utf8(std::string(hex) + ".bin");
}

// Keeps no state between calls: each method derives the file, and where needed the entropy, from
// the account again.
class DpapiStore : public SecretStore {
 public:
  Status store(const std::string& account, const std::string& secret) override {
    auto file = secret_file(account);
    if (!file) return fail(file.error());
    std::string entropy = entropy_for(account);
    DATA_BLOB in = blob_of(secret), salt = blob_of(entropy), out{};
    // With UI forbidden the call fails rather than showing a prompt. The window title is stored
    // with the blob as its description.
    if (!::CryptProtectData(&in, wide_from_utf8(kWindowTitle).c_str(), &salt, nullptr, nullptr,
                            CRYPTPROTECT_UI_FORBIDDEN, &out))
      return store_error(::GetLastError());
    // Copied by length because the sealed bytes may contain zeros; the system's buffer must then
    // be released with LocalFree.
    std::string sealed(reinterpret_cast<const char*>(out.pbData), out.cbData);
    ::LocalFree(out.pbData);

    std::error_code ec;
    fs::create_directories(file->parent_path(), ec);
    // An existing directory is no error, so ec is tested and not the return value.
    if (ec) return fail("无法访问系统密钥环: " + system_error_text(ec));
    // Written beside its final name and moved over it: a failure never leaves half a blob.
    auto temp = create_temp_file(file->parent_path(), ".new-");
    // The temporary file shares the target's directory, so the move stays on one volume and is a
    // rename.
    if (!temp) return fail("无法访问系统密钥环: " + temp.error());
    auto written = write_file(*temp, {reinterpret_cast<const std::uint8_t*>(sealed.data()), sealed.size()});
    if (!written) {
      fs::remove(*temp, ec);
      return fail("无法访问系统密钥环: " + written.error());
    }
    // Replacing must be allowed, since saving again for the same account meets the earlier file.
    if (!::MoveFileExW(temp->c_str(), file->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      // Read before the cleanup, whose own system calls may overwrite the last error.
      DWORD error = ::GetLastError();
      fs::remove(*temp, ec);
      return store_error(error);
    }
    return ok_status();
  }

  Result<std::optional<std::string>> lookup(const std::string& account) override {
    auto file = secret_file(account);
    if (!file) return fail(file.error());
    std::error_code ec;
    // No file means no secret is kept, which is an empty result and not an error.
    if (!fs::exists(*file, ec)) return std::optional<std::string>();
    // Cleared so that an older failure's errno is not reported for this read; EIO stands in when
    // the read fails without setting one.
    errno = 0;
    auto sealed = read_file(*file);
    if (!sealed) return fail("无法访问系统密钥环: " + errno_text(errno ? errno : EIO));
    std::string entropy = entropy_for(account);
    DATA_BLOB in = blob_of(*sealed), salt = blob_of(entropy), out{};
    // The salt must equal the one used in store(), otherwise decryption fails.
    if (!::CryptUnprotectData(&in, nullptr, &salt, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
      return store_error(::GetLastError());
    // The plaintext is copied out first, because the system's buffer is zeroed and freed next.
    std::string secret(reinterpret_cast<const char*>(out.pbData), out.cbData);
    ::SecureZeroMemory(out.pbData, out.cbData);
    ::LocalFree(out.pbData);
    return std::optional<std::string>(std::move(secret));
  }

  Status clear(const std::string& account) override {
    auto file = secret_file(account);
    if (!file) return fail(file.error());
    if (::DeleteFileW(file->c_str())) return ok_status();
    DWORD error = ::GetLastError();
    // Nothing to delete counts as success, so clearing twice works; the path error covers a
    // secrets directory that was never created.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return ok_status();
    return store_error(error);
  }
};

}  // namespace

std::unique_ptr<SecretStore> platform_secret_store() { return std::make_unique<DpapiStore>(); }

}  // namespace qel::secure_store
