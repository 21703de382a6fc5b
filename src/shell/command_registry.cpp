/*
 * Stores command definitions by name and turns the JSON arguments of a call into typed Args. A
 * caller first looks a definition up, then passes it to bind, which walks the argument spec in
 * order and stops at the first key that is missing or of the wrong type. The helpers in between
 * check and convert single values, and report a mismatch as an empty result that bind words as an
 * error.
 */
#include "shell/command_registry.h"

#include <limits>

namespace qel::shell {

// Adding a name that is already present replaces the earlier definition.
void CommandRegistry::add(CommandDef def) {
  // Copied out first, because def is moved from in the same call that needs its name as the key.
  std::string name = def.name;
  commands_.insert_or_assign(std::move(name), std::move(def));
}

const CommandDef* CommandRegistry::find(const std::string& name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

namespace {

std::string invalid(const CommandDef& def, const std::string& key, const char* expected) {
  return "invalid args `" + key + "` for command `" + def.name + "`: expected " + expected;
}

// Accepts only whole numbers that fit an int: 2147483647 passes, 2147483648 and 1.0 do not.
std::optional<int> as_int(const Json& value) {
  using Limits = std::numeric_limits<int>;
  // Unsigned values are compared as unsigned, since one above the int64 range would wrap to a
  // negative number if read as signed.
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() > std::uint64_t(Limits::max())) return std::nullopt;
  } else if (!value.is_number_integer() || value.get<std::int64_t>() < Limits::min() ||
             value.get<std::int64_t>() > Limits::max()) {
    return std::nullopt;
  }
  return value.get<int>();
}

bool is_text_list(const Json& value) {
  if (!value.is_array()) return false;
  for (const auto& item : value)
    if (!item.is_string()) return false;
  return true;
}

// One malformed entry rejects the whole list; an empty list is valid.
std::optional<std::vector<FileFilter>> file_filters(const Json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<FileFilter> out;
  for (const auto& item : value) {
    if (!item.is_object()) return std::nullopt;
    auto name = item.find("name");
    auto extensions = item.find("extensions");
    if (name == item.end() || !name->is_string() || extensions == item.end() || !is_text_list(*extensions))
      return std::nullopt;
    out.push_back({name->get<std::string>(), extensions->get<std::vector<std::string>>()});
  }
  return out;
}

}  // namespace

// Keys in args that the spec does not name are ignored.
Result<Args> CommandRegistry::bind(const CommandDef& def, const Json& args,
                                   const ChannelResolver& channels) const {
  if (!args.is_object())
    return fail("invalid args for command `" + def.name + "`: expected an object");
  Args out;
  for (const auto& spec : def.args) {
    auto it = args.find(spec.key);
    // An explicit null counts the same as an absent key.
    const bool given = it != args.end() && !it->is_null();
    const bool optional = spec.type == ArgType::OptionalText || spec.type == ArgType::OptionalInteger ||
                          spec.type == ArgType::OptionalFileFilters;
    // Past this check, the cases for required types may dereference it without looking at given.
    if (!optional && !given)
      return fail("missing required key `" + spec.key + "` for command `" + def.name + "`");
    switch (spec.type) {
      case ArgType::Text:
        if (!it->is_string()) return fail(invalid(def, spec.key, "a string"));
        out.texts_[spec.key] = it->get<std::string>();
        break;
      case ArgType::OptionalText:
        if (given && !it->is_string()) return fail(invalid(def, spec.key, "a string or null"));
        // The key is stored even without a value, because the Args getter uses at(), which throws
        // on an unknown key.
        out.optional_texts_[spec.key] = given ? std::optional(it->get<std::string>()) : std::nullopt;
        break;
      case ArgType::OptionalInteger: {
        auto number = given ? as_int(*it) : std::nullopt;
        if (given && !number) return fail(invalid(def, spec.key, "an integer or null"));
        out.integers_[spec.key] = number;
        break;
      }
      case ArgType::ByteList: {
        if (!it->is_array()) return fail(invalid(def, spec.key, "a list of integers 0 to 255"));
        std::vector<std::uint8_t> bytes;
        bytes.reserve(it->size());
        for (const auto& b : *it) {
          // Refuses the whole list at -1, 256 or 1.5 rather than truncating to a byte.
          if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255)
            return fail(invalid(def, spec.key, "a list of integers 0 to 255"));
          bytes.push_back(static_cast<std::uint8_t>(b.get<std::int64_t>()));
        }
        out.bytes_[spec.key] = std::move(bytes);
        break;
      }
      case ArgType::Channel: {
        // Without a resolver, no value can pass as a channel.
        ChannelPtr ch = channels ? channels(*it) : nullptr;
        if (!ch) return fail(invalid(def, spec.key, "a progress channel"));
        out.channels_[spec.key] = std::move(ch);
        break;
      }
      case ArgType::OptionalFileFilters: {
        // An absent list becomes an empty one, so handlers see no difference between null and [].
        auto filters = given ? file_filters(*it) : std::vector<FileFilter>();
        if (!filters) return fail(invalid(def, spec.key, "a list of {name, extensions} or null"));
        out.filters_[spec.key] = std::move(*filters);
        break;
      }
    }
  }
  return out;
}

}  // namespace qel::shell
