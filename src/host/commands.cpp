#include "host/commands.h"

#include "downloads/write_bytes.h"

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
}

}  // namespace qel::host
