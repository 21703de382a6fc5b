#pragma once
// Secrets kept for the current user by the operating system (the remembered
// sign-in password). One interface; each platform has its backend folder.
#include <memory>
#include <optional>
#include <string>

#include "common/json.h"
#include "common/result.h"

namespace qel::secure_store {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // Errors are one user-visible text ending in ": " and the system's description.
  virtual Status store(const std::string& account, const std::string& secret) = 0;
  virtual Result<std::optional<std::string>> lookup(const std::string& account) = 0;
  virtual Status clear(const std::string& account) = 0;
};

// The backend of this platform (the Secret Service on Linux, DPAPI on Windows).
std::unique_ptr<SecretStore> platform_secret_store();

// remembered_password_save: an empty or missing password forgets the entry. Result: null.
Result<Json> remembered_password_save(SecretStore& store, const std::string& email,
                                      const std::optional<std::string>& password);
// remembered_password_load: the password, or null when none is kept for the e-mail.
Result<Json> remembered_password_load(SecretStore& store, const std::string& email);

}  // namespace qel::secure_store
