/*
 * Looks a call's command up, binds its arguments on the calling thread and then runs the work
 * where the command's mode says. Rejections come back as a status, while results travel through
 * the reply callback. The page's entry point joins the two, so either way the answer goes out
 * under the call's id.
 */
#include "shell/dispatcher.h"

#include "shell/bridge.h"

namespace qel::shell {

Status Dispatcher::invoke(const std::string& name, const Json& args, const ChannelResolver& channels,
                          Reply reply) {
  const CommandDef* def = registry_.find(name);
  if (!def) return fail("command " + name + " not found");
  auto bound = registry_.bind(*def, args, channels);
  if (!bound) return fail(bound.error());
  // Owns copies of everything it needs, as it may run after invoke has returned and its parameters
  // are gone.
  auto work = [name, handler = def->handler, respond = def->respond, bound = std::move(bound.value()),
               reply = std::move(reply)] {
    // A handler that throws must not end the host: the page gets the text like any failure.
    Result<Json> failed = fail("command `" + name + "` failed");
    try {
      if (respond) return respond(bound, reply);
      return reply(handler(bound));
    } catch (const std::exception& e) {
      failed = fail("command `" + name + "` failed: " + e.what());
    } catch (...) {
    }
    reply(std::move(failed));
  };
  switch (def->mode) {
    case RunMode::Ui:
      work();
      break;
    case RunMode::Inline:
      command_thread_.post(std::move(work));
      break;
    case RunMode::Async:
      runtime_.spawn(std::move(work));
      break;
  }
  return ok_status();
}

// Both lambdas keep a reference to out, so it must outlive any command still running.
void Dispatcher::answer(const PageCall& call, BridgeOutput& out) {
  auto channels = [&out](const Json& v) { return page_channel(out, v); };
  auto status = invoke(call.command, call.args, channels, [&out, id = call.id](Result<Json> r) {
    out.reply(id, r.ok(), r ? *r : Json(r.error()));
  });
  if (!status) out.reply(call.id, false, Json(status.error()));
}

}  // namespace qel::shell
