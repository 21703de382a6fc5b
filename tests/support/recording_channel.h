#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "common/channel.h"

namespace qel::test {

// Keeps every message as its JSON text, so key order is part of what tests compare.
class RecordingChannel : public ProgressChannel {
 public:
  void send(const Json& message) override {
    std::lock_guard lock(mutex_);
    messages_.push_back(message.dump());
  }
  std::vector<std::string> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
};

}  // namespace qel::test
