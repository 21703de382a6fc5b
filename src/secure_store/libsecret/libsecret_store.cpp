// The Secret Service backend (GNOME Keyring, KWallet and others on the session bus).
#include <libsecret/secret.h>

#include "common/app_identity.h"
#include "secure_store/secret_store.h"

namespace qel::secure_store {
namespace {

constexpr const char* kKind = "remembered-login";

const SecretSchema* schema() {
  static const SecretSchema s = {
      kIdentifier,
      SECRET_SCHEMA_NONE,
      {
          {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"email", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
  };
  return &s;
}

Error keyring_error(GError* error) {
  std::string text = "无法访问系统密钥环: ";
  text += error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return fail(std::move(text));
}

class LibsecretStore : public SecretStore {
 public:
  Status store(const std::string& account, const std::string& secret) override {
    GError* error = nullptr;
    std::string label = std::string(kWindowTitle) + " " + account;
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                             nullptr, &error, "kind", kKind, "email", account.c_str(), nullptr);
    if (!ok || error) return keyring_error(error);
    return ok_status();
  }

  Result<std::optional<std::string>> lookup(const std::string& account) override {
    GError* error = nullptr;
    gchar* found =
        secret_password_lookup_sync(schema(), nullptr, &error, "kind", kKind, "email", account.c_str(), nullptr);
    if (error) return keyring_error(error);
    if (!found) return std::optional<std::string>{};
    std::optional<std::string> out(found);
    secret_password_free(found);
    return out;
  }

  Status clear(const std::string& account) override {
    GError* error = nullptr;
    // False without an error only means there was nothing to remove.
    secret_password_clear_sync(schema(), nullptr, &error, "kind", kKind, "email", account.c_str(), nullptr);
    if (error) return keyring_error(error);
    return ok_status();
  }
};

}  // namespace

std::unique_ptr<SecretStore> platform_secret_store() { return std::make_unique<LibsecretStore>(); }

}  // namespace qel::secure_store
