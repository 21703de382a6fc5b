#pragma once
#include <memory>

#include "common/json.h"

namespace qel {

// The host end of a progress channel that the caller handed to a command.
// Messages arrive at the caller in the order sent; a message that cannot be
// delivered is dropped without affecting the command.
class ProgressChannel {
 public:
  virtual ~ProgressChannel() = default;
  virtual void send(const Json& message) = 0;
};

using ChannelPtr = std::shared_ptr<ProgressChannel>;

}  // namespace qel
