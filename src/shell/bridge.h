#pragma once
// The page side of the command bridge and its wire format, shared by every backend.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/channel.h"
#include "common/json.h"
#include "shell/shell.h"

namespace qel::shell {

// Script injected at document start into the application's own page. It
// defines window.__QEL_BRIDGE__ (the desktop-shell test looks for it) with
// invoke(cmd, args) → Promise and Channel(callback). `post_expression` is the
// backend's JavaScript function that carries one string to the host.
std::string bridge_script(const std::string& post_expression);

struct PageSignal {
  std::string name;
};

// A call whose message is not readable JSON (JSON.stringify writes a lone UTF-16
// surrogate as an escape that no UTF-8 text can hold), recovered from the head the
// bridge script writes first so that it is still answered. `command` is empty when
// it too is unreadable.
struct UnreadableCall {
  std::uint64_t id = 0;
  std::string command;
  bool too_deep = false;  // JSON, but nested deeper than kMaxJsonDepth
};

// A message from the page: a call, a signal, an unreadable call, or nothing when it
// carries no call id to answer.
std::optional<std::variant<PageCall, PageSignal, UnreadableCall>> parse_page_message(const std::string& text);

// The bridge's rejection of a call whose arguments cannot be read.
std::string unreadable_call_text(const std::string& command, bool too_deep = false);

// "scheme://host[:port]" of an address, lower-cased; empty when it has none.
std::string origin_of(const std::string& url);
bool is_allowed_origin(const std::string& url, const std::vector<std::string>& allowed);
bool is_web_address(const std::string& url);

// A channel handle the page passed as an argument ({"__qelChannel": id}), or null.
ChannelPtr page_channel(BridgeOutput& out, const Json& value);

// Host → page messages waiting for the UI thread. Everything queued between two
// UI ticks goes out as one script, in order.
class OutboundQueue {
 public:
  // True when the queue was empty, i.e. the caller must schedule a flush.
  bool push(Json entry);
  // The script delivering everything queued so far, or empty when nothing is.
  std::string take_script();

 private:
  std::mutex mutex_;
  std::vector<Json> pending_;
};

Json reply_entry(std::uint64_t call_id, bool ok, const Json& value);
Json channel_entry(std::uint64_t channel_id, const Json& message);

}  // namespace qel::shell
