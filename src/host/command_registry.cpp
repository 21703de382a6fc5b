/*
 * Keeps the command table and turns a call's JSON into typed arguments. A caller looks a command
 * up with find, passes the definition to bind, and gives the resulting Args to the handler, as
 * host::Dispatcher does. Args holds copies of the values, so it can move to another thread after
 * the JSON is gone.
 */
#include "host/command_registry.h"

#include <algorithm>

namespace qel::host {

// A second definition with the same name replaces the first in its place, so names stay unique and
// keep their order.
void CommandRegistry::add(CommandDef def) {
  auto it = std::find_if(commands_.begin(), commands_.end(),
                         [&](const CommandDef& c) { return c.name == def.name; });
  if (it != commands_.end()) {
    *it = std::move(def);
  } else {
    commands_.push_back(std::move(def));
  }
}

// The pointer leads into the vector, so a later add may invalidate it.
const CommandDef* CommandRegistry::find(const std::string& name) const {
  for (const auto& c : commands_)
    if (c.name == name) return &c;
  return nullptr;
}

std::vector<std::string> CommandRegistry::names() const {
  std::vector<std::string> out;
  for (const auto& c : commands_) out.push_back(c.name);
  return out;
}

namespace {
std::string invalid(const CommandDef& def, const std::string& key, const char* expected) {
  return "invalid args `" + key + "` for command `" + def.name + "`: expected " + expected;
}
}  // namespace

// Arguments are checked in spec order and the first failure is returned. Keys the spec does not
// list are ignored.
Result<Args> CommandRegistry::bind(const CommandDef& def, const Json& args,
                                   const ChannelResolver& channels) const {
  if (!args.is_object())
    return fail("invalid args for command `" + def.name + "`: expected an object");
  Args out;
  for (const auto& spec : def.args) {
    auto it = args.find(spec.key);
    bool present = it != args.end();
    // Past this check the iterator is valid for all types but OptionalText, which tests for
    // absence itself.
    if (spec.type != ArgType::OptionalText && (!present || it->is_null()))
      return fail("missing required key `" + spec.key + "` for command `" + def.name + "`");
    switch (spec.type) {
      case ArgType::Text:
        if (!it->is_string()) return fail(invalid(def, spec.key, "a string"));
        out.texts_[spec.key] = it->get<std::string>();
        break;
      case ArgType::OptionalText:
        if (!present || it->is_null()) {
          // The empty value is stored too, because Args::optional_text uses at(), which throws on
          // an absent key.
          out.optional_texts_[spec.key] = std::nullopt;
        } else if (it->is_string()) {
          out.optional_texts_[spec.key] = it->get<std::string>();
        } else {
          return fail(invalid(def, spec.key, "a string or null"));
        }
        break;
      case ArgType::ByteList: {
        if (!it->is_array()) return fail(invalid(def, spec.key, "a list of integers 0 to 255"));
        std::vector<std::uint8_t> bytes;
        bytes.reserve(it->size());
        for (const auto& b : *it) {
          // One bad element rejects the whole list: 255 passes, while 256, -1 and 1.0 do not.
          if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255)
            return fail(invalid(def, spec.key, "a list of integers 0 to 255"));
          bytes.push_back(static_cast<std::uint8_t>(b.get<std::int64_t>()));
        }
        out.bytes_[spec.key] = std::move(bytes);
        break;
      }
      case ArgType::Channel: {
        // Calling an empty std::function would throw, so a missing resolver counts as no channel.
        ChannelPtr ch = channels ? channels(*it) : nullptr;
        if (!ch) return fail(invalid(def, spec.key, "a progress channel"));
        out.channels_[spec.key] = std::move(ch);
        break;
      }
    }
  }
  return out;
}

}  // namespace qel::host
