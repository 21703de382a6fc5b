#include "host/commands.h"

#include <memory>

#include "downloads/write_bytes.h"
#include "secure_store/secret_store.h"

namespace qel::host {
namespace {

Result<Json> text_result(Result<std::string> r) {
  if (!r) return fail(r.error());
  return Json(std::move(r.value()));
}

}  // namespace

void register_native_commands(CommandRegistry& registry, HostContext& context) {
  (void)context;
  registry.add({"write_bytes_to_path", RunMode::Inline,
                {{"path", ArgType::Text}, {"bytes", ArgType::ByteList}},
                [](const Args& a) { return text_result(downloads::write_bytes_to_path(a.text("path"), a.bytes("bytes"))); }});

  std::shared_ptr<secure_store::SecretStore> secrets = secure_store::platform_secret_store();
  registry.add({"remembered_password_save", RunMode::Inline,
                {{"email", ArgType::Text}, {"password", ArgType::OptionalText}},
                [secrets](const Args& a) {
                  return secure_store::remembered_password_save(*secrets, a.text("email"), a.optional_text("password"));
                }});
  registry.add({"remembered_password_load", RunMode::Inline, {{"email", ArgType::Text}},
                [secrets](const Args& a) { return secure_store::remembered_password_load(*secrets, a.text("email")); }});
}

}  // namespace qel::host
