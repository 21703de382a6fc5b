#include "shell/router.h"

#include "shell/bridge.h"

namespace qel::shell {

void PageRouter::handle(const std::string& message, BridgeOutput& out) const {
  auto parsed = parse_page_message(message);
  if (!parsed) return;  // no id to answer to
  if (auto* signal = std::get_if<PageSignal>(&*parsed)) {
    if (config_.on_signal) config_.on_signal(signal->name);
    return;
  }
  if (auto* unreadable = std::get_if<UnreadableCall>(&*parsed)) {
    out.reply(unreadable->id, false, Json(unreadable_call_text(unreadable->command, unreadable->too_deep)));
    return;
  }
  const auto& call = std::get<PageCall>(*parsed);
  if (call.command.starts_with("plugin:")) {
    route_plugin(call, out);
  } else if (config_.invoke) {
    config_.invoke(call, out);
  } else {
    out.reply(call.id, false, Json("command " + call.command + " not found"));
  }
}

void PageRouter::route_plugin(const PageCall& call, BridgeOutput& out) const {
  const std::string_view rest = std::string_view(call.command).substr(std::string_view("plugin:").size());
  const auto bar = rest.find('|');
  const std::string name(rest.substr(0, bar));
  const std::string command = bar == std::string_view::npos ? "" : std::string(rest.substr(bar + 1));
  for (const auto& plugin : config_.plugins) {
    if (plugin->name() == name) {
      plugin->invoke(command, call.args, out, call.id);
      return;
    }
  }
  out.reply(call.id, false, Json("plugin " + name + " not found"));
}

}  // namespace qel::shell
