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

constexpr const char* kNoUnlockedKeyring = "系统密钥环不可用: 默认密钥环不存在或已锁定";

template <typename T>
struct GObjectRef {
  T* p = nullptr;
  ~GObjectRef() {
    if (p) g_object_unref(p);
  }
};

GHashTable* attributes_for(const std::string& account) {
  return secret_attributes_build(schema(), "kind", kKind, "email", account.c_str(), nullptr);
}

// Storing into or reading from a missing or locked keyring makes the desktop ask the
// member to create or unlock one in the middle of signing in. A remembered password
// is not worth that: without an unlocked default keyring nothing is stored or read.
class LibsecretStore : public SecretStore {
 public:
  Status store(const std::string& account, const std::string& secret) override {
    GError* error = nullptr;
    GObjectRef<SecretService> service{secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error)};
    if (!service.p) return keyring_error(error);
    GObjectRef<SecretCollection> collection{
        secret_collection_for_alias_sync(service.p, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error)};
    if (error) return keyring_error(error);
    if (!collection.p || secret_collection_get_locked(collection.p)) return fail(kNoUnlockedKeyring);

    std::string label = std::string(kWindowTitle) + " " + account;
    GHashTable* attributes = attributes_for(account);
    SecretValue* value = secret_value_new(secret.c_str(), -1, "text/plain");
    gboolean ok = secret_service_store_sync(service.p, schema(), attributes,
                                            g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection.p)), label.c_str(),
                                            value, nullptr, &error);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    if (!ok || error) return keyring_error(error);
    return ok_status();
  }

  Result<std::optional<std::string>> lookup(const std::string& account) override {
    GError* error = nullptr;
    GObjectRef<SecretService> service{secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error)};
    if (!service.p) return keyring_error(error);
    GHashTable* attributes = attributes_for(account);
    // No SECRET_SEARCH_UNLOCK: a locked item stays locked and reads as none.
    GList* items = secret_service_search_sync(service.p, schema(), attributes,
                                              static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                                              nullptr, &error);
    g_hash_table_unref(attributes);
    if (error) return keyring_error(error);
    std::optional<std::string> out;
    for (GList* l = items; l && !out; l = l->next) {
      SecretValue* value = secret_item_get_secret(SECRET_ITEM(l->data));
      if (!value) continue;
      if (const gchar* text = secret_value_get_text(value)) out = text;
      secret_value_unref(value);
    }
    g_list_free_full(items, g_object_unref);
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
