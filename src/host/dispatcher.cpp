#include "host/dispatcher.h"

namespace qel::host {

Status Dispatcher::invoke(const std::string& name, const Json& args, const ChannelResolver& channels,
                          Reply reply) {
  const CommandDef* def = registry_.find(name);
  if (!def) return fail("command " + name + " not found");
  auto bound = registry_.bind(*def, args, channels);
  if (!bound) return fail(bound.error());
  auto work = [name, handler = def->handler, bound = std::move(bound.value()), reply = std::move(reply)] {
    // A handler that throws must not end the host: the page gets the text like any failure.
    Result<Json> result = fail("command `" + name + "` failed");
    try {
      result = handler(bound);
    } catch (const std::exception& e) {
      result = fail("command `" + name + "` failed: " + e.what());
    } catch (...) {
    }
    reply(std::move(result));
  };
  if (def->mode == RunMode::Inline) {
    command_thread_.post(std::move(work));
  } else {
    runtime_.spawn(std::move(work));
  }
  return ok_status();
}

}  // namespace qel::host
