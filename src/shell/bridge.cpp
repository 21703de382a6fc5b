/*
 * Carries messages between the page and the host. The injected script posts calls and signals as
 * JSON text, which parse_page_message sorts into typed values, falling back to the message head
 * when the whole cannot be read. Replies and channel messages travel back as entries in
 * OutboundQueue, which turns a batch into one script calling the page's deliver function. The
 * origin helpers reduce an address to a comparable form.
 */
#include "shell/bridge.h"

#include <algorithm>
#include <cctype>

namespace qel::shell {

std::string bridge_script(const std::string& post_expression) {
  // Calls and channels draw ids from one counter. A call is registered before it is posted, so its
  // reply finds it, and is removed when answered, so a second reply is ignored. A Channel inside
  // args serializes to the handle that page_channel reads.
  return R"JS((() => {
  if (window.__QEL_BRIDGE__) return;
  const post = (message) => ()JS" + post_expression + R"JS()(JSON.stringify(message));
  const calls = new Map();
  const channels = new Map();
  let nextId = 1;
  class Channel {
    constructor(onmessage) {
      this.id = nextId++;
      this.onmessage = onmessage;
      channels.set(this.id, this);
    }
    close() { channels.delete(this.id); }
    toJSON() { return { __qelChannel: this.id }; }
  }
  const invoke = (cmd, args = {}) => new Promise((resolve, reject) => {
    const id = nextId++;
    calls.set(id, { resolve, reject });
    try {
      post({ id, cmd, args });
    } catch (e) {
      calls.delete(id);
      reject(String(e));
    }
  });
  const deliver = (batch) => {
    for (const m of batch) {
      if (m.channel !== undefined) {
        const ch = channels.get(m.channel);
        if (ch && typeof ch.onmessage === 'function') {
          try { ch.onmessage(m.message); } catch (e) { console.error(e); }
        }
        continue;
      }
      const call = calls.get(m.id);
      if (!call) continue;
      calls.delete(m.id);
      if (m.ok) call.resolve(m.value); else call.reject(m.value);
    }
  };
  const signal = (name) => { try { post({ signal: String(name) }); } catch (e) { /* no host */ } };
  Object.defineProperty(window, '__QEL_BRIDGE__', {
    value: Object.freeze({ invoke, Channel, signal, __deliver: deliver }),
    writable: false,
    configurable: false,
  });
})();
)JS";
}

namespace {
// Accepts both integer representations, since a non-negative number may be held as signed;
// fractions and negatives are refused.
bool is_handle(const Json& v) { return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0); }

// The script posts JSON.stringify({id, cmd, args}): the head is `{"id":<digits>,"cmd":"<string>"`.
std::optional<UnreadableCall> recover_call_head(std::string_view text) {
  constexpr std::string_view kId = R"({"id":)", kCmd = R"(,"cmd":")";
  if (!text.starts_with(kId)) return std::nullopt;
  text.remove_prefix(kId.size());
  // At most 19 digits are taken: the largest such number is below 2^64, so stoull cannot overflow.
  std::size_t digits = 0;
  while (digits < text.size() && digits < 19 && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
  if (digits == 0) return std::nullopt;
  UnreadableCall call{std::stoull(std::string(text.substr(0, digits))), ""};
  text.remove_prefix(digits);
  // The id alone is enough to answer the call, so from here on failures only leave the command
  // empty.
  if (!text.starts_with(kCmd)) return call;
  for (std::size_t i = kCmd.size(); i < text.size(); ++i) {
    if (text[i] == '\\') {
      // Skips the escaped character, so an escaped quote does not end the string.
      ++i;
    } else if (text[i] == '"') {
      // Parses the string with both its quotes, which resolves escapes. For ,"cmd":"run" the
      // opening quote is at 7 and the closing one at 11, giving 5 characters.
      Json cmd = Json::parse(text.substr(kCmd.size() - 1, i - kCmd.size() + 2), nullptr, false);
      if (cmd.is_string()) call.command = cmd.get<std::string>();
      break;
    }
  }
  return call;
}

}  // namespace

std::string unreadable_call_text(const std::string& command, bool too_deep) {
  const std::string expected = too_deep ? "expected at most " + std::to_string(kMaxJsonDepth) + " levels of nesting"
                                        : "expected valid Unicode text";
  if (command.empty()) return "invalid message: " + expected;
  return "invalid args for command `" + command + "`: " + expected;
}

std::optional<std::variant<PageCall, PageSignal, UnreadableCall>> parse_page_message(const std::string& text) {
  // Depth is checked on the raw text, before a parser builds the nested value.
  if (json_nesting_exceeds(text)) {
    auto head = recover_call_head(text);
    if (head) head->too_deep = true;
    return head;
  }
  Json msg = Json::parse(text, nullptr, false);
  // With exceptions turned off, a parse failure shows up as a discarded value.
  if (msg.is_discarded()) {
    if (auto head = recover_call_head(text)) return *head;
    return std::nullopt;
  }
  if (!msg.is_object()) return std::nullopt;
  // Signals are tested first because they carry no id and get no reply.
  if (auto s = msg.find("signal"); s != msg.end() && s->is_string())
    return PageSignal{s->get<std::string>()};
  auto id = msg.find("id");
  auto cmd = msg.find("cmd");
  if (id == msg.end() || !is_handle(*id) || cmd == msg.end() || !cmd->is_string())
    return std::nullopt;
  PageCall call;
  call.id = id->get<std::uint64_t>();
  call.command = cmd->get<std::string>();
  // Missing or null arguments become an empty object.
  auto args = msg.find("args");
  // Moved, not copied: a copy recurses once per nesting level, and the page chooses the depth.
  call.args = args == msg.end() || args->is_null() ? Json::object() : std::move(*args);
  return call;
}

std::string origin_of(const std::string& url) {
  auto colon = url.find("://");
  if (colon == std::string::npos || colon == 0) return "";
  auto end = url.find_first_of("/?#", colon + 3);
  std::string origin = url.substr(0, end);
  std::transform(origin.begin(), origin.end(), origin.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // userinfo would let "http://app@evil" pass a prefix test; an origin never has one
  if (origin.find('@') != std::string::npos) return "";
  return origin;
}

bool is_allowed_origin(const std::string& url, const std::vector<std::string>& allowed) {
  std::string origin = origin_of(url);
  if (origin.empty()) return false;
  // Whole origins are compared, so the allowed entries must be lower-case, without a trailing
  // slash, and name the port exactly when the address does.
  return std::find(allowed.begin(), allowed.end(), origin) != allowed.end();
}

bool is_web_address(const std::string& url) {
  std::string o = origin_of(url);
  return o.rfind("http://", 0) == 0 || o.rfind("https://", 0) == 0;
}

namespace {
// Holds the output by reference, so the BridgeOutput must outlive every channel made from it.
class PageChannel : public ProgressChannel {
 public:
  PageChannel(BridgeOutput& out, std::uint64_t id) : out_(out), id_(id) {}
  void send(const Json& message) override { out_.channel_message(id_, message); }

 private:
  BridgeOutput& out_;
  std::uint64_t id_;
};
}  // namespace

ChannelPtr page_channel(BridgeOutput& out, const Json& value) {
  if (!value.is_object()) return nullptr;
  auto id = value.find("__qelChannel");
  // Any value that is not a well-formed handle gives null, which callers must check.
  if (id == value.end() || !is_handle(*id)) return nullptr;
  return std::make_shared<PageChannel>(out, id->get<std::uint64_t>());
}

bool OutboundQueue::push(Json entry) {
  std::lock_guard lock(mutex_);
  pending_.push_back(std::move(entry));
  // Only the push that makes the queue non-empty asks for a flush; later ones ride along with it,
  // so that flush must not be dropped.
  return pending_.size() == 1;
}

std::string OutboundQueue::take_script() {
  std::vector<Json> batch;
  {
    std::lock_guard lock(mutex_);
    // Swapping empties the queue under the lock and leaves the serializing outside it. A push
    // arriving meanwhile finds the queue empty and schedules another flush.
    batch.swap(pending_);
  }
  if (batch.empty()) return "";
  Json arr = Json::array();
  for (auto& e : batch) arr.push_back(std::move(e));
  // The guard makes the script do nothing in a document without the bridge. Invalid UTF-8 is
  // replaced while dumping, where the default handler would throw and lose the batch.
  return "window.__QEL_BRIDGE__&&window.__QEL_BRIDGE__.__deliver(" +
         arr.dump(-1, ' ', false, Json::error_handler_t::replace) + ");";
}

// The deliver function tells entries apart by the "channel" key, so a reply must not carry one.
Json reply_entry(std::uint64_t call_id, bool ok, const Json& value) {
  Json e = Json::object();
  e["id"] = call_id;
  e["ok"] = ok;
  e["value"] = value;
  return e;
}

Json channel_entry(std::uint64_t channel_id, const Json& message) {
  Json e = Json::object();
  e["channel"] = channel_id;
  e["message"] = message;
  return e;
}

}  // namespace qel::shell
