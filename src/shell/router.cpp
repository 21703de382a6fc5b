/*
 * Parses one page message and sends it down one path: a signal to its optional listener, an
 * unreadable call to a rejection under its id, a readable one to the host's `invoke`.
 */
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
  // Without `invoke` the call still gets an answer, a failure naming the command.
  if (config_.invoke) {
    config_.invoke(call, out);
  } else {
    out.reply(call.id, false, Json("command " + call.command + " not found"));
  }
}

}  // namespace qel::shell
