#include "host/commands.h"

#include <memory>

#include "downloads/write_bytes.h"
#include "local_agent/status.h"
#include "secure_store/secret_store.h"

namespace qel::host {
namespace {

Result<Json> text_result(Result<std::string> r) {
  if (!r) return fail(r.error());
  return Json(std::move(r.value()));
}

}  // namespace

void register_native_commands(CommandRegistry& registry, HostContext& context) {
  registry.add({"write_bytes_to_path", RunMode::Inline,
                {{"path", ArgType::Text}, {"bytes", ArgType::ByteList}},
                [](const Args& a) { return text_result(downloads::write_bytes_to_path(a.text("path"), a.bytes("bytes"))); }});

  // The local-service commands run inline: one at a time, so a long start holds only the command thread.
  // The handlers outlive this call; what they reach is owned by the host for the whole run.
  const shell::PathResolver* paths = &context.paths;
  local_agent::LocalAgentService* agent = &context.agent;
  registry.add({"local_agent_status", RunMode::Inline, {},
                [=](const Args&) -> Result<Json> { return local_agent::build_status(*paths, *agent); }});
  registry.add({"local_agent_install", RunMode::Inline, {},
                [=](const Args&) { return local_agent::local_agent_install(*paths, *agent); }});
  registry.add({"local_agent_uninstall", RunMode::Inline, {},
                [=](const Args&) { return local_agent::local_agent_uninstall(*paths, *agent); }});
  registry.add({"local_agent_start", RunMode::Inline, {},
                [=](const Args&) { return local_agent::start_local_agent(*paths, *agent); }});
  registry.add({"local_agent_stop", RunMode::Inline, {},
                [=](const Args&) { return text_result(local_agent::stop_local_agent(*paths, *agent)); }});
  registry.add({"local_agent_restart", RunMode::Inline, {},
                [=](const Args&) { return local_agent::restart_local_agent(*paths, *agent); }});
  registry.add({"local_agent_logs", RunMode::Inline, {},
                [=](const Args&) -> Result<Json> { return local_agent::local_agent_logs(*paths); }});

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
