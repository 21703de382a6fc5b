/*
 * Trims the e-mail into the account key and maps saving and loading onto a SecretStore, whose
 * errors pass through unchanged.
 */
#include "secure_store/secret_store.h"

#include "common/text.h"

namespace qel::secure_store {
namespace {

constexpr const char* kNoEmail = "邮箱不能为空";

}  // namespace

Result<Json> remembered_password_save(SecretStore& store, const std::string& email,
                                      const std::optional<std::string>& password) {
  // Both functions trim alike, so they reach the same entry.
  std::string account = trim_copy(email);
  if (account.empty()) return fail(kNoEmail);
  Status done = password && !password->empty() ? store.store(account, *password) : store.clear(account);
  if (!done) return fail(done.error());
  return Json(nullptr);
}

Result<Json> remembered_password_load(SecretStore& store, const std::string& email) {
  std::string account = trim_copy(email);
  if (account.empty()) return fail(kNoEmail);
  auto found = store.lookup(account);
  if (!found) return fail(found.error());
  // The lookup succeeded here, but its inner optional is empty when nothing is kept.
  if (!*found) return Json(nullptr);
  return Json(std::move(**found));
}

}  // namespace qel::secure_store
