#pragma once
// The native commands the page may invoke: their names, argument keys and
// types, and where they run. Dispatch rejects a call before any work starts.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/channel.h"
#include "common/json.h"
#include "common/result.h"

namespace qel::host {

enum class ArgType { Text, OptionalText, ByteList, Channel };

enum class RunMode {
  Inline,  // one at a time, in call order, on the command thread
  Async,   // concurrently on the async runtime
};

struct ArgSpec {
  std::string key;
  ArgType type;
};

// Turns an argument value into a channel, or null when it is not a channel handle.
using ChannelResolver = std::function<ChannelPtr(const Json& value)>;

// Arguments after validation: every key of the command's spec has a value of its type.
class Args {
 public:
  const std::string& text(const std::string& key) const { return texts_.at(key); }
  const std::optional<std::string>& optional_text(const std::string& key) const {
    return optional_texts_.at(key);
  }
  const std::vector<std::uint8_t>& bytes(const std::string& key) const { return bytes_.at(key); }
  const ChannelPtr& channel(const std::string& key) const { return channels_.at(key); }

 private:
  friend class CommandRegistry;
  std::map<std::string, std::string> texts_;
  std::map<std::string, std::optional<std::string>> optional_texts_;
  std::map<std::string, std::vector<std::uint8_t>> bytes_;
  std::map<std::string, ChannelPtr> channels_;
};

using Handler = std::function<Result<Json>(const Args&)>;

struct CommandDef {
  std::string name;
  RunMode mode;
  std::vector<ArgSpec> args;
  Handler handler;
};

class CommandRegistry {
 public:
  void add(CommandDef def);
  const CommandDef* find(const std::string& name) const;
  std::vector<std::string> names() const;

  // Checks the call against the command's spec; the error is the bridge's own text.
  Result<Args> bind(const CommandDef& def, const Json& args, const ChannelResolver& channels) const;

 private:
  std::vector<CommandDef> commands_;
};

}  // namespace qel::host
