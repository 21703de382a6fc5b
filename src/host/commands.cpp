#include "host/commands.h"

#include "downloads/downloads.h"
#include "downloads/write_bytes.h"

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
  registry.add({"download_image_to_downloads", RunMode::Async,
                {{"url", ArgType::Text}, {"filename", ArgType::OptionalText}, {"onProgress", ArgType::Channel}},
                [&paths = context.paths](const Args& a) {
                  return text_result(downloads::download_image_to_downloads(paths, a.text("url"), a.optional_text("filename"),
                                                                            a.channel("onProgress")));
                }});
  registry.add({"download_image_to_path", RunMode::Async,
                {{"url", ArgType::Text}, {"savePath", ArgType::Text}, {"onProgress", ArgType::Channel}},
                [](const Args& a) {
                  return text_result(
                      downloads::download_image_to_path(a.text("url"), a.text("savePath"), a.channel("onProgress")));
                }});
  registry.add({"fetch_image_as_data_url", RunMode::Async, {{"url", ArgType::Text}},
                [](const Args& a) { return text_result(downloads::fetch_image_as_data_url(a.text("url"))); }});
}

}  // namespace qel::host
