#pragma once
// Every command the page may invoke, the host's own and the plug-ins' alike ("plugin:dialog|save"):
// its name, argument keys and types, and where it runs. Dispatch rejects a call before any work starts.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/channel.h"
#include "common/json.h"
#include "common/result.h"

namespace qel::shell {

enum class ArgType { Text, OptionalText, OptionalInteger, ByteList, Channel, OptionalFileFilters };

enum class RunMode {
  Ui,      // at once, on the thread that delivers the page's messages: the shell's own primitives
  Inline,  // one at a time, in call order, on the command thread
  Async,   // concurrently on the async runtime
};

struct ArgSpec {
  std::string key;
  ArgType type;
};

// One entry of a file-type choice, as the save dialog offers it.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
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
  std::optional<int> optional_integer(const std::string& key) const { return integers_.at(key); }
  const std::vector<std::uint8_t>& bytes(const std::string& key) const { return bytes_.at(key); }
  const ChannelPtr& channel(const std::string& key) const { return channels_.at(key); }
  const std::vector<FileFilter>& file_filters(const std::string& key) const { return filters_.at(key); }

 private:
  friend class CommandRegistry;
  std::map<std::string, std::string> texts_;
  std::map<std::string, std::optional<std::string>> optional_texts_;
  std::map<std::string, std::optional<int>> integers_;
  std::map<std::string, std::vector<std::uint8_t>> bytes_;
  std::map<std::string, ChannelPtr> channels_;
  std::map<std::string, std::vector<FileFilter>> filters_;
};

// Called once with the command's result, from any thread.
using Reply = std::function<void(Result<Json>)>;
using Handler = std::function<Result<Json>(const Args&)>;
// For a command that answers later than it returns (a dialog waiting for the user).
using Responder = std::function<void(const Args&, Reply)>;

struct CommandDef {
  std::string name;
  RunMode mode;
  std::vector<ArgSpec> args;
  Handler handler;
  Responder respond = nullptr;  // used in place of `handler` when set
};

class CommandRegistry {
 public:
  void add(CommandDef def);
  const CommandDef* find(const std::string& name) const;

  // Checks the call against the command's spec; the error is the bridge's own text.
  Result<Args> bind(const CommandDef& def, const Json& args, const ChannelResolver& channels) const;

 private:
  std::map<std::string, CommandDef> commands_;
};

}  // namespace qel::shell
