/*
 * Fills the registry with the host's native commands, each tying a name, a run mode and an
 * argument spec to a handler. The handlers are thin: they read their checked arguments, call into
 * downloads, local_agent or secure_store, and hand the outcome back as Result<Json>, through
 * text_result where the call yields a string. Inline commands share one thread and run in call
 * order, while async ones may overlap, so the mode decides which calls can hold up others.
 */
#include "host/commands.h"

#include <memory>

#include "downloads/downloads.h"
#include "downloads/write_bytes.h"
#include "local_agent/install.h"
#include "local_agent/lifecycle.h"
#include "local_agent/runtime_log.h"
#include "local_agent/status.h"
#include "secure_store/secret_store.h"

namespace qel::host {
namespace {

using shell::Args;
using shell::ArgType;
using shell::RunMode;

// Success becomes a JSON string, and an error passes through with its text unchanged.
Result<Json> text_result(Result<std::string> r) {
  if (!r) return fail(r.error());
  return Json(std::move(r.value()));
}

}  // namespace

void register_native_commands(shell::CommandRegistry& registry, HostContext& context) {
  // The handlers outlive this call; what they reach is owned by the host for the whole run.
  const shell::PathResolver* paths = &context.paths;
  // Both pointers are taken from the objects behind the context's references, so the HostContext
  // itself need not outlive this call, but the resolver and the service must.
  local_agent::LocalAgentService* agent = &context.agent;

  // Being inline, saves keep their call order, but a save also waits behind a running local_agent
  // command. The keys a handler reads must match the names and types in the spec beside it.
  registry.add({"write_bytes_to_path", RunMode::Inline,
                {{"path", ArgType::Text}, {"bytes", ArgType::ByteList}},
                [](const Args& a) { return text_result(downloads::write_bytes_to_path(a.text("path"), a.bytes("bytes"))); }});
  // Async, so a slow transfer does not hold the command thread. Capturing by value copies the
  // paths pointer, not the resolver.
  registry.add({"download_image_to_downloads", RunMode::Async,
                {{"url", ArgType::Text}, {"filename", ArgType::OptionalText}, {"onProgress", ArgType::Channel}},
                [=](const Args& a) {
                  return text_result(downloads::download_image_to_downloads(*paths, a.text("url"), a.optional_text("filename"),
                                                                            a.channel("onProgress")));
                }});
  // The target comes from the caller here, so no path resolver is captured.
  registry.add({"download_image_to_path", RunMode::Async,
                {{"url", ArgType::Text}, {"savePath", ArgType::Text}, {"onProgress", ArgType::Channel}},
                [](const Args& a) {
                  return text_result(
                      downloads::download_image_to_path(a.text("url"), a.text("savePath"), a.channel("onProgress")));
                }});
  registry.add({"fetch_image_as_data_url", RunMode::Async, {{"url", ArgType::Text}},
                [](const Args& a) { return text_result(downloads::fetch_image_as_data_url(a.text("url"))); }});

  // The local-service commands run inline: one at a time, so a long start holds only the command thread.
  registry.add({"local_agent_status", RunMode::Inline, {},
                [=](const Args&) -> Result<Json> { return local_agent::build_status(*paths, *agent); }});
  registry.add({"local_agent_install", RunMode::Inline, {},
                [=](const Args&) { return local_agent::install_local_agent(*paths, *agent); }});
  registry.add({"local_agent_uninstall", RunMode::Inline, {},
                [=](const Args&) { return local_agent::uninstall_local_agent(*paths, *agent); }});
  registry.add({"local_agent_start", RunMode::Inline, {},
                [=](const Args&) { return local_agent::start_local_agent(*paths, *agent); }});
  // Unlike its neighbours, stop yields a string and needs text_result to become JSON.
  registry.add({"local_agent_stop", RunMode::Inline, {},
                [=](const Args&) { return text_result(local_agent::stop_local_agent(*paths, *agent)); }});
  registry.add({"local_agent_restart", RunMode::Inline, {},
                [=](const Args&) { return local_agent::restart_local_agent(*paths, *agent); }});
  registry.add({"local_agent_logs", RunMode::Inline, {},
                [=](const Args&) -> Result<Json> { return local_agent::read_local_agent_logs(*paths); }});

  // Async: remembering a sign-in must not wait behind a long local-service start.
  std::shared_ptr<secure_store::SecretStore> secrets = secure_store::platform_secret_store();
  // Both password handlers hold a copy of the shared pointer, which keeps the one store alive
  // after this function returns. They may run at the same time on it.
  registry.add({"remembered_password_save", RunMode::Async,
                {{"email", ArgType::Text}, {"password", ArgType::OptionalText}},
                [secrets](const Args& a) {
                  return secure_store::remembered_password_save(*secrets, a.text("email"), a.optional_text("password"));
                }});
  registry.add({"remembered_password_load", RunMode::Async, {{"email", ArgType::Text}},
                [secrets](const Args& a) { return secure_store::remembered_password_load(*secrets, a.text("email")); }});
}

}  // namespace qel::host
